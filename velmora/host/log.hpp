#pragma once
// The script host core's log target, "velmora::runner".

#include "anvil/util/named_logger.hpp"

namespace velmora::host {

inline spdlog::logger& runner_log() { return anvil::named_logger("velmora::runner"); }

}  // namespace velmora::host
