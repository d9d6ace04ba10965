#pragma once
// Timed spans of work under a log target. A span of level info, warn or error on a passing target
// becomes part of a performance transaction: the outermost open span of a thread starts one, the
// spans opened inside it become its children, and the transaction is sent when the outermost span
// closes. Debug and trace spans, spans of dropped targets and spans without a crash-report client
// cost a few comparisons and record nothing.

#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "velmora/app/crash_event.hpp"

namespace velmora::app {

class Span {
public:
    Span(const spdlog::logger& target, spdlog::level::level_enum level, std::string_view name);
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    bool recorded() const { return recorded_; }

private:
    bool recorded_ = false;
    TraceSpan span_;
};

inline Span info_span(const spdlog::logger& target, std::string_view name) {
    return Span(target, spdlog::level::info, name);
}

}  // namespace velmora::app
