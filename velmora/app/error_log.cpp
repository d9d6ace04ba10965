/*
 * Runs the fatal script-error path and builds its texts. `write_error_log` collects the context
 * from the host, attaches a screenshot, prints `terminal_report`, sends the report through the
 * crash client, writes `error_log.json` from `error_log_text`, shows the box and quick-exits.
 * Steps that need a crash client are skipped without one, and a failed file write is only logged.
 * `script_failure_report` builds the report whose RunnerError cause this path looks for.
 */
#include "velmora/app/error_log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "velmora/app/atomic_file.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_hook.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/json_pretty.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/message_box.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// The innermost frames of a script failure's backtrace that the terminal shows.
constexpr std::size_t kTerminalFrames = 8;

}  // namespace

std::string terminal_report(const anvil::util::ErrorReport& report, const anvil::vm::RunnerError& error) {
    std::string out = report.message();
    out += '\n';
    std::string line;
    error.error_line(line);
    out += line;
    out += '\n';
    // After the error line: "VM backtrace:", then one line per frame, innermost first.
    const std::string whole = error.to_string();
    // The backtrace is what follows the error line and its line end in to_string(); std::min keeps
    // substr in range when the full text is no longer than the error line.
    const std::string_view backtrace = std::string_view(whole).substr(std::min(line.size() + 1, whole.size()));
    std::size_t at = 0, kept = 0;
    // Keeps the "VM backtrace:" header line plus at most kTerminalFrames (8) frame lines.
    while (at < backtrace.size() && kept < 1 + kTerminalFrames) {
        std::size_t end = backtrace.find('\n', at);
        if (end == std::string_view::npos) end = backtrace.size();
        out.append(backtrace.substr(at, end - at));
        out += '\n';
        at = end + 1;
        ++kept;
    }
    if (at < backtrace.size()) {
        // Counts the lines left over: the line ends remaining plus one for the last line. Leftover
        // text holding three line ends gives "(4 more frames in error_log.json)".
        const std::size_t more = 1 + static_cast<std::size_t>(std::count(backtrace.begin() + at, backtrace.end(), '\n'));
        out += fmt::format("    ({} more frames in error_log.json)\n", more);
    }
    for (const std::string& note : report.notes()) {
        out += note;
        out += '\n';
    }
    return out;
}

namespace {
std::string runner_error_text(const anvil::vm::RunnerError& error) { return error.to_string(); }
}  // namespace

anvil::util::ErrorReport script_failure_report(anvil::vm::RunnerError error) {
    std::string message = error.to_string();
    // Both text callbacks render the cause with to_string(), so the cause shows its message and
    // backtrace.
    return anvil::util::ErrorReport::with_cause(std::move(error), std::move(message), &runner_error_text,
                                               &runner_error_text);
}

std::string error_log_text(const std::optional<JsonValue>& context, std::string_view report) {
    // JsonValue objects keep their keys sorted, which is the order both levels need.
    return to_json_pretty(JsonValue::object({{"context", context ? *context : JsonValue()},
                                             {"report", JsonValue::string(std::string(report))}}));
}

void write_error_log(const anvil::util::ErrorReport& report, ErrorLogHost& host,
                     std::optional<std::vector<char>> screenshot) {
    // May be null; without a client, only the sending and the screenshot are skipped.
    CrashClient* client = crash_client();

    std::optional<JsonValue> context;
    if (std::optional<JsonValue> state = host.exception_state()) {
        context = context_from_exception_state(std::move(*state));
        // The context is printed as soon as it is known, so it reaches stderr even when the
        // function returns early below.
        write_stderr("context: " + to_json_pretty(*context) + "\n");
    }
    if (screenshot && client) attach_crash_screenshot(std::move(*screenshot));

    const anvil::vm::RunnerError* failure = report.cause<anvil::vm::RunnerError>();
    // Returns, having written only the context line, when the report's cause is not a RunnerError
    // or is_bare() holds.
    if (!failure || failure->is_bare()) return;
    const anvil::vm::RunnerError& error = *failure;

    write_stderr(terminal_report(report, error));
    if (client) {
        send_script_error_report(error, script_crash_frames(error, script_source_provider()),
                                 context ? *context : JsonValue::object({}));
        // Flushes with kCrashFlushTimeout before quick_exit so that the report just queued has
        // time to leave.
        client->flush(kCrashFlushTimeout);
        // Recorded after the send and flush have been attempted.
        set_script_error_reported();
    }

    const std::string path = local_dir() + "/error_log.json";
    // error_log.json gets the report's one-line form followed by each note on its own line, while
    // the terminal shows the multi-line report.
    std::string text = report.one_line();
    for (const std::string& note : report.notes()) text += "\n" + note;
    if (auto written = write_file_atomically(path, error_log_text(context, text)); !written)
        log_target("velmora::app::error_log").warn("error_log.json not written: {}", written.error());

    // The box shows only the first line of the root cause's message.
    if (host.window_is_sdl()) show_fatal_error_box(first_line(report.root_message()));
    flush_logs();
    // quick_exit skips atexit handlers and static destructors but runs at_quick_exit ones; logs
    // are flushed just before as well. An exit code of -1 reaches the parent as 255.
    std::quick_exit(-1);
}

}  // namespace velmora::app
