#pragma once
// Captures what one of the dialogue's log targets logs while it lives: a logger of that name is
// registered over a text sink ("level message" per line) and dropped again at the end.

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "anvil/util/spdlog.hpp"

namespace t2::test_support {

class LogCapture {
public:
    explicit LogCapture(std::string target = "t2::compiler") : target_(std::move(target)) {
        spdlog::drop(target_);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
        sink->set_pattern("%l %v");
        spdlog::register_logger(std::make_shared<spdlog::logger>(target_, sink));
    }
    ~LogCapture() { spdlog::drop(target_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return stream_.str(); }

private:
    std::string target_;
    std::ostringstream stream_;
};

}  // namespace t2::test_support
