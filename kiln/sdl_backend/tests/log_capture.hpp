#pragma once
// Collects what one of the backend's log targets writes while the capture lives, at every level.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace kiln::sdl_backend::testing {

class LogCapture {
public:
    explicit LogCapture(spdlog::logger& logger)
        : logger_(logger), level_(logger.level()), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        sink_->set_pattern("%l %v");
        logger_.sinks().push_back(sink_);
        logger_.set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        std::erase(logger_.sinks(), sink_);
        logger_.set_level(level_);
    }
    std::string text() const { return out_.str(); }

private:
    spdlog::logger& logger_;
    spdlog::level::level_enum level_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kiln::sdl_backend::testing
