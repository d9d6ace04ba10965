/*
 * Turns crash events and performance transactions into the JSON documents the transports deliver,
 * and makes the timestamps and random ids they carry. `event_to_json` and `transaction_to_json`
 * build each document from small converters for frames, exceptions, breadcrumbs and spans, which
 * share `str` for strings and `rfc3339` for every time point. Optional fields and empty lists are
 * left out rather than written as null or empty. The ids come from `random_hex`, which reads the
 * system's random source and falls back to a per-thread generator.
 */
#include "velmora/app/crash_event.hpp"

#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "velmora/app/build_info.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

// Builds a JSON string that owns its own copy of the view's characters.
JsonValue str(std::string_view s) { return JsonValue::string(std::string(s)); }

JsonValue string_array(const std::vector<std::string>& items) {
    JsonValue::Array out;
    for (const std::string& s : items) out.push_back(str(s));
    return JsonValue::array(std::move(out));
}

// Addresses travel as "0x…" text, the form symbolication services read.
JsonValue address(uint64_t a) {
    char buf[24];
    // The 24-byte buffer holds "0x", up to 16 hex digits and the terminator; for example, 4096
    // becomes "0x1000".
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(a));
    return str(buf);
}

JsonValue frame_to_json(const StackFrame& f) {
    JsonValue::Object m;
    if (f.filename) m.push_back({"filename", str(*f.filename)});
    if (f.abs_path) m.push_back({"abs_path", str(*f.abs_path)});
    if (f.lineno) m.push_back({"lineno", JsonValue::unsigned_integer(*f.lineno)});
    if (f.package) m.push_back({"package", str(*f.package)});
    if (f.function) m.push_back({"function", str(*f.function)});
    if (f.instruction_addr) m.push_back({"instruction_addr", address(*f.instruction_addr)});
    if (f.symbol_addr) m.push_back({"symbol_addr", address(*f.symbol_addr)});
    if (f.context_line) m.push_back({"context_line", str(*f.context_line)});
    // Context lists are written only when they have lines, so a frame without source keeps neither
    // key.
    if (!f.pre_context.empty()) m.push_back({"pre_context", string_array(f.pre_context)});
    if (!f.post_context.empty()) m.push_back({"post_context", string_array(f.post_context)});
    if (f.in_app) m.push_back({"in_app", JsonValue::boolean(*f.in_app)});
    return JsonValue::object(std::move(m));
}

JsonValue exception_to_json(const ExceptionRecord& e) {
    JsonValue::Object m;
    m.push_back({"type", str(e.type)});
    m.push_back({"value", str(e.value)});
    if (e.module) m.push_back({"module", str(*e.module)});
    if (e.mechanism)
        m.push_back({"mechanism", JsonValue::object({{"type", str(e.mechanism->type)},
                                                     {"handled", JsonValue::boolean(e.mechanism->handled)}})});
    JsonValue::Array frames;
    for (const StackFrame& f : e.frames) frames.push_back(frame_to_json(f));
    m.push_back({"stacktrace", JsonValue::object({{"frames", JsonValue::array(std::move(frames))}})});
    // The single exception is wrapped as {"values": [ … ]}, a list with one entry.
    return JsonValue::object({{"values", JsonValue::array({JsonValue::object(std::move(m))})}});
}

JsonValue breadcrumb_to_json(const Breadcrumb& b) {
    // Every breadcrumb is written with the type "default", whatever its category.
    return JsonValue::object({{"timestamp", str(rfc3339(b.timestamp))},
                              {"category", str(b.category)},
                              {"message", str(b.message)},
                              {"level", str(crash_level_name(b.level))},
                              {"type", str("default")}});
}

// Spans carry no trace id of their own, so the transaction's id is passed in; every span is
// written with status "ok".
JsonValue span_to_json(const TraceSpan& s, const std::string& trace_id) {
    JsonValue::Object m{{"span_id", str(s.span_id)},
                        {"trace_id", str(trace_id)},
                        {"op", str(s.op)},
                        {"description", str(s.description)},
                        {"start_timestamp", str(rfc3339(s.start))},
                        {"timestamp", str(rfc3339(s.end))},
                        {"status", str("ok")}};
    if (s.parent_span_id) m.push_back({"parent_span_id", str(*s.parent_span_id)});
    return JsonValue::object(std::move(m));
}

JsonValue sdk() {
    return JsonValue::object({{"name", str("velmora.crash_report")}, {"version", str(kVersion)}});
}

