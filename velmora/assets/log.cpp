/*
 * Gives the game's asset code its one named logger.
 */
#include "velmora/assets/log.hpp"

#include "anvil/util/named_logger.hpp"

namespace velmora::assets {

spdlog::logger& assets_log() { return anvil::named_logger("velmora::assets"); }

}  // namespace velmora::assets
