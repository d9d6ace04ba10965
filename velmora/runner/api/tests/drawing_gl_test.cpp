// The draw builtins' records drawn by the real flush: a sprite part and two tiles land upright,
// each texel where the picture has it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/world/testing/gl_world.hpp"

namespace velmora::runner::api::testing {
namespace {

using world::RenderTarget;
using world::testing::GlWorld;
using world::testing::pixel;
using Rgba = world::testing::Rgba;

// The pictures' texel at (x, y) from their top-left corner.
Rgba texel(uint32_t x, uint32_t y, uint8_t blue) {
    return Rgba{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 7), blue, 255};
}

// A picture of w × h texels as GL takes it: row 0 its bottom.
std::vector<Rgba> picture(uint32_t w, uint32_t h, uint8_t blue) {
    std::vector<Rgba> rows;
    for (uint32_t y = h; y-- > 0;)
        for (uint32_t x = 0; x < w; ++x) rows.push_back(texel(x, y, blue));
    return rows;
}

TEST(DrawingGl, PartsAndTilesShowTheirTexelsUpright) {
    GlWorld gl;
    SpriteWorld s(gl.draw_state.get());
    gl.insert_texture(kla::TextureId{kBox, 0}, 32, 16, picture(32, 16, 50));
    gl.insert_texture(kla::TextureId{kTiles, 0}, 64, 32, picture(64, 32, 150));
    gl.begin();
    gl.draw_state->clear_color({0, 0, 0, 255});
    // Part (4, 2, 8, 4) at (2, 2); its clamped twin (28, 12, 8, 8) at (2, 10); tiles 0 and 5.
    ASSERT_EQ(s.draw("draw_sprite_part(spr_box, 0, 4, 2, 8, 4, 2, 2);"
                     "draw_sprite_part(spr_box, 0, 28, 12, 8, 8, 2, 10);"
                     "draw_tile(ts_tiles, 0, 0, 16, 30);"
                     "draw_tile(ts_tiles, 5, 0, 40, 30);"),
              "");
    // As a frame ends: the picture goes to the window, whose copy Staging keeps.
    gl.draw_state->set_target(RenderTarget::WindowFramebuffer);
    gl.draw_state->blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    gl.flush();
    const std::vector<uint8_t> image = gl.read(RenderTarget::Staging);
    const uint32_t width = world::testing::kWindowSize;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixel(image, width, 2 + x, 2 + y), texel(4 + x, 2 + y, 50)) << x << "," << y;
    // Only the 4 × 4 texels inside the frame, where they lie in the whole part.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const Rgba want = x < 4 && y < 4 ? texel(28 + x, 12 + y, 50) : Rgba{0, 0, 0, 255};
            ASSERT_EQ(pixel(image, width, 2 + x, 10 + y), want) << x << "," << y;
        }
    // Tile row r covers texture rows from 16 r, texture row 0 being the picture's bottom: tile 0
    // is the picture's lower-left tile, tile 5 the second of its upper row.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(pixel(image, width, 16 + x, 30 + y), texel(x, 16 + y, 150)) << x << "," << y;
            ASSERT_EQ(pixel(image, width, 40 + x, 30 + y), texel(16 + x, y, 150)) << x << "," << y;
        }
}

}  // namespace
}  // namespace velmora::runner::api::testing
