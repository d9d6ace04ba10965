#pragma once
// One queued quad: the image, the part of it drawn, where, how large, rotated by how much,
// tinted how, at which depth, and the per-draw values handed to the shader. Sprites, tiles,
// glyphs and surfaces are all queued as these; the batcher turns them into vertices.

#include <array>
#include <cstdint>

#include "kiln/kla/texture_id.hpp"
#include "kiln/interfaces/vec2.hpp"

namespace kiln::klr {

// The frame index of a record whose image is a texture-store key (generation × 2^32 + slot)
// carried in the asset-id half of its `TextureId`, such as a surface's colour texture.
inline constexpr std::uint32_t kTextureKeyFrame = 0xFFFFFFFF;

// A rectangle of texels of the untrimmed image: x1 and y1 exclusive, rows counted from the
// image's bottom (the texture's row 0).
struct SourceRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend constexpr bool operator==(SourceRect, SourceRect) = default;
};

struct DrawRecord {
    kla::TextureId texture;
    SourceRect src;
    float width = 0.0f, height = 0.0f;  // before rotation and the view transform
    // The quad's corner relative to the position, in units of its size.
    kle::Vec2 origin;
    std::uint32_t color = 0;  // 8-bit sRGB channels, red in the low byte, alpha in the high
    std::uint8_t flags = 0;   // low three bits: one of eight flips and rotations
    float x = 0.0f, y = 0.0f;
    float depth = 0.5f;  // the vertex's z
    float angle = 0.0f;  // radians, about the position
    std::int32_t pass_id = 0;
    std::array<float, 3> extra{};

    friend bool operator==(const DrawRecord&, const DrawRecord&) = default;
};

// A quad of the single-texture path (the splash screen): a `DrawRecord` without the per-draw
// values; its image is always a `TextureId`.
struct SimpleDrawRecord {
    kla::TextureId texture;
    SourceRect src;
    float width = 0.0f, height = 0.0f;
    kle::Vec2 origin;
    std::uint32_t color = 0;
    std::uint8_t flags = 0;
    float x = 0.0f, y = 0.0f;
    float depth = 0.5f;
    float angle = 0.0f;

    friend bool operator==(const SimpleDrawRecord&, const SimpleDrawRecord&) = default;
};

}  // namespace kiln::klr
