#pragma once
// A decoded image as it travels to the texture upload: mip levels of 4-byte pixels in the byte
// order B, G, R, A, bottom row first, level 0 first. Level n holds max(w >> n, 1) by
// max(h >> n, 1) pixels, rows without padding.

#include <cstdint>
#include <string>
#include <vector>

namespace kiln::kla {

struct UVec2 {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const UVec2&) const = default;
    // "[512, 256]"
    std::string text() const { return "[" + std::to_string(x) + ", " + std::to_string(y) + "]"; }
};

struct AnimationBin {
    std::vector<std::vector<std::uint8_t>> levels;
    UVec2 dimensions;
};

}  // namespace kiln::kla
