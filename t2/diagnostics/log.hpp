#pragma once
// The dialogue's log targets: "t2::compiler" for the compiler, "t2::database" for the world facts
// and their timed writes, "velmora::runner::api::t2" for the builtins. When start-up has
// registered a logger of that name it is used; otherwise one is made on the default logger's sinks.
//
// Messages go through `log_warn` / `log_error` (anvil/util/log_format.hpp), so a file that logs
// does not parse spdlog. Include "anvil/util/spdlog.hpp" to use the loggers themselves (sinks,
// levels).

#include "anvil/util/log_format.hpp"

namespace spdlog {
class logger;
}

namespace t2 {

using anvil::log_error;
using anvil::log_warn;

spdlog::logger& compiler_log();
spdlog::logger& database_log();
// What the schedule and clock operations report to the game's log: they appear under the target
// of the `t2` builtins, "velmora::runner::api::t2".
spdlog::logger& builtins_log();

}  // namespace t2
