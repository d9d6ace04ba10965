// Text drawn through the frame's flush: glyph pages uploaded first, glyph quads batched with
// sprites, coverage read back.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "kiln/kle/components/text.hpp"
#include "kiln/kle/text_manager.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/tests/gl_suite.hpp"

namespace velmora::world {
namespace {

using testing::GlWorld;
using testing::Rgba;

// Pass id stamped on every glyph record the helper queues.
constexpr std::int32_t kAnchorTextPass = 11;
constexpr kla::AssetId kFont{0xf0};
// A 2 × 2 texture drawn as the sprite beside the text.
const kla::TextureId kCorners{static_cast<kla::AssetId>(0x7c0), 0};

// Reads the font file whole; a file that cannot be opened yields an empty vector.
std::shared_ptr<const std::vector<std::uint8_t>> dejavu_sans() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
}

// The world comes from the GL suite. Each fixture gets its own text manager with the font
// registered. The static flag inserts the corner texture only in the first fixture constructed in
// the process.
class TextDrawTest : public testing::GlSuite {
protected:
    TextDrawTest() {
        text_cell->borrow_mut()->register_font(kFont, dejavu_sans());
        static bool inserted = false;
        if (!inserted) {
            inserted = true;
            // Row 0 (red, green) is read back at y 101 and row 1 (blue, white) at y 100, as the
            // first test checks.
            const std::vector<Rgba> corners = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
            w.insert_texture(kCorners, 2, 2, corners);
        }
    }

    // Lays `s` out and queues its glyphs at `at` into a 128 × 128 surface cleared to nothing.
    std::vector<klr::DrawRecord> queue_text(std::string_view s, kle::Vec2 at, float size = 20.0f) {
        kle::TextParams params;
        params.text = s;
        params.font_size = size;
        params.colour = 0xffffffff;
        // The mutable borrow lasts until the return, spanning shaping, line layout and quad
        // emission.
        auto text = text_cell->borrow_mut();
        kle::TextLayout layout = text->shape_text(params, std::make_shared<kla::Font>(), kFont);
        text->layout_lines(layout, 1.0f);
        std::vector<klr::DrawRecord> records;
        kle::TextDrawParams draw;
        draw.position = at;
        draw.pass_id = kAnchorTextPass;
        // Records are collected, not pushed, so the caller decides what goes into the draw state
        // and in what order.
        kle::text_glyph_quads(layout, *text, draw, [&](const klr::DrawRecord& r) { records.push_back(r); });
        return records;
    }
    // The view carries the text manager's address so the flush can upload glyph pages. The segment
    // is closed before the flush, and the target is read back after it.
    std::vector<std::uint8_t> flush() {
        FlushView view = w.view({128, 128});
        view.text_manager = text_cell.get();
        ds.close_segment();
        w.gpu->flush(ds, view);
        return w.read(RenderTarget::PlayerAnimationRuntime);
    }
    // Clearing to alpha 0 lets the checks treat any nonzero alpha as drawn.
    void begin() {
        w.begin({128, 128});
        ds.set_target(RenderTarget::PlayerAnimationRuntime);
        ds.clear_color({0, 0, 0, 0});
    }

    GlWorld& w = *world;
    DrawState& ds = *world->draw_state;
    // Held through a pointer so view.text_manager can take the cell's address on each flush.
    std::unique_ptr<klr::SharedCell<kle::TextManager>> text_cell = std::make_unique<klr::SharedCell<kle::TextManager>>();
};

TEST_F(TextDrawTest, ASpriteAndALineOfTextInOneFrame) {
    begin();
    ds.push_record(testing::quad(kCorners, 2, 2, 100, 100));
    const std::vector<klr::DrawRecord> glyphs = queue_text("Fg7", {10.3f, 30.7f});
    ASSERT_EQ(glyphs.size(), 3u);
    for (const klr::DrawRecord& r : glyphs) ds.push_record(r);
    const std::vector<std::uint8_t> image = flush();
    // The sprite and the glyph page share one batch, but each texture run needs its own draw call,
    // hence two.
    EXPECT_EQ(w.gpu->last_flush().batches, 1u);  // the sprite and the page in one batch
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 2u) << "one draw per texture run";

