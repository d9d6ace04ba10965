#pragma once
// The `poisson` module: Poisson-disc points over a rectangle (Bridson's sampling, 30 attempts per
// active point), no two closer than the radius, in 32-bit floats.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/random_source.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::poisson {

// The most cells the sampler's background grid may have.
inline constexpr uint64_t kMaxCells = uint64_t(1) << 24;

struct Point {
    float x, y;
};

// The points in acceptance order. Radius 0 gives none; a width or height that is not a positive
// finite number, a negative or non-finite radius, and a background grid beyond `kMaxCells` fail
// with an error naming the argument.
anvil::Result<std::vector<Point>, vm::RuntimeError> poisson_points_of(float width, float height, float radius,
                                                                      RandomSource& random);

anvil::Result<vm::Value, vm::RuntimeError> poisson_points(vm::Context& cx, Xy<float> size, float radius);

std::span<const BuiltinRow> poisson_builtins();

}  // namespace velmora::runner::api::poisson
