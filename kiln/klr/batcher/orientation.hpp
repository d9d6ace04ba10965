#pragma once
// The eight flips and quarter turns a record's low three bits select: bit 1 mirrors
// horizontally, bit 2 vertically, bit 4 swaps the axes.

#include <array>
#include <cstdint>

namespace kiln::klr {

// The 2 × 2 matrix with columns (a, b) and (c, d) applied to the quad's axes, then the offset
// (ox, oy) in unit-square coordinates that keeps the result on the same square.
struct Orientation {
    float a, b, c, d, ox, oy;
};

inline constexpr std::array<Orientation, 8> kOrientations{{
    {1, 0, 0, 1, 0, 0},
    {-1, 0, 0, 1, 1, 0},
    {1, 0, 0, -1, 0, 1},
    {-1, 0, 0, -1, 1, 1},
    {0, 1, 1, 0, 0, 0},
    {0, 1, -1, 0, 1, 0},
    {0, -1, 1, 0, 0, 1},
    {0, -1, -1, 0, 1, 1},
}};

constexpr const Orientation& orientation(std::uint32_t flags) { return kOrientations[flags & 7]; }

}  // namespace kiln::klr
