/*
 * Each accessor returns the logger for its fixed target name from `kla::target_log` on every call.
 */
#include "kiln/sdl_backend/log.hpp"

#include "kiln/kla/log.hpp"

namespace kiln::sdl_backend {

spdlog::logger& window_log() { return kla::target_log("sdl_backend::window"); }
spdlog::logger& input_log() { return kla::target_log("sdl_backend::input"); }

}  // namespace kiln::sdl_backend
