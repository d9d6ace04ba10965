#pragma once
// One queued quad of a frame: the image, the part of it drawn, where, how large, rotated by how
// much, tinted how, at which depth, and the per-draw values handed to the shader.

#include <array>
#include <cstdint>

#include "kiln/kla/project_settings.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/kle/interfaces/vec2.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;

// The frame index of a record whose image is a texture-store key (a surface's colour texture)
// carried in the asset-id half of its `TextureId`.
inline constexpr std::uint32_t kTextureKeyFrame = 0xFFFFFFFF;

// A rectangle of texels within the image: x1 and y1 exclusive.
struct SourceRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend constexpr bool operator==(SourceRect, SourceRect) = default;
};

struct DrawRecord {
    kla::TextureId texture;
    SourceRect src;
    float width = 0.0f, height = 0.0f;  // in world units
    // The quad's top-left corner relative to the position, in units of the quad's size.
    kle::Vec2 origin;
    std::uint32_t color = 0;  // 8-bit sRGB channels, red in the low byte, alpha in the high
    std::uint8_t flags = 0;   // a tile's orientation bits; 0 for sprites and surfaces
    float x = 0.0f, y = 0.0f;
    float depth = 0.5f;  // the 16-bit draw depth mapped into 0 … 1
    float angle = 0.0f;  // radians, about the position
    std::int32_t pass_id = 0;
    std::array<float, 3> extra{};

    friend bool operator==(const DrawRecord&, const DrawRecord&) = default;
};

// Depth d becomes d / 32767 × 0.5 + 0.5: 1.0 for 32767, 0.5 for 0, about −0.0000153 for −32768.
constexpr float map_depth(std::int16_t depth) {
    return static_cast<float>(static_cast<double>(depth) / 32767.0 * 0.5 + 0.5);
}

constexpr std::uint32_t pack_color(kla::Color c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
}

}  // namespace velmora::world
