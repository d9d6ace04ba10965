#pragma once
// What a crash report carries: the event with its exception or log message, contexts, tags,
// breadcrumbs and attachments, and the performance transactions of log spans. Each turns into the
// JSON document that transports deliver.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/stdlib/json_document.hpp"

namespace velmora::app {

using CrashClock = std::chrono::system_clock;

enum class CrashLevel : uint8_t { Debug, Info, Warning, Error, Fatal };
// "debug", "info", "warning", "error", "fatal".
std::string_view crash_level_name(CrashLevel level);

struct Breadcrumb {
    CrashClock::time_point timestamp;
    std::string category;
    std::string message;
    CrashLevel level = CrashLevel::Info;
};

struct Attachment {
    std::string filename;
    std::string content_type;  // empty: none
    std::vector<char> bytes;
};
using SharedAttachment = std::shared_ptr<const Attachment>;

// One frame of a stack trace; absent fields are left out of the report.
struct StackFrame {
    std::optional<std::string> filename;
    std::optional<std::string> abs_path;
    std::optional<uint64_t> lineno;
    std::optional<std::string> package;
    std::optional<std::string> function;
    std::optional<uint64_t> instruction_addr;
    std::optional<uint64_t> symbol_addr;
    std::optional<std::string> context_line;
    std::vector<std::string> pre_context;
    std::vector<std::string> post_context;
    std::optional<bool> in_app;

    friend bool operator==(const StackFrame&, const StackFrame&) = default;
};

struct ExceptionMechanism {
    std::string type;
    bool handled = false;
};

struct ExceptionRecord {
    std::string type;
    std::string value;
    std::optional<std::string> module;
    std::optional<ExceptionMechanism> mechanism;
    std::vector<StackFrame> frames;  // oldest call first
};

// A message template with its parameters ("{}: %s" with the details).
struct LogEntry {
    std::string message;
    std::vector<std::string> params;
};

struct CrashEvent {
    std::string event_id;  // 32 lower-case hexadecimal digits; filled in by the client when empty
    std::optional<CrashClock::time_point> timestamp;
    CrashLevel level = CrashLevel::Error;
    std::string platform = "native";
    std::string release;
    std::optional<std::string> environment;
    std::optional<std::string> user_id;
    std::vector<std::pair<std::string, std::string>> tags;
    std::optional<ExceptionRecord> exception;
    std::optional<LogEntry> logentry;
    anvil::stdlib::JsonValue::Object contexts;  // by name
    std::vector<Breadcrumb> breadcrumbs;
    std::vector<SharedAttachment> attachments;
    anvil::stdlib::JsonValue::Array loaded_modules;
};

// A performance transaction: the root span of a thread and the spans nested in it.
struct TraceSpan {
    std::string span_id;                 // 16 hexadecimal digits
    std::optional<std::string> parent_span_id;
    std::string op;                      // the log target
    std::string description;             // the span's name
    CrashClock::time_point start;
    CrashClock::time_point end;
};

struct Transaction {
    std::string event_id;
    std::string trace_id;  // 32 hexadecimal digits
    TraceSpan root;
    std::vector<TraceSpan> children;  // in the order they closed
    std::string release;
};

anvil::stdlib::JsonValue event_to_json(const CrashEvent& event);
anvil::stdlib::JsonValue transaction_to_json(const Transaction& transaction);

// RFC 3339 in UTC with microseconds: "2024-05-01T12:00:00.000000Z".
std::string rfc3339(CrashClock::time_point t);

// Random lower-case hexadecimal ids of 32 and 16 digits.
std::string new_event_id();
std::string new_span_id();

}  // namespace velmora::app
