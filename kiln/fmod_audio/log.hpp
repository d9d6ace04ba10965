#pragma once
// The audio backend's log target, "fmod_audio".

#include <spdlog/spdlog.h>

namespace kiln::fmod_audio {

spdlog::logger& fmod_audio_log();

}  // namespace kiln::fmod_audio
