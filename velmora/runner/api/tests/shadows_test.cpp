// The shadows module through scripts: which casters of a collection are drawn and how, and the
// grass backing's instances.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/world/draw_state_dump.hpp"

namespace velmora::runner::api::testing {
namespace {

// Exact output of `step` when a builtin that needs the draw state runs outside a draw event; the
// grass-backing test also expects it, so both error paths share one wording.
const std::string kNoDrawStateLine =
    "error: runtime error: `DrawState` was not available -- it is only available in draw events\n";

// A caster of spr_timed (8 × 8, 3 frames) at (x, y) with frame, x scale and alpha.
std::string caster(const std::string& x, const std::string& sprite, const std::string& frame,
                   const std::string& alpha, const std::string& x_scale = "1") {
    // Builds one caster record as a script array literal. y is fixed at 20 and the y-scale member
    // is always 2, but the expected-record test shows a drawn height with y scale 1. The leading 0
    // and the trailing two zeros are passed through unchanged.
    return "[0, " + x + ", 20, " + sprite + ", " + frame + ", " + x_scale + ", 2, " + alpha + ", 0, 0]";
}

// What one draw record says about a caster, reduced to the members the case table checks.
struct Drawn {
    float x, y, x_scale;
    uint32_t frame;
    uint8_t alpha;
};

// x_scale is the record's width divided by 8, which is correct only for spr_timed's 8-pixel width.
// alpha is the top byte of the packed colour.
std::vector<Drawn> drawn(const SpriteWorld& s) {
    std::vector<Drawn> out;
    for (const world::DrawRecord& r : s.draw_state->records())
        out.push_back({r.x, r.y, r.width / 8.0f, r.texture.frame, static_cast<uint8_t>(r.color >> 24)});
    return out;
}

TEST(ShadowCollection, DrawsEachDrawableCasterInOrder) {
    struct Case {
        std::string collection;
        std::string alpha;
        std::vector<uint32_t> frames;  // of the drawn casters, in order, with their x = 10 × position
        std::vector<uint8_t> alphas;
    };
    // An empty collection and a collection with no array groups both draw nothing and print
    // nothing. The remaining cases nest casters one level deep inside groups.
    const Case cases[] = {
        {"[]", "1", {}, {}},
        {"[1, 2, \"x\"]", "1", {}, {}},
        // Two groups in order; elements that are not arrays skipped.
        {"[[" + caster("10", "spr_timed", "1", "1") + ", 5, " + caster("20", "spr_timed", "2", "1") + "], 7, [" +
             caster("30", "spr_timed", "0", "1") + "]]",
         "1", {1, 2, 0}, {255, 255, 255}},
        // ImageAlpha exactly 0.1 is skipped, 0.11 drawn; the alphas multiply and clamp.
        {"[[" + caster("10", "spr_timed", "0", "0.1") + ", " + caster("20", "spr_timed", "0", "0.11") + "]]", "1",
         {0}, {28}},
        {"[[" + caster("10", "spr_timed", "0", "2") + "]]", "0.5", {0}, {254}},
        {"[[" + caster("10", "spr_timed", "0", "2") + "]]", "1", {0}, {255}},
        // A sprite as a string, an unknown sprite, a text member: skipped.
        {"[[" + caster("10", "string(spr_timed)", "0", "1") + ", " + caster("20", "12345", "0", "1") + ", " +
             caster("\"a\"", "spr_timed", "0", "1") + "]]",
         "1", {}, {}},
        // Frames: −1 is 4294967295 mod 3; 7.9 is 7 mod 3; booleans are numbers.
        {"[[" + caster("10", "spr_timed", "-1", "1") + ", " + caster("20", "spr_timed", "7.9", "1") + ", " +
             caster("30", "spr_timed", "true", "true") + "]]",
         "1", {0, 1, 1}, {255, 255, 255}},
        // Records too short for a member, and a sprite without frames: skipped.
        {"[[[0, 10, 20, spr_timed], [0, 10, 20, spr_timed, 0, 1, 1], " + caster("10", "spr_empty", "0", "1") + "]]",
         "1", {}, {}},
    };
    // Each case gets a new SpriteWorld, so draw records never carry over from an earlier case.
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.draw("shadows_draw_shadow_collection(" + c.collection + ", c_red, " + c.alpha + ");"), "")
            << c.collection;
        const std::vector<Drawn> got = drawn(s);
        // An ASSERT failure returns from the whole test, so a size mismatch also skips every later
        // case.
        ASSERT_EQ(got.size(), c.frames.size()) << c.collection;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, c.frames[i]) << c.collection;
            EXPECT_EQ(got[i].alpha, c.alphas[i]) << c.collection;
        }
    }
}

