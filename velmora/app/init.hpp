#pragma once
// The second act of the program, right after the command line: installs, in this order, the
// coloured error reporter, the panic hook `crash_hook`, the crash-report client and the log
// subscriber. Every failure inside is a fatal stop.

namespace velmora::app {

struct Config;

void init_logging_and_crash_reports();

// Profiling is not built in: a requested auto-profile only logs "auto-profile was requested but
// `--features=profile` was not passed" under "velmora::auto_profile". Start-up calls it right after
// the settings are read.
void warn_about_auto_profile(const Config& config);

}  // namespace velmora::app
