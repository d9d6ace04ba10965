#include "kiln/fmod_audio/log.hpp"

#include "kiln/kla/log.hpp"

namespace kiln::fmod_audio {

spdlog::logger& fmod_audio_log() { return kla::target_log("fmod_audio"); }

}  // namespace kiln::fmod_audio
