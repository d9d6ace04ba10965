/*
 * Each accessor returns the spdlog logger that anvil::named_logger gives for its fixed target
 * name, on every call.
 */
#include "t2/diagnostics/log.hpp"

#include "anvil/util/named_logger.hpp"

namespace t2 {

spdlog::logger& compiler_log() { return anvil::named_logger("t2::compiler"); }
spdlog::logger& database_log() { return anvil::named_logger("t2::database"); }
spdlog::logger& builtins_log() { return anvil::named_logger("velmora::runner::api::t2"); }

}  // namespace t2
