#include "kiln/kla/log.hpp"

#include <memory>
#include <mutex>

namespace kiln::kla {

spdlog::logger& target_log(const char* name) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::shared_ptr<spdlog::logger> logger = spdlog::get(name);
    if (!logger) {
        const auto& sinks = spdlog::default_logger()->sinks();
        logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
        spdlog::register_logger(logger);
    }
    // The registry keeps the logger alive until the process ends.
    return *logger;
}

spdlog::logger& asset_database_log() { return target_log("kla::asset_database"); }

}  // namespace kiln::kla
