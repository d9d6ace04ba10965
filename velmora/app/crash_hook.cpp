/*
 * Routes fatal stops and uncaught exceptions into the installed fatal hook, then aborts.
 * `install_error_reporter` makes the hook print a report with a backtrace. `install_crash_hook`
 * puts `crash_hook` in front and keeps the earlier hook, which it calls second. The crash hook
 * shows the message box, runs the earlier hook, sends a panic report unless a script-error report
 * was flagged, flushes the crash client and then flushes the logs. The flags and the saved hook
 * are atomics shared by these functions.
 */
#include "velmora/app/crash_hook.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "anvil/util/fatal.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/message_box.hpp"

namespace velmora::app {

namespace {

std::atomic<bool> g_reporter_installed{false};
// The hook that was installed before `crash_hook`; `run_crash_hook` calls it as its second step.
std::atomic<anvil::FatalHook> g_previous_hook{nullptr};
std::atomic<bool> g_script_error_reported{false};

void error_reporter_hook(std::string_view message) { write_stderr(panic_report_text(message, colour_from_environment())); }

void run_crash_hook(std::string_view message, bool text_payload) {
    // A payload that is not text gets no message box, but the later steps still run.
    if (text_payload) show_fatal_error_box(message);
    if (anvil::FatalHook previous = g_previous_hook.load()) previous(message);
    if (CrashClient* client = crash_client()) {
        // The report is queued before the flush below so that it goes out within the flush
        // timeout.
        if (!script_error_reported()) send_panic_report(message);
        // Whatever is still queued (a non-fatal report just before) goes out before the end.
        client->flush(kCrashFlushTimeout);
    }
    flush_logs();
}

// Uncaught exceptions take the road of fatal stops: the hook installed now, then abort.
[[noreturn]] void on_terminate() {
    // Kept when `std::terminate` runs without a current exception.
    std::string message = "terminate called without an active exception";
    bool text = true;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            // A thrown value that is not a `std::exception` has no text, so the fixed message is
            // reported and the box is skipped.
            message = std::string(kNonTextPanicMessage);
            text = false;
        }
    }
    write_stderr("fatal: " + message + "\n");
    // Takes the installed hook and clears it, so a fatal stop raised inside the hook finds none.
    // `crash_hook` is run with the payload's text flag; any other hook gets only the message.
    if (anvil::FatalHook hook = anvil::set_fatal_hook(nullptr)) {
        if (hook == crash_hook) run_crash_hook(message, text);
        else hook(message);
    }
    // Aborts whether or not a hook was installed.
    std::abort();
}

}  // namespace

// Colour adds ANSI escapes: bold red for the heading and dim for frame numbers. Up to 64 frames
// are numbered from 0, right-aligned to width four ("   3: "). A missing symbol table or entry
// prints "?".
std::string panic_report_text(std::string_view message, bool colour) {
    const char* red = colour ? "\x1b[1;31m" : "";
    const char* dim = colour ? "\x1b[2m" : "";
    const char* reset = colour ? "\x1b[0m" : "";
    std::string out = std::string("\n") + red + "The program stopped:" + reset + " " + std::string(message) + "\n";
    void* addresses[64];
    int n = backtrace(addresses, 64);
    char** symbols = backtrace_symbols(addresses, n);
    out += "\nBacktrace:\n";
    for (int i = 0; i < n; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, "%4d: ", i);
        out += dim;
        out += num;
        out += reset;
        out += symbols && symbols[i] ? symbols[i] : "?";
        out += '\n';
    }
    std::free(symbols);
    return out;
}

void install_error_reporter() {
    // `exchange` returns the old flag, so only the first call gets past this line.
    if (g_reporter_installed.exchange(true)) anvil::fatal("the error reporter is already installed");
    anvil::set_fatal_hook(error_reporter_hook);
    std::set_terminate(on_terminate);
}

void install_crash_hook() {
    anvil::FatalHook previous = anvil::set_fatal_hook(crash_hook);
    // Installing twice must not store `crash_hook` as its own earlier hook, or it would call
    // itself.
    if (previous != crash_hook) g_previous_hook.store(previous);
    std::set_terminate(on_terminate);
}

// Direct calls always treat the message as text.
void crash_hook(std::string_view message) { run_crash_hook(message, true); }

bool script_error_reported() { return g_script_error_reported.load(); }
void set_script_error_reported() { g_script_error_reported.store(true); }

namespace detail {
void reset_script_error_reported() { g_script_error_reported.store(false); }
}  // namespace detail

}  // namespace velmora::app
