#pragma once
// The log target of the game's asset kinds, "velmora::assets".

#include "anvil/util/spdlog.hpp"

namespace velmora::assets {

spdlog::logger& assets_log();

}  // namespace velmora::assets
