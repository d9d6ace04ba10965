#pragma once
// The audio backend's log target, "fmod_audio".

#include "anvil/util/spdlog.hpp"

namespace kiln::fmod_audio {

spdlog::logger& fmod_audio_log();

}  // namespace kiln::fmod_audio
