#pragma once
// The collision shape of an instance relative to its position: the shape override, else the
// sprite's mask, else a 1 × 1 box, scaled by the instance's scales (not rotated). The spatial
// index, the bounding box and the collision builtins use it.

#include <cstdint>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/collision_detection/collision_shape.hpp"
#include "velmora/world/instance.hpp"
#include "velmora/world/start_tables.hpp"

namespace velmora::world {

struct InstanceShape {
    enum class Kind : uint8_t { Box = 0, Circle = 1, Empty = 2 };
    Kind kind = Kind::Empty;
    int32_t x = 0, y = 0;  // the box's corner or the circle's centre
    uint32_t width = 0, height = 0;
    uint32_t radius = 0;

    static constexpr InstanceShape box(int32_t x, int32_t y, uint32_t w, uint32_t h) { return {Kind::Box, x, y, w, h, 0}; }
    static constexpr InstanceShape circle(int32_t x, int32_t y, uint32_t r) { return {Kind::Circle, x, y, 0, 0, r}; }
    bool is_empty() const { return kind == Kind::Empty; }
    friend constexpr bool operator==(const InstanceShape&, const InstanceShape&) = default;
};

// A sprite mask that the table names must be loaded; a missing one stops the program.
InstanceShape instance_shape(const Instance& instance, const SpriteShapeTable& shapes, const kla::AssetDatabase& assets);

// The shape moved to (dx, dy) for the spatial index; edges beyond the 32-bit range saturate.
kle::CollisionShape collision_shape_at(const InstanceShape& shape, int32_t dx, int32_t dy);

}  // namespace velmora::world
