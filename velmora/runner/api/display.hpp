#pragma once
// The `display` module: the desktop display's size in pixels and the window's vsync, through the
// engine's window. Failures of the window are logged under "velmora::runner::api::display", never
// raised to the script.

#include <cstdint>
#include <span>

#include "kiln/interfaces/window.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::display {

// The desktop mode of the window's display in pixels, as the window gives it (its size times the
// pixel density, applied once by the window); the window's own size in pixels when the mode
// cannot be read.
kiln::kla::UVec2 display_pixels(const kiln::kle::Window& window);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> display_builtins();

}  // namespace velmora::runner::api::display