// spr_box frame 5 lands on texture frame 1. The source rectangle is the box's full 32 × 16, and
// width is 32 × 3 = 96.
TEST(ShadowCollection, ACasterIsAPlainSpriteOfTheCollectionsColour) {
    SpriteWorld s;
    s.draw_state->set_current_depth(12);
    EXPECT_EQ(s.draw("shadows_draw_shadow_collection([[" + caster("10.5", "spr_box", "5", "1", "3") +
                     "]], make_color_rgb(1, 2, 3), 0.5);"),
              "");
    world::DrawRecord want;
    want.texture = kla::TextureId{kBox, 1};
    want.src = {0, 0, 32, 16};
    want.width = 96;  // x scale 3; y scale always 1
    want.height = 16;
    want.origin = {-0.5f, -1.0f};
    // Alpha 0.5 becomes 0x7F (127) in the top byte, the byte that drawn() reads. The lower bytes
    // carry the 1, 2, 3 of make_color_rgb in reverse order.
    want.color = 0x7F030201u;
    want.x = 10.5f;
    want.y = 20;
    // The record takes the draw state's current depth, which was set to 12 before the draw, passed
    // through map_depth.
    want.depth = world::map_depth(12);
    ASSERT_EQ(s.draw_state->records().size(), 1u);
    EXPECT_EQ(world::dump_draw_record(s.draw_state->records()[0]), world::dump_draw_record(want));
}

// Each error names the first argument that fails to convert, taken in argument order. Only the
// final step call has arguments that all convert, and only then is the missing draw state
// reported.
TEST(ShadowCollection, ConversionsThenTheDrawState) {
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"", "type error, expected Array, found undefined"},
        {"5, c_red, 1", "type error, expected Array, found integer"},
        {"[]", "type error, expected an i32 argument for the rgb colors, found no parameter"},
        {"[], c_red", "type error, expected an f64 argument for a image_alpha, found no parameter"},
        {"[], \"red\", 1", "type error, expected i64, found string"},
        {"[], c_red, \"1\"", "type error, expected f64, found string"},
    };
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.draw(std::string("shadows_draw_shadow_collection(") + c.args + ");"),
                  std::string("error: runtime error: ") + c.error + "\n")
            << c.args;
    }
    SpriteWorld s;
    EXPECT_EQ(s.step("shadows_draw_shadow_collection([], c_red, 1);"), kNoDrawStateLine);
}

// b is hidden and is still drawn. c belongs to obj_child, whose parent is grass, and is not drawn,
// so only instances of the backing object itself count.
TEST(GrassBacking, DrawsEveryOwnInstanceInTheSetsOrder) {
    SpriteWorld s;
    EXPECT_EQ(s.step("globalvar grass; grass = test_object(\"obj_grass_backing\", undefined, {});"
                     "var child = test_object(\"obj_child\", grass, {});"
                     "var a = test_create(grass, 1, 2); a.sprite_index = spr_timed; a.image_index = 2;"
                     "var b = test_create(grass, 3, 4); b.sprite_index = spr_box; b.visible = false;"
                     "b.image_xscale = 2; b.image_angle = 90; b.image_blend = c_red;"
                     "var c = test_create(child, 5, 6); c.sprite_index = spr_box;"),
              "");
    s.draw_state->set_current_depth(-7);
    EXPECT_EQ(s.draw("shadows_draw_grass_backing(1, 2);"), "");
    const auto& records = s.draw_state->records();
    // The two records are a then b, in the order they were created.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].texture, (kla::TextureId{kTimed, 2}));
    EXPECT_EQ(records[0].x, 1.0f);
    EXPECT_EQ(records[1].texture, (kla::TextureId{kBox, 0}));
    // b's image_xscale of 2 doubles spr_box's 32-pixel width to 64.
    EXPECT_EQ(records[1].width, 64.0f);
    EXPECT_EQ(records[1].angle, -1.5707964f);  // a script angle turns counter-clockwise
    EXPECT_EQ(records[1].color, 0xFF0000FFu);
    // Depth comes from the draw state's current depth (−7), not from the instance.
    EXPECT_EQ(records[1].depth, world::map_depth(-7));
    EXPECT_EQ(s.step("shadows_draw_grass_backing();"), kNoDrawStateLine);
}

// The same object-lookup error comes from both draw and step, so the lookup happens before the
// draw-state check.
TEST(GrassBacking, AMissingObjectIsAScriptError) {
    SpriteWorld s;
    EXPECT_EQ(s.draw("shadows_draw_grass_backing();"), "error: runtime error: didn't find `obj_grass_backing`\n");
    EXPECT_EQ(s.step("shadows_draw_grass_backing();"), "error: runtime error: didn't find `obj_grass_backing`\n");
}

}  // namespace
}  // namespace velmora::runner::api::testing
