/*
 * Each thread keeps its open transaction and a stack of open span ids. A recorded span pushes its
 * id when made and pops it when destroyed, so spans must close on their own thread, innermost
 * first.
 */
#include "velmora/app/spans.hpp"

#include <memory>
#include <vector>

#include "velmora/app/crash_client.hpp"
#include "velmora/app/logging.hpp"

namespace velmora::app {

namespace {

// The thread's open transaction and the ids of its open spans, innermost last.
struct ThreadTrace {
    std::unique_ptr<Transaction> transaction;
    std::vector<std::string> open;
};

ThreadTrace& thread_trace() {
    static thread_local ThreadTrace trace;
    return trace;
}

bool records(spdlog::level::level_enum level) {
    return level == spdlog::level::info || level == spdlog::level::warn || level == spdlog::level::err;
}

}  // namespace

Span::Span(const spdlog::logger& target, spdlog::level::level_enum level, std::string_view name) {
    // The choice is made once here; the destructor acts only on `recorded_`.
    if (!records(level) || !log_target_passes(target.name()) || !crash_client()) return;
    recorded_ = true;
    ThreadTrace& trace = thread_trace();
    span_.span_id = new_span_id();
    span_.op = target.name();
    span_.description = std::string(name);
    span_.start = CrashClock::now();
    if (trace.open.empty()) {
        trace.transaction = std::make_unique<Transaction>();
        trace.transaction->trace_id = new_event_id();
    } else {
        // An inner span's parent is the innermost span still open.
        span_.parent_span_id = trace.open.back();
    }
    trace.open.push_back(span_.span_id);
}

Span::~Span() {
    if (!recorded_) return;
    ThreadTrace& trace = thread_trace();
    span_.end = CrashClock::now();
    trace.open.pop_back();
    // A closing inner span becomes a child of the transaction; only the outermost becomes its root
    // and sends it.
    if (!trace.open.empty()) {
        trace.transaction->children.push_back(std::move(span_));
        return;
    }
    std::unique_ptr<Transaction> done = std::move(trace.transaction);
    done->root = std::move(span_);
    // The client is looked up again; without one now, the finished transaction is dropped.
    if (CrashClient* client = crash_client()) client->capture_transaction(std::move(*done));
}

}  // namespace velmora::app
