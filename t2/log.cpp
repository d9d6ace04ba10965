#include "t2/log.hpp"

#include <memory>
#include <mutex>

namespace t2 {

spdlog::logger& compiler_log() {
    static constexpr const char* kName = "t2::compiler";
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

}  // namespace t2
