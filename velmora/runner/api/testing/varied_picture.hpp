#pragma once
// A varied picture of the `Date` surface's size, for the surface codec's tests and benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::runner::api::testing {

// Gradients in every channel, alpha included, with a little noise, as a drawn picture has.
inline std::vector<std::uint8_t> varied_picture(std::uint32_t w = 226, std::uint32_t h = 166) {
    std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < p.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t pixel = i / 4;
        p[i] = static_cast<std::uint8_t>((pixel % w) * (i % 4 + 1) + (pixel / w) + ((seed >> 16) & 7));
    }
    return p;
}

}  // namespace velmora::runner::api::testing