// Takes digits / 2 random bytes and writes each as two lower-case hex digits, high nibble first.
// The byte 0xa5 gives "a5". An event id of 32 digits takes 16 bytes and a span id of 16 digits
// takes 8. An odd count drops the last digit, so 5 gives 4 digits.
std::string random_hex(size_t digits) {
    unsigned char bytes[16];
    size_t n = digits / 2;
    // A failed or short read from getrandom replaces all n bytes with generator output.
    if (getrandom(bytes, n, 0) != static_cast<ssize_t>(n)) {
        // No entropy source: a per-process generator still keeps ids apart within the run.
        static thread_local std::mt19937_64 gen{std::random_device{}()};
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(gen());
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::string_view crash_level_name(CrashLevel level) {
    switch (level) {
        case CrashLevel::Debug: return "debug";
        case CrashLevel::Info: return "info";
        case CrashLevel::Warning: return "warning";
        case CrashLevel::Error: return "error";
        case CrashLevel::Fatal: return "fatal";
    }
    // A value outside the five enumerators falls through the switch and is named "error".
    return "error";
}

std::string rfc3339(CrashClock::time_point t) {
    // The time is truncated to whole microseconds before it is split into seconds and fraction.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    long frac = static_cast<long>(micros % 1000000);
    // Division truncates toward zero, so times before the epoch leave a negative remainder. With
    // micros = -1, secs becomes 0 and frac -1. The fix-up turns that into secs -1 and frac 999999,
    // one microsecond before the epoch.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    // Six fraction digits always; whole seconds print as ".000000".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return buf;
}

std::string new_event_id() { return random_hex(32); }
std::string new_span_id() { return random_hex(16); }

JsonValue event_to_json(const CrashEvent& e) {
    JsonValue::Object m;
    m.push_back({"event_id", str(e.event_id)});
    // An event without a timestamp is stamped with the time it is serialized, not the time it was
    // built.
    m.push_back({"timestamp", str(rfc3339(e.timestamp.value_or(CrashClock::now())))});
    m.push_back({"level", str(crash_level_name(e.level))});
    m.push_back({"platform", str(e.platform)});
    m.push_back({"release", str(e.release)});
    if (e.environment) m.push_back({"environment", str(*e.environment)});
    if (e.user_id) m.push_back({"user", JsonValue::object({{"id", str(*e.user_id)}})});
    if (!e.tags.empty()) {
        JsonValue::Object tags;
        // Tags are written in the order stored, as string values.
        for (const auto& [k, v] : e.tags) tags.push_back({k, str(v)});
        m.push_back({"tags", JsonValue::object(std::move(tags))});
    }
    // The event's attachments are not written into this document; only the fields below are.
    if (e.exception) m.push_back({"exception", exception_to_json(*e.exception)});
    if (e.logentry)
        m.push_back({"logentry", JsonValue::object({{"message", str(e.logentry->message)},
                                                    {"params", string_array(e.logentry->params)}})});
    // Contexts are copied as they are, keyed by name.
    if (!e.contexts.empty()) m.push_back({"contexts", JsonValue::object(e.contexts)});
    if (!e.breadcrumbs.empty()) {
        JsonValue::Array crumbs;
        for (const Breadcrumb& b : e.breadcrumbs) crumbs.push_back(breadcrumb_to_json(b));
        m.push_back({"breadcrumbs", JsonValue::object({{"values", JsonValue::array(std::move(crumbs))}})});
    }
    if (!e.loaded_modules.empty())
        m.push_back({"debug_meta", JsonValue::object({{"images", JsonValue::array(e.loaded_modules)}})});
    m.push_back({"sdk", sdk()});
    return JsonValue::object(std::move(m));
}

// The root span supplies the transaction name, both timestamps and the trace context; only
// `children` become the "spans" list. Status and platform are fixed to "ok" and "native".
JsonValue transaction_to_json(const Transaction& t) {
    JsonValue::Array spans;
    for (const TraceSpan& s : t.children) spans.push_back(span_to_json(s, t.trace_id));
    JsonValue trace = JsonValue::object({{"trace_id", str(t.trace_id)},
                                         {"span_id", str(t.root.span_id)},
                                         {"op", str(t.root.op)},
                                         {"status", str("ok")}});
    return JsonValue::object({{"type", str("transaction")},
                              {"event_id", str(t.event_id)},
                              {"transaction", str(t.root.description)},
                              {"start_timestamp", str(rfc3339(t.root.start))},
                              {"timestamp", str(rfc3339(t.root.end))},
                              {"platform", str("native")},
                              {"release", str(t.release)},
                              {"contexts", JsonValue::object({{"trace", std::move(trace)}})},
                              {"spans", JsonValue::array(std::move(spans))},
                              {"sdk", sdk()}});
}

}  // namespace velmora::app
