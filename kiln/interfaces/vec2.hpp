#pragma once
// A pair of 32-bit floats: positions, velocities, sizes and scales in the engine's interfaces.

namespace kiln::kle {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend constexpr bool operator==(Vec2, Vec2) = default;
};

}  // namespace kiln::kle
