#pragma once
// PNG encoding of 8-bit RGBA pixels in memory (libspng).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::world {

// Rows top first, four bytes per pixel. None when the size does not match the pixels or the
// encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba);

}  // namespace velmora::world
