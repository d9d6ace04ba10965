/*
 * Hands out the logger named "fmod_audio" via anvil::named_logger.
 */
#include "kiln/fmod_audio/log.hpp"

#include "anvil/util/named_logger.hpp"

namespace kiln::fmod_audio {

spdlog::logger& fmod_audio_log() { return anvil::named_logger("fmod_audio"); }

}  // namespace kiln::fmod_audio
