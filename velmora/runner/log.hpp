#pragma once
// The runner's log target, "velmora::runner". When start-up has registered a logger of that name
// it is used; otherwise one is made on the default logger's sinks.

#include <spdlog/spdlog.h>

namespace velmora::runner {

spdlog::logger& runner_log();

}  // namespace velmora::runner
