#pragma once
// Slot keys of the texture store and the region of a texture that one `TextureId` names.

#include <cstdint>

#include "anvil/util/id_map.hpp"
#include "kiln/kla/animation_bin.hpp"

namespace kiln::klr {

ANVIL_DEFINE_ID(TextureKey);

// generation × 2^32 + slot, as a draw record carries it.
constexpr std::uint64_t texture_key_bits(TextureKey key) { return (std::uint64_t{key.generation} << 32) | key.index; }
constexpr TextureKey texture_key_from_bits(std::uint64_t bits) {
    return TextureKey(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32));
}

// The part of the untrimmed image present in the texture, in the image's coordinates.
struct TrimRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0xFFFFFFFF, y1 = 0xFFFFFFFF;
    bool operator==(const TrimRect&) const = default;
};
inline constexpr TrimRect kUntrimmed{0, 0, 0xFFFFFFFF, 0xFFFFFFFF};

// Rows count from the texture's row 0, the first row handed to GL (the picture's bottom).
struct Region {
    TrimRect trim;
    kla::UVec2 position;      // of the trim rectangle's corner in the texture
    kla::UVec2 size;          // of the untrimmed image
    kla::UVec2 texture_size;  // of the whole texture
    TextureKey key;
};

}  // namespace kiln::klr
