#pragma once
// The `camera` module: the World camera (where every frame's drawing starts from; it lasts across
// frames) and the draw camera (the draw state's view for the draws that follow, this frame only).

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::camera {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> camera_builtins();

}  // namespace velmora::runner::api::camera
