#pragma once
// The backend's log targets: "sdl_backend::window" and "sdl_backend::input".

#include <spdlog/spdlog.h>

namespace kiln::sdl_backend {

spdlog::logger& window_log();
spdlog::logger& input_log();

}  // namespace kiln::sdl_backend