    // The sprite's texels exactly, top row up.
    EXPECT_EQ(testing::pixel(image, 128, 100, 100), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 101, 100), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 100, 101), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 101, 101), (Rgba{0, 255, 0, 255}));

    // True inside the sprite's 2 × 2 box at (100, 100) or inside any glyph record's box.
    auto inside = [&](std::uint32_t x, std::uint32_t y) {
        if (x >= 100 && x < 102 && y >= 100 && y < 102) return true;
        for (const klr::DrawRecord& r : glyphs)
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
        return false;
    };
    // Nothing is drawn outside the glyph boxes and the sprite.
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x)
            if (!inside(x, y)) {
                // Only alpha is checked; ASSERT stops at the first stray pixel and reports its
                // coordinates.
                ASSERT_EQ(testing::pixel(image, 128, x, y)[3], 0) << x << ", " << y;
            }

    // Inside each box, every well-covered texel of the glyph is drawn where it belongs: the
    // glyph's top row at the top of its box.
    const auto text = text_cell->borrow();
    // One coverage byte per texel, with rows kGlyphPageSize bytes apart.
    const std::vector<std::uint8_t>& page = text->pages()[0].pixels;
    for (const klr::DrawRecord& r : glyphs) {
        EXPECT_EQ(r.texture.animation, static_cast<kla::AssetId>(text->pages()[0].id));
        std::size_t covered = 0;
        // A one-texel inset on every side keeps box edges out of the check. Page rows run opposite
        // to screen rows: screen row r.y + 1 + j reads page row src.y1 − 2 − j, so j = 0 is the
        // glyph's top.
        const std::uint32_t x0 = r.src.x0 + 1, y1 = r.src.y1 - 1;
        for (std::uint32_t j = 0; j + 2 < r.height; ++j) {
            for (std::uint32_t i = 0; i + 2 < r.width; ++i) {
                const std::uint8_t coverage = page[std::size_t{y1 - 1 - j} * kle::kGlyphPageSize + x0 + i];
                // Only texels with coverage of at least 192 out of 255 must show alpha above 128.
                if (coverage < 192) continue;
                ++covered;
                const Rgba p = testing::pixel(image, 128, static_cast<std::uint32_t>(r.x) + 1 + i,
                                              static_cast<std::uint32_t>(r.y) + 1 + j);
                EXPECT_GT(p[3], 128) << i << ", " << j;
            }
        }
        // Requiring more than ten such texels per glyph keeps the check from passing on an empty
        // box.
        EXPECT_GT(covered, 10u);
    }
}

TEST_F(TextDrawTest, PagesGoUpBeforeTheFrameAndAgainOnlyWhenTheyChanged) {
    // Returns the renderer's key for page 0; each new upload gives the page a new key.
    auto page_key = [&] {
        const auto id = kla::TextureId{static_cast<kla::AssetId>(text_cell->borrow()->pages()[0].id), 0};
        return w.renderer->textures().borrow()->get(id)->key;
    };
    begin();
    for (const klr::DrawRecord& r : queue_text("ab", {4, 4})) ds.push_record(r);
    flush();
    const klr::TextureKey first = page_key();
    // The flush that uploaded the page also cleared its dirty flag.
    EXPECT_FALSE(text_cell->borrow()->pages()[0].dirty);

    begin();
    for (const klr::DrawRecord& r : queue_text("ab", {4, 4})) ds.push_record(r);
    flush();
    EXPECT_EQ(page_key(), first);  // the same glyphs: nothing uploaded

    begin();
    // A glyph not yet on the page dirties it, so this flush uploads again.
    const auto glyphs = queue_text("c", {40, 4});
    for (const klr::DrawRecord& r : glyphs) ds.push_record(r);
    const std::vector<std::uint8_t> image = flush();
    EXPECT_NE(page_key(), first);
    // The new glyph is drawn from the new upload.
    bool drawn = false;
    // Any nonzero alpha inside x 40..59, y 4..39 shows that the new glyph was drawn.
    for (std::uint32_t y = 4; y < 40; ++y)
        for (std::uint32_t x = 40; x < 60; ++x) drawn |= testing::pixel(image, 128, x, y)[3] != 0;
    EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace velmora::world
