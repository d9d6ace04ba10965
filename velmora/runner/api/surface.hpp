#pragma once
// The `surface` module: the four fixed render surfaces by their `SurfaceId` (`Staging`,
// `Rotation`, `Date`, `PlayerAnimationRuntime`): their sizes, the draw target, blits, drawing a
// surface as a quad, and the `Date` surface's pixels as a text and back.

#include <cstdint>
#include <span>

#include "anvil/vm/value.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/gpu_state.hpp"

namespace velmora::runner::api::surface {

// An id whose value, taken unsigned, is 0..3; else expected "an integer in range of SurfaceId",
// found "an integer outside that range".
Result<world::RenderTarget, vm::TypeError> surface_of(const vm::Value& v);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> surface_builtins();

}  // namespace velmora::runner::api::surface
