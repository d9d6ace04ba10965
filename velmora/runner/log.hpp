#pragma once
// The runner's log target, "velmora::runner".

#include "kiln/kla/log.hpp"

namespace velmora::runner {

inline spdlog::logger& runner_log() { return kiln::kla::target_log("velmora::runner"); }

}  // namespace velmora::runner
