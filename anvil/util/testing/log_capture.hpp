/*
 * Lets a test read what one spdlog logger writes. The constructor adds an ostream sink over the
 * member stream to the logger's sinks and lowers the logger to trace; the destructor removes that
 * very sink and restores the level saved first. Copying is deleted, as each copy would undo the
 * same change.
 */
#pragma once
// Collects what one log target writes while the capture lives, at every level, one line each as
// "<level> <message>".

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anvil/util/spdlog.hpp"

namespace anvil::test_support {

class LogCapture {
public:
    explicit LogCapture(spdlog::logger& logger)
        : logger_(logger), level_(logger.level()), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        // Level name, then the bare message with no time, so lines compare exactly.
        sink_->set_pattern("%l %v");
        logger_.sinks().push_back(sink_);
        logger_.set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        std::erase(logger_.sinks(), sink_);
        logger_.set_level(level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return out_.str(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear() { out_.str({}); }

private:
    spdlog::logger& logger_;
    spdlog::level::level_enum level_;
    // Declared before sink_, so it is built before the sink takes it and destroyed after the sink.
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace anvil::test_support
