#pragma once
// The `collision` module: which instances a point, a rectangle, a circle or an instance's shape
// moved elsewhere touches (the first hit, whether any, or every hit appended to a list), how far
// the calling instance is from a point or from the nearest instance of a target, and the offset
// and size of Shape assets. Nothing here changes the World.
//
// A candidate's shape is its collision shape placed at its position taken toward zero (saturating,
// NaN as 0), the additions wrapping in 32 bits. Candidates are walked directly (an instance, an
// object's instance set in its fixed order, or an array of such handles in index order); only live,
// active instances are hit.

#include <cstdint>
#include <span>

#include "kiln/kle/collision_detection/collision_shape.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::collision {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> collision_builtins();

// The instance's collision shape placed at (px, py), the additions wrapping.
kiln::kle::CollisionShape placed_shape(const world::InstanceShape& shape, int32_t px, int32_t py);
// The instance's collision shape at its own position.
kiln::kle::CollisionShape placed_shape(const world::World& world, const world::Instance& instance);

}  // namespace velmora::runner::api::collision
