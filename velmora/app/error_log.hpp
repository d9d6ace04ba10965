#pragma once
// The fatal script-error road: `write_error_log` prints the diagnostics (the failure's place in
// the scripts among them), sends the script-error
// report, writes `error_log.json` in LOCAL_DIR, shows the fatal message box and ends the process
// with exit code -1 (255). A failure that is not a script error is left to its caller, which
// stops the program and so takes the panic road.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/error_report.hpp"
#include "anvil/vm/error.hpp"

namespace velmora::app {

// What the fatal path needs of the running game.
class ErrorLogHost {
public:
    virtual ~ErrorLogHost() = default;
    // The result of the scripts' exception-state callable, called on an idle script thread with
    // the host state lent; none when no callable is registered or the call or conversion failed.
    virtual std::optional<anvil::stdlib::JsonValue> exception_state() = 0;
    // Whether the engine's window is the SDL window (the box is shown only then).
    virtual bool window_is_sdl() const = 0;
};

// A report whose root cause is the script failure, kept for the fatal path, with its message and VM
// backtrace as its text.
anvil::util::ErrorReport script_failure_report(anvil::vm::RunnerError error);

// The text of `error_log.json`: {"context": object or null, "report": text}, indented by two
// blanks, context keys in ascending order.
std::string error_log_text(const std::optional<anvil::stdlib::JsonValue>& context, std::string_view report);

// What the terminal shows of a fatal script failure: the report's message, then the failure's
// error line and the innermost frames of its backtrace (with how many more lines error_log.json
// holds), each line ending in a line end.
std::string terminal_report(const anvil::util::ErrorReport& report, const anvil::vm::RunnerError& error);

// Handles a failed script call of the world frame. Does not return when the report holds a
// script failure with frames; returns (having written nothing but the context) otherwise.
// Every step goes on whatever the earlier ones did: only sending needs a crash-report client.
void write_error_log(const anvil::util::ErrorReport& report, ErrorLogHost& host,
                     std::optional<std::vector<char>> screenshot);

}  // namespace velmora::app
