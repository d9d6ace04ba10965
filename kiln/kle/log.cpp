/*
 * Hands out the engine's named loggers and filters targets by prefix: `level_for` walks the
 * directive table in order, so the first directive whose prefix matches decides the level.
 */
#include "kiln/kle/log.hpp"

#include <array>

#include "kiln/kla/log.hpp"

namespace kiln::kle {

namespace {

constexpr std::array kEngineTargets{
    LogDirective{"kle", spdlog::level::trace},         LogDirective{"klr", spdlog::level::trace},
    LogDirective{"kla", spdlog::level::trace},         LogDirective{"sdl_backend", spdlog::level::trace},
    LogDirective{"fmod_audio", spdlog::level::trace},
};

}  // namespace

spdlog::logger& kle_log() { return kla::target_log("kle"); }
spdlog::logger& engine_log() { return kla::target_log("kle::engine"); }
spdlog::logger& text_manager_log() { return kla::target_log("kle::text_manager"); }

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
    // The match is a plain string prefix, so "kle" also covers "kle::engine" and
    // "kle::text_manager"; an empty directive list gives off for every target.
    for (const LogDirective& d : directives)
        if (target.starts_with(d.target_prefix)) return d.level;
    return spdlog::level::off;
}

LogFilter engine_log_targets() { return LogFilter{kEngineTargets}; }

}  // namespace kiln::kle
