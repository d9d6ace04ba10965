#pragma once
// The second act of the program, right after the command line: installs, in this order, the
// coloured error reporter, the panic hook `crash_hook`, the crash-report client and the log
// subscriber. Every failure inside is a fatal stop.

namespace velmora::app {

void init_logging_and_crash_reports();

}  // namespace velmora::app
