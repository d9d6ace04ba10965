/*
 * Sets up error reporting, crash reporting and logging at start-up, and warns about an
 * auto-profile that cannot run. The crash-report flush is registered for both normal and quick
 * exit, so a report queued just before either kind of exit still has time to be sent.
 */
#include "velmora/app/init.hpp"

#include <cstdlib>
#include <chrono>

#include "velmora/app/cli.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_hook.hpp"
#include "velmora/app/logging.hpp"

namespace velmora::app {

namespace {
// Reports still queued when the process ends get their two seconds too.
void flush_crash_reports() {
    if (CrashClient* client = crash_client()) client->flush(kCrashFlushTimeout);
}
}  // namespace

void init_logging_and_crash_reports() {
    install_error_reporter();
    install_crash_hook();
    crash_report_dsn();
    LoggingOptions options;
    options.colour = colour_from_environment();
    init_logging(options);
    // init_logging has already registered flush_logs; handlers run in reverse order of
    // registration, so crash reports are flushed first and logs last, at exit and at quick_exit
    // alike.
    std::atexit(flush_crash_reports);
    std::at_quick_exit(flush_crash_reports);
}

void warn_about_auto_profile(const Config& config) {
    // Silent unless an auto-profile other than None was requested.
    if (config.auto_profile == AutoProfile::None) return;
    log_target("velmora::auto_profile").warn("auto-profile was requested but `--features=profile` was not passed");
}

}  // namespace velmora::app
