#pragma once
// The runner's log target, "velmora::runner".

#include "anvil/util/named_logger.hpp"

namespace velmora::runner {

inline spdlog::logger& runner_log() { return anvil::named_logger("velmora::runner"); }

}  // namespace velmora::runner
