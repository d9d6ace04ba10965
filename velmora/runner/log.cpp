#include "velmora/runner/log.hpp"

#include <memory>
#include <mutex>

namespace velmora::runner {

spdlog::logger& runner_log() {
    static constexpr const char* kName = "velmora::runner";
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::shared_ptr<spdlog::logger> logger = spdlog::get(kName);
    if (!logger) {
        const auto& sinks = spdlog::default_logger()->sinks();
        logger = std::make_shared<spdlog::logger>(kName, sinks.begin(), sinks.end());
        spdlog::register_logger(logger);
    }
    // The registry keeps the logger alive until the process ends.
    return *logger;
}

}  // namespace velmora::runner
