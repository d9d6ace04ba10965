#pragma once
// A component's log target by name: the logger start-up registered under that name, or else one
// made on the default logger's sinks. Looked up on every call, so a logger that start-up
// registers later takes over. Header-only, so only components that log link spdlog.

#include "anvil/util/spdlog.hpp"

#include <memory>
#include <mutex>

namespace anvil {

inline spdlog::logger& named_logger(const char* name) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::shared_ptr<spdlog::logger> logger = spdlog::get(name);
    if (!logger) {
        const auto& sinks = spdlog::default_logger()->sinks();
        logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
        // Registered with the registry's level, so a subscriber that passes every level of this
        // target gets every level.
        spdlog::initialize_logger(logger);
    }
    // The registry keeps the logger alive until the process ends.
    return *logger;
}

}  // namespace anvil
