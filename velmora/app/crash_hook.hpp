#pragma once
// The panic road. Every fatal stop (`anvil::fatal`) and every uncaught exception ends in
// `crash_hook`: it shows the fatal message box, runs the error reporter before it (which prints
// the report and a backtrace on the standard error stream), and sends a panic report unless a
// script-error report was already sent, waiting at most two seconds for its delivery.

#include <string>
#include <string_view>

namespace velmora::app {

// The report of a panic whose payload is not a text.
inline constexpr std::string_view kNonTextPanicMessage = "the program stopped without a message";

// The error reporter's text for a panic: the message and the calling thread's backtrace.
std::string panic_report_text(std::string_view message, bool colour);

// Installs the error reporter as the fatal hook and the handler of uncaught exceptions. A second
// installation is a fatal stop.
void install_error_reporter();

// Installs `crash_hook` in front of the hook that is installed now, which it calls as its second
// step; also the handler of uncaught exceptions.
void install_crash_hook();

void crash_hook(std::string_view message);

// Set once a script-error report was sent; a panic afterwards sends no second report.
bool script_error_reported();
void set_script_error_reported();

namespace detail {
// Test support only.
void reset_script_error_reported();
}  // namespace detail

}  // namespace velmora::app
