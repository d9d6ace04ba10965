#pragma once
// The engine core's log targets and the filter that lets every engine target through.

#include <span>
#include <string_view>

#include "anvil/util/spdlog.hpp"

namespace kiln::kle {

// "kle": the run loop.
spdlog::logger& kle_log();
// "kle::engine": the engine object.
spdlog::logger& engine_log();
// "kle::text_manager": fonts and glyphs.
spdlog::logger& text_manager_log();

// Events whose target starts with `target_prefix` pass from `level` up.
struct LogDirective {
    std::string_view target_prefix;
    spdlog::level::level_enum level;
};

struct LogFilter {
    std::span<const LogDirective> directives;

    // The level of the first directive whose prefix starts `target`; off when none does.
    spdlog::level::level_enum level_for(std::string_view target) const;
};

// Every target of the engine's modules (`kle`, `klr`, `kla`, `sdl_backend`, `fmod_audio`) at
// every level down to TRACE; all other targets off. Start-up combines it into its own filter.
LogFilter engine_log_targets();

}  // namespace kiln::kle
