#pragma once
// The backend's log targets: "sdl_backend::window" and "sdl_backend::input".

#include "anvil/util/spdlog.hpp"

namespace kiln::sdl_backend {

spdlog::logger& window_log();
spdlog::logger& input_log();

}  // namespace kiln::sdl_backend
