// The drawing module through scripts: each draw's record field by field, the conversions and their
// texts, the order of the checks, and the mended faults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/runner/api/drawing.hpp"
#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state_dump.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::testing {
namespace {

namespace kle = kiln::kle;
using world::DrawRecord;
using world::SourceRect;
using Records = std::vector<std::string>;

// Fully opaque white in the packing the records use, with red in the low byte and alpha in the
// high byte. It is the colour any record gets when a draw passes c_white with alpha 1, and the
// default in Want.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The expected contents of one DrawRecord. Fields left out keep the defaults below, so most cases
// only spell out texture, source rectangle, size and anchor.
struct Want {
    kla::TextureId texture;
    SourceRect src;
    float width, height;
    kle::Vec2 origin;
    // An omitted colour means white at full alpha.
    uint32_t color = kWhite;
    float x = 0.0f, y = 0.0f;
    float angle = 0.0f;
    // Records from a SpriteWorld whose depth was never set are expected to hold 0.5. The test that
    // sets a depth checks the field directly instead.
    float depth = 0.5f;
};

// Builds a DrawRecord from a Want and dumps it to text, so a mismatch prints every field rather
// than failing on an opaque struct compare. Fields Want lacks, such as flags, pass_id and extra,
// keep DrawRecord's own defaults.
std::string rec(const Want& w) {
    DrawRecord r;
    r.texture = w.texture;
    r.src = w.src;
    r.width = w.width;
    r.height = w.height;
    r.origin = w.origin;
    r.color = w.color;
    r.x = w.x;
    r.y = w.y;
    r.angle = w.angle;
    r.depth = w.depth;
    return world::dump_draw_record(r);
}

// Short form for a texture id made of an asset id and a frame number. Several cases queue frames
// other than 0.
kla::TextureId tex(kla::AssetId id, uint32_t frame) { return kla::TextureId{id, frame}; }

// What a draw builtin reports when it runs through step() rather than draw(), that is, outside a
// draw event.
const std::string kNoDrawState =
    "error: runtime error: `DrawState` was not available -- it is only available in draw events";
// Reported when an asset id does not name a sprite, and also when a requested frame does not exist
// (see sprite_get_uvs below).
const std::string kNoSprite = "error: runtime error: invalid asset id, required Animation";

// A script that makes an object with a sprite-carrying instance `i` at (5, 6), scaled (2, 3),
// rotated 90°, tinted, then runs `body` as that instance.
std::string as_instance(const std::string& body) {
    // image_blend 255 with image_alpha 0.5 is expected to give the colour 0x800000FF in the
    // records. image_index 6 on the four-frame spr_box is stored as frame 2.
    return "var o = test_object(\"obj\", undefined, {});\n"
           "var i = test_create(o, 5, 6);\n"
           "i.sprite_index = spr_box; i.image_xscale = 2; i.image_yscale = 3; i.image_angle = 90;\n"
           "i.image_blend = 255; i.image_alpha = 0.5; i.image_index = 6;\n"
           "with (i) { " + body + " }\n";
}

// ---- Sprite draws ----------------------------------------------------------------------------

TEST(DrawingSprites, EachDrawQueuesItsRecord) {
    // One script and the single record it must queue.
    struct Case {
        const char* script;
        Want want;
    };
    // spr_box: 32 × 16, origin (16, 16) from the top-left, so the default anchor is (−0.5, −1).
    const Case cases[] = {
        {"draw_sprite_ext(spr_box, 1, 10, 20, 2, 0.5, 0, c_white, 1);",
         {tex(kBox, 1), {0, 0, 32, 16}, 64, 8, {-0.5f, -1.0f}, kWhite, 10, 20}},
        // Subimage equal to the frame count draws frame 0; 2.9 draws frame 2.
        {"draw_sprite_ext(spr_box, 4, 0, 0, 1, 1, 0, c_white, 1);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}}},
        {"draw_sprite_ext(spr_box, 2.9, 0, 0, 1, 1, 0, c_white, 1);",
         {tex(kBox, 2), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}}},
        // Rotation in single precision; bit 24 of the colour ignored; alpha clamped.
        {"draw_sprite_ext(spr_box, 0, 0, 0, 1, 1, 90, 16777216 + 255, 2.0);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}, 0xFF0000FFu, 0, 0, 1.5707964f}},
        {"draw_sprite_ext(spr_box, 0, 0, 0, 1, 1, 0, make_color_rgb(1, 2, 3), -1);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}, 0x00030201u}},
        {"draw_sprite_ext(spr_box, 0, 0, 0, 1, 1, 0, c_white, 0.5);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}, 0x7FFFFFFFu}},
        // Anchors: [0, 0] puts the top-left corner on the position; undefined is no anchor.
        {"draw_sprite_ext(spr_box, 0, 3, 4, 1, 1, 0, c_white, 1, [0, 0]);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {0, 0}, kWhite, 3, 4}},
        {"draw_sprite_ext(spr_box, 0, 3, 4, 1, 1, 0, c_white, 1, [-0.5, -0.5]);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -0.5f}, kWhite, 3, 4}},
        {"draw_sprite_ext(spr_box, 0, 3, 4, 1, 1, 0, c_white, 1, undefined);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {-0.5f, -1.0f}, kWhite, 3, 4}},
        // A part: rows counted from the frame's bottom, unscaled, anchored at its corner.
        {"draw_sprite_part(spr_box, 0, 0, 0, 32, 16, 7, 8);",
         {tex(kBox, 0), {0, 0, 32, 16}, 32, 16, {0, 0}, kWhite, 7, 8}},
        {"draw_sprite_part(spr_box, 1, 4, 0, 8, 16, 7, 8);", {tex(kBox, 1), {4, 0, 12, 16}, 8, 16, {0, 0}, kWhite, 7, 8}},
        {"draw_sprite_part(spr_box, 0, 0, 2, 32, 4, 7, 8, c_red, 1);",
         {tex(kBox, 0), {0, 10, 32, 14}, 32, 4, {0, 0}, 0xFF0000FFu, 7, 8}},
        // Stretched: the size replaces scale × frame; the origin scales with it.
        {"draw_sprite_stretched_ext(spr_box, 0, 1, 2, 64, 8, c_white, 1);",
         {tex(kBox, 0), {0, 0, 32, 16}, 64, 8, {-0.5f, -1.0f}, kWhite, 1, 2}},
        {"draw_sprite_stretched_ext(spr_box, 0, 1, 2, 64, 8, c_white, 1, [0, 0]);",
         {tex(kBox, 0), {0, 0, 32, 16}, 64, 8, {0, 0}, kWhite, 1, 2}},
    };
    // A fresh SpriteWorld for each case, so the records of one case never leak into the next.
    // draw() returns an empty string when the script raised no error.
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.draw(c.script), "") << c.script;
        EXPECT_EQ(s.records(), Records{rec(c.want)}) << c.script;
    }
}

TEST(DrawingSprites, TheCallingInstanceGivesScaleAndColourOrItsWholeSprite) {
    // spr_narrow is 15 × 8 with x offset 7 and y offset 0. The instance's scale (2, 3) therefore
    // gives 30 × 24, and the anchor is (−7/15, −0).
    SpriteWorld s;
    // draw_sprite: the given position and subimage, the instance's scale and colour, no angle.
    EXPECT_EQ(s.draw(as_instance("draw_sprite(spr_narrow, 3, 1, 2); draw_self(1, 2, 3);")), "");
    // draw_self ignores its arguments (1, 2, 3): the record takes the instance's position (5, 6).
    // Its size is 32 × 2 by 16 × 3, and its angle is 90° in radians with the sign flipped.
    EXPECT_EQ(s.records(),
              (Records{rec({tex(kNarrow, 0), {0, 0, 15, 8}, 30, 24, {-7.0f / 15.0f, -0.0f}, 0x800000FFu, 1, 2}),
                       // draw_self: everything the instance's own (its frame as stored: image index 6
                       // of 4 frames is kept as 2; a script angle turns counter-clockwise).
                       rec({tex(kBox, 2), {0, 0, 32, 16}, 64, 48, {-0.5f, -1.0f}, 0x800000FFu, 5, 6, -1.5707964f})}));
}

TEST(DrawingSprites, RecordsTakeTheDrawDepthAndExtraValues) {
    SpriteWorld s;
    // Depth and extra values are set on the draw state before the script runs. Every record queued
    // afterwards is expected to carry them.
    s.draw_state->set_current_depth(-100);
    s.draw_state->set_extra(7, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(s.draw("draw_sprite_ext(spr_box, 0, 0, 0, 1, 1, 0, c_white, 1); draw_tile(ts_tiles, 0, 0, 0, 0);"), "");
    // One record from the sprite draw and one from the tile draw. Both kinds of draw are covered
    // by the loop below.
    ASSERT_EQ(s.draw_state->records().size(), 2u);
    for (const DrawRecord& r : s.draw_state->records()) {
        // The depth is stored through map_depth, not as the raw −100 the state was given.
        EXPECT_EQ(r.depth, world::map_depth(-100));
        // Want has no pass_id or extra field, so these are read from the records themselves.
        EXPECT_EQ(r.pass_id, 7);
        EXPECT_EQ(r.extra, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    }
}

TEST(DrawingSprites, ConversionErrorsNameTheArgument) {
    struct Case {
        const char* script;
        const char* error;
    };
    // The parameter named in a message is not always the one missing. With both scales absent the
    // x-coordinate wording is used, and a missing angle reports a bare f64 with no name.
    const Case cases[] = {
        {"draw_sprite_ext(spr_box, -1, 0, 0, 1, 1, 0, c_white, 1);", "expected u32, found integer out of range"},
        {"draw_sprite_ext(\"a\", 0, 0, 0, 1, 1, 0, c_white, 1);", "expected i64, found string"},
        {"draw_sprite_ext(spr_box, 0);", "expected an f32 argument for an x-coordinate, found no parameter"},
        {"draw_sprite_ext(spr_box, 0, 1);", "expected an f32 argument for a y-coordinate, found no parameter"},
        {"draw_sprite_ext(spr_box, 0, 1, 2);", "expected an f32 argument for an x-coordinate, found no parameter"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1);", "expected f64, found undefined"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0);",
         "expected an i32 argument for the rgb colors, found no parameter"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0, c_white);",
         "expected an f64 argument for a image_alpha, found no parameter"},
        {"draw_sprite_ext(spr_box, 0, 1, \"x\", 1, 1, 0, c_white, 1);", "expected f32, found string"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0, c_white, 1, [1]);",
         "expected array of length 2, found array of length 1"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0, c_white, 1, \"a\");", "expected sequence, found string"},
        {"draw_sprite_ext(spr_box, 0, 1, 2, 1, 1, 0, c_white, 1, [1, \"b\"]);", "expected f32, found string"},
        {"draw_sprite_part(spr_box, 0, 0, 0, 1, 1, 0, 0, c_white);",
         "expected an f64 argument for a image_alpha, found no parameter"},
        {"draw_sprite_part(spr_box, 0, 0, 0, 1, 1, 0, 0, undefined, 1);", "expected i64, found undefined"},
        {"draw_sprite_part(spr_box, 0, -1, 0, 1, 1, 0, 0);", "expected u32, found integer out of range"},
        {"draw_sprite_part(spr_box, 0, 0);", "expected a u32 argument for a y-coordinate, found no parameter"},
        {"draw_sprite_stretched_ext(spr_box, 0, 0, 0, 5);",
         "expected an f32 argument for a y-coordinate, found no parameter"},
        {"draw_to_screen(5);", "expected callback or closure, found integer"},
        {"draw_to_screen();", "expected callback or closure, found undefined"},
        {"draw_tile(ts_tiles, 0, 0, 0);", "expected an f32 argument for a y-coordinate, found no parameter"},
        {"draw_tilemap(0, 1, 2, c_red);", "expected an f64 argument for a image_alpha, found no parameter"},
    };
    // Every failure must also leave the queue empty. A conversion fails before anything is drawn,
    // even when the earlier arguments were valid.
    for (const Case& c : cases) {
        SpriteWorld s;
        // Each expected text gets the common type-error prefix and the trailing newline the runner
        // appends.
        EXPECT_EQ(s.draw(c.script), std::string("error: runtime error: type error, ") + c.error + "\n") << c.script;
        EXPECT_TRUE(s.records().empty()) << c.script;
    }
}

// Each case names the first check that fails, which pins down the order: argument conversion, then
// self, then the sprite lookup, then the draw state.
TEST(DrawingSprites, ChecksRunConversionThenSelfThenSpriteThenDrawState) {
    struct Case {
        const char* script;
        // true runs the script in a draw event, false runs it as a plain step with no draw state.
        bool in_draw;
        std::string error;  // empty: succeeds and draws nothing
    };
    // The invalid sprite 12345 outside a draw event still gives kNoSprite, so the sprite is looked
    // up before the draw state is checked. A valid sprite there gets as far as kNoDrawState.
    const Case cases[] = {
        // A bad sprite is reported also outside draw events.
        {"draw_sprite_ext(12345, 0, 0, 0, 1, 1, 0, c_white, 1);", false, kNoSprite},
        {"draw_sprite_part(12345, 0, 0, 0, 1, 1, 0, 0);", false, kNoSprite},
        {"draw_sprite_stretched_ext(12345, 0, 0, 0, 1, 1, c_white, 1);", false, kNoSprite},
        {"draw_sprite_ext(spr_box, 0, 0, 0, 1, 1, 0, c_white, 1);", false, kNoDrawState},
        // Without an instance: `self` is checked before the sprite.
        {"draw_sprite(12345, 0, 0, 0);", true, "error: runtime error: type error, expected UserData, found object"},
        {"draw_self();", true, "error: runtime error: type error, expected UserData, found object"},
        // The builtin called with `this` bound: an object's handle, an integer.
        {"test_call_as(test_object(\"o\", undefined, {}), draw_self);", true,
         "error: runtime error: UserData type mismatch"},
        {"test_call_as(5, draw_self);", true, "error: runtime error: type error, expected UserData, found integer"},
        {"with ({}) draw_self();", true, "error: runtime error: type error, expected UserData, found object"},
        // A conversion comes before `self`.
        {"draw_sprite(spr_box, -1, 0, 0);", true, "error: runtime error: type error, expected u32, found integer out of range"},
    };
    for (const Case& c : cases) {
        SpriteWorld s;
        // step() has no draw state, so it shows which checks come before the draw-state check.
        const std::string got = c.in_draw ? s.draw(c.script) : s.step(c.script);
        EXPECT_EQ(got, c.error.empty() ? "" : c.error + "\n") << c.script;
        EXPECT_TRUE(s.records().empty()) << c.script;
    }
    // With a real instance as self, outside a draw event: a bad sprite is reported first, and a
    // good one fails only on the missing draw state.
    SpriteWorld s;
    EXPECT_EQ(s.step(as_instance("draw_sprite(12345, 0, 0, 0);")), kNoSprite + "\n");
    EXPECT_EQ(s.step(as_instance("draw_sprite(spr_box, 0, 0, 0);")), kNoDrawState + "\n");
    // draw_self uses the instance's own sprite, so it too reaches the draw-state check.
    EXPECT_EQ(s.step(as_instance("draw_self(); ")), kNoDrawState + "\n");
}

TEST(DrawingSprites, DrawSelfWithoutASpriteSucceedsEverywhere) {
    SpriteWorld s;
    // The instance has no sprite_index set.
    const std::string script = "with (test_create(test_object(\"bare\", undefined, {}), 1, 1)) draw_self(1, 2, 3);";
    // Succeeding in step() as well means draw_self returns before it asks for the draw state when
    // there is no sprite.
    EXPECT_EQ(s.step(script), "");
    EXPECT_EQ(s.draw(script), "");
    EXPECT_TRUE(s.records().empty());
}

// A handle kept past its instance's removal: the id is stale in the instance map.
TEST(DrawingSprites, ACollectedSelfIsInstanceIsDeadNotAStop) {
    // A fresh world with spr_box and the other test assets.
    SpriteWorld s;
    // The global keeps the handle after test_destroy. collect_destroyed then drops the instance,
    // so the handle's id no longer resolves.
    EXPECT_EQ(s.step("globalvar kept; kept = test_create(test_object(\"o\", undefined, {}), 0, 0);"
                     "kept.sprite_index = spr_box; test_destroy(kept);"),
              "");
    s.world().collect_destroyed();
    // A dead self gives an ordinary runtime error and the script stops there. Nothing is queued.
    EXPECT_EQ(s.draw("with (kept) draw_sprite(spr_box, 0, 0, 0);"), "error: runtime error: instance is dead\n");
    EXPECT_EQ(s.draw("with (kept) draw_self();"), "error: runtime error: instance is dead\n");
    // The sprite is looked up first.
    EXPECT_EQ(s.draw("with (kept) draw_sprite(12345, 0, 0, 0);"), kNoSprite + "\n");
    EXPECT_TRUE(s.records().empty());
}

// spr_empty has no frames. Subimage 3 cannot be reduced to a frame, so the draw is skipped
// instead.
TEST(DrawingSprites, ASpriteWithoutFramesDrawsNothing) {
    SpriteWorld s;
    // Every sprite draw form, including draw_self with spr_empty as the instance's sprite, must
    // return no error.
    EXPECT_EQ(s.draw("draw_sprite_ext(spr_empty, 3, 0, 0, 1, 1, 0, c_white, 1);"
                     "draw_sprite_part(spr_empty, 0, 0, 0, 4, 4, 0, 0);"
                     "draw_sprite_stretched_ext(spr_empty, 0, 0, 0, 4, 4, c_white, 1);" +
                     as_instance("draw_sprite(spr_empty, 0, 0, 0); sprite_index = spr_empty; draw_self();")),
              "");
    EXPECT_TRUE(s.records().empty());
    // Outside a draw event the same call still fails on the draw state, so that check runs before
    // the empty-frame check.
    EXPECT_EQ(s.step("draw_sprite_ext(spr_empty, 0, 0, 0, 1, 1, 0, c_white, 1);"), kNoDrawState + "\n");
}

// Rows are counted from the frame's bottom. For spr_box (height 16), top 2 and height 4 map to
// source rows 16−2−4 = 10 to 16−2 = 14.
TEST(DrawingSprites, APartIsClampedToItsFrame) {
    struct Case {
        const char* script;
        Records want;
    };
    // First case: left 24 leaves 8 columns (24 to 32), and top 12 leaves 4 rows, so the source
    // rows are 16−12−4 = 0 to 4. The output is 8 × 4 at (7, 8).
    const Case cases[] = {
        // Wider than the frame: only the inside is drawn, where it would lie.
        {"draw_sprite_part(spr_box, 0, 24, 12, 100, 100, 7, 8);",
         {rec({tex(kBox, 0), {24, 0, 32, 4}, 8, 4, {0, 0}, kWhite, 7, 8})}},
        // A width of 2^32 − 1 does not wrap round into the frame.
        {"draw_sprite_part(spr_box, 0, 16, 0, 4294967295, 16, 7, 8);",
         {rec({tex(kBox, 0), {16, 0, 32, 16}, 16, 16, {0, 0}, kWhite, 7, 8})}},
        {"draw_sprite_part(spr_box, 0, 0, 8, 8, 4294967295, 7, 8);",
         {rec({tex(kBox, 0), {0, 0, 8, 8}, 8, 8, {0, 0}, kWhite, 7, 8})}},
        // Wholly outside: nothing.
        {"draw_sprite_part(spr_box, 0, 32, 0, 4, 4, 7, 8);", {}},
        {"draw_sprite_part(spr_box, 0, 0, 16, 4, 4, 7, 8);", {}},
        {"draw_sprite_part(spr_box, 0, 4294967295, 4294967295, 2, 2, 7, 8);", {}},
    };
    // An empty expected list means the call must still succeed but queue nothing.
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.draw(c.script), "") << c.script;
        EXPECT_EQ(s.records(), c.want) << c.script;
    }
}

TEST(DrawingSprites, DrawToScreenKeepsTheLastCallable) {
    SpriteWorld s;
    // Two registrations in one step. Only the second is expected to stay in the slot.
    EXPECT_EQ(s.step("draw_to_screen(function() { log(\"first\"); });"
                     "draw_to_screen(function() { log(\"second\"); });"),
              "");
    // The slot holds a callable after the script ends, not just during the call.
    ASSERT_FALSE(s.scripts->callbacks.draw_to_screen.empty());
    // Runs the interpreter's collection before the next registration, while the slot still holds
    // the closure.
    s.scripts->host.interpreter().collect_step();
    EXPECT_EQ(s.step("draw_to_screen(make_color_rgb);"), "");
    // A builtin such as make_color_rgb is stored as the Callback kind, not as a closure.
    EXPECT_EQ(s.scripts->callbacks.draw_to_screen.kind(), world::CallableSlot::Kind::Callback);
}

// ---- Tiles -----------------------------------------------------------------------------------

TEST(DrawingTiles, DrawTileQueuesTheTilesRectangle) {
    // Each case gives a script, the expected error text (empty on success) and the records it must
    // queue.
    struct Case {
        const char* script;
        std::string error;
        Records want;
    };
    // ts_tiles uses 16-pixel tiles in 4 columns and 2 rows, so tile n is at column n % 4 and row n
    // / 4. Tile 7 is (3, 1), giving source (48, 16)–(64, 32), and 8 is off the sheet.
    const Case cases[] = {
        // 4 tiles per row, 2 rows; tile 5 is row 1, column 1.
        {"draw_tile(ts_tiles, 5, 0, 10, 20);", "", {rec({tex(kTiles, 0), {16, 16, 32, 32}, 16, 16, {0, 0}, kWhite, 10, 20})}},
        {"draw_tile(ts_tiles, 0, 0, 0, 0);", "", {rec({tex(kTiles, 0), {0, 0, 16, 16}, 16, 16, {0, 0}})}},
        {"draw_tile(ts_tiles, 7, 0, 0, 0);", "", {rec({tex(kTiles, 0), {48, 16, 64, 32}, 16, 16, {0, 0}})}},
        // The higher bits are ignored; the frame is queued as given, past the image's frames too.
        {"draw_tile(ts_tiles, 65536 + 5, 3, 0, 0);", "", {rec({tex(kTiles, 3), {16, 16, 32, 32}, 16, 16, {0, 0}})}},
        {"draw_tile(ts_tiles, 8, 0, 0, 0);", "error: runtime error: tried to draw a tile index which wasn't on the tilesheet", {}},
        {"draw_tile(12345, 0, 0, 0, 0);", "error: runtime error: invalid asset id, required GmTileset", {}},
        {"draw_tile(spr_box, 0, 0, 0, 0);", "error: runtime error: invalid asset id, required GmTileset", {}},
        // Tileset content that cannot be drawn is refused, not divided by.
        {"draw_tile(ts_orphan, 0, 0, 0, 0);", "error: runtime error: invalid asset id, required Animation", {}},
        {"draw_tile(ts_huge, 0, 0, 0, 0);", "error: runtime error: tried to draw a tile index which wasn't on the tilesheet", {}},
        // No tile: succeeds before anything is looked up.
        {"draw_tile(ts_tiles, 65535, 0, 0, 0); draw_tile(12345, 65535 + 65536, 0, 0, 0);", "", {}},
    };
    // The expected error gets the runner's trailing newline only when it is not empty.
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.draw(c.script), c.error.empty() ? "" : c.error + "\n") << c.script;
        EXPECT_EQ(s.records(), c.want) << c.script;
    }
    // The same calls outside a draw event: the empty tile 65535 still succeeds, and a bad tileset
    // or index is still reported. Only a drawable tile reaches the draw-state error, so that check
    // comes last.
    SpriteWorld s;
    EXPECT_EQ(s.step("draw_tile(12345, 65535, 0, 0, 0);"), "");
    EXPECT_EQ(s.step("draw_tile(12345, 0, 0, 0, 0);"), "error: runtime error: invalid asset id, required GmTileset\n");
    EXPECT_EQ(s.step("draw_tile(ts_tiles, 8, 0, 0, 0);"),
              "error: runtime error: tried to draw a tile index which wasn't on the tilesheet\n");
    EXPECT_EQ(s.step("draw_tile(ts_tiles, 0, 0, 0, 0);"), kNoDrawState + "\n");
}

// A 5 × 3 tilemap of 16-pixel tiles on layer 1 (layer 0 has none; layer 2 is free).
void add_tilemap_layers(world::World& w) {
    // Layer 0 has no tilemap, so draw_tilemap(0, …) must fail on it.
    world::RoomLayer plain;
    plain.name = "plain";
    w.layers.insert(std::move(plain));
    world::RoomLayer tiles;
    tiles.name = "tiles";
    world::Tilemap map;
    // The tileset id and the image id differ: the image supplies the texture and the animation the
    // frames come from.
    map.tileset_id = kTileset;
    map.image_id = kTiles;
    // Assumes the world's assets already hold kTiles as an animation.
    map.image = w.assets.get<kla::AnimationAsset>(kTiles)->payload.animation;
    map.tile_width = map.tile_height = 16;
    map.tileset_columns = 4;
    // Matches ts_tiles' 4 × 2 grid of 16-pixel tiles, so a tile index maps to the same source
    // rectangle as in draw_tile.
    map.tileset_rows = 2;
    map.width = 5;
    map.height = 3;
    // 5 × 3 = 15 cells, all empty except the two set below.
    map.cells.assign(15, world::kEmptyCell);
    // The tile index sits in the upper 16 bits of a cell. The lower bits carry flags.
    map.cells[0] = 5u << 16;            // (0, 0): tile 5
    // Cell 6 is column 1, row 1 of the 5-wide map. Tile 2 is column 2, row 0 of the sheet, so its
    // source is (32, 0)–(48, 16). The 0x100 bit shows up as flags 1 with origin (1, 1).
    map.cells[6] = 2u << 16 | 0x100u;   // (1, 1): tile 2, flipped
    // The layer's own colour. It is used when the script passes no colour, and it must not change
    // after any draw.
    map.colour = 0x80FF00FFu;
    tiles.tilemap = std::move(map);
    w.layers.insert(std::move(tiles));
    world::RoomLayer gone;
    // Inserting and then removing a layer leaves index 2 without a live layer, so draw_tilemap(2,
    // …) is refused.
    w.layers.remove(w.layers.insert(std::move(gone)));
}

TEST(DrawingTiles, DrawTilemapQueuesTheVisibleCellsInTheGivenOrLayerColour) {
    struct Case {
        const char* script;
        std::string error;
        uint32_t color;  // of both records when it succeeds
    };
    // With colour 255 and alpha 0.5 the result is 0x7F0000FF. A layer index of 1.9 is cut to layer
    // 1.
    const Case cases[] = {
        {"draw_tilemap(1, 100, 50);", "", 0x80FF00FFu},
        {"draw_tilemap(1, 100, 50, 255, 0.5);", "", 0x7F0000FFu},
        {"draw_tilemap(1.9, 100, 50);", "", 0x80FF00FFu},
        {"draw_tilemap(0, 100, 50);", "error: runtime error: requested layer does not exist", 0},
        {"draw_tilemap(2, 100, 50);", "error: runtime error: requested layer does not exist", 0},
        {"draw_tilemap(99, 100, 50);", "error: runtime error: requested layer does not exist", 0},
        {"draw_tilemap(-1, 100, 50);", "error: runtime error: requested layer does not exist", 0},
    };
    for (const Case& c : cases) {
        SpriteWorld s;
        add_tilemap_layers(s.world());
        // Opens a frame with a 320 × 180 view at the origin, so the map drawn at (100, 50) lies
        // inside it.
        s.draw_state->begin_frame({320, 180}, {0, 0});
        EXPECT_EQ(s.draw(c.script), c.error.empty() ? "" : c.error + "\n") << c.script;
        if (c.error.empty()) {
            // The plain tile 5 record, then the flipped tile 2 record built by hand. Want has no
            // flags field.
            EXPECT_EQ(s.records(), (Records{rec({tex(kTiles, 0), {16, 16, 32, 32}, 16, 16, {0, 0}, c.color, 100, 50}),
                                            [&] {
                                                DrawRecord r;
                                                r.texture = tex(kTiles, 0);
                                                r.src = {32, 0, 48, 16};
                                                r.width = r.height = 16;
                                                r.origin = {1, 1};
                                                r.color = c.color;
                                                r.flags = 1;
                                                r.x = 100;
                                                r.y = 50;
                                                return world::dump_draw_record(r);
                                            }()}))
                << c.script;
        } else {
            EXPECT_TRUE(s.records().empty()) << c.script;
        }
        // The layer keeps its own colour whatever happened.
        EXPECT_EQ(s.world().layers[1].tilemap->colour, 0x80FF00FFu) << c.script;
    }
}

TEST(DrawingTiles, DrawTilemapOutsideDrawEventsOrOutOfViewQueuesNothing) {
    SpriteWorld s;
    add_tilemap_layers(s.world());
    // Outside a draw event the error comes before any colour is applied, and the layer keeps its
    // colour.
    EXPECT_EQ(s.step("draw_tilemap(1, 0, 0, c_red, 1);"), kNoDrawState + "\n");
    EXPECT_EQ(s.world().layers[1].tilemap->colour, 0x80FF00FFu);
    s.draw_state->begin_frame({320, 180}, {0, 0});
    // The map covers 80 × 48 pixels. At (1000, 1000) it lies past the 320 × 180 view, and at
    // (−500, 0) it ends at x = −420. Neither call is an error, and neither queues a record.
    EXPECT_EQ(s.draw("draw_tilemap(1, 1000, 1000); draw_tilemap(1, -500, 0);"), "");
    EXPECT_TRUE(s.records().empty());
}

// ---- Queries -----------------------------------------------------------------------------------

TEST(DrawingQueries, SizesOriginsAndCounts) {
    struct Case {
        const char* script;
        const char* out;
    };
    // sprite_get_offset returns the negated x and y offsets. A zero offset comes out as −0, and
    // spr_custom's x offset of −3 comes out as 3.
    const Case cases[] = {
        {"print(sprite_get_width(spr_box), sprite_get_height(spr_box), sprite_get_number(spr_box));", "32 16 4\n"},
        {"var o = sprite_get_offset(spr_box); print(sprite_get_xoffset(spr_box), sprite_get_yoffset(spr_box), o[0], o[1]);",
         "16 16 -16 -16\n"},
        {"var o = sprite_get_offset(spr_narrow); print(sprite_get_xoffset(spr_narrow), o[0], o[1]);", "7 -7 -0\n"},
        {"var o = sprite_get_offset(spr_custom); print(sprite_get_xoffset(spr_custom), o[0], o[1]);", "-3 3 -0\n"},
        {"print(typeof(sprite_get_xoffset(spr_box)), typeof(sprite_get_width(spr_box)), array_length(sprite_get_offset(spr_box)));",
         "number int64 2\n"},
        {"print(sprite_get_width());", "error: runtime error: type error, expected i64, found undefined\n"},
        {"print(sprite_get_height(12345));", "error: runtime error: invalid asset id, required Animation\n"},
        {"print(sprite_get_offset(\"spr_box\"));", "error: runtime error: type error, expected i64, found string\n"},
    };
    // step() returns the printed text or the error text, each ending in a newline.
    for (const Case& c : cases) {
        SpriteWorld s;
        EXPECT_EQ(s.step(c.script), c.out) << c.script;
    }
}

TEST(DrawingQueries, InfoListsFrameTimingInTicks) {
    struct Case {
        const char* sprite;
        const char* out;
    };
    // Each entry is start, duration and image index. The start is the running sum of the earlier
    // durations: spr_timed's three 4-tick frames start at 0, 4 and 8.
    const Case cases[] = {
        {"spr_timed", "3: 0 4 0, 4 4 1, 8 4 2, \n"},
        {"spr_listed", "2: 0 2 0, 2 4 1, \n"},
        {"spr_negative", "2: 0 0 0, 0 4 1, \n"},
    };
    for (const Case& c : cases) {
        SpriteWorld s;
        // Builds a script that prints the subimage count followed by one "start duration index, "
        // group per frame_info entry.
        EXPECT_EQ(s.step(std::string("var i = sprite_get_info(") + c.sprite +
                         "); var t = string(i.num_subimages) + \": \";"
                         "for (var k = 0; k < array_length(i.frame_info); k++) {"
                         "  var f = i.frame_info[k];"
                         "  t += string(f.frame) + \" \" + string(f.duration) + \" \" + string(f.image_index) + \", \";"
                         "} print(t);"),
                  c.out)
            << c.sprite;
    }
}

TEST(DrawingQueries, UvsReadTheFramePlacement) {
    SpriteWorld s;
    // A strip of four 32 × 16 frames in one row: frame 2 lies at (64, 0) of 128 × 16.
    const char* print_uvs = "print(u[0], u[1], u[2], u[3]);";
    // u0 = 64/128 = 0.5, v0 = 0, u1 = (64+32)/128 = 0.75, v1 = 16/16 = 1.
    EXPECT_EQ(s.step(std::string("var u = sprite_get_uvs(spr_box, 2);") + print_uvs), "0.5 0 0.75 1\n");
    // Not reduced by the frame count, unlike a draw.
    EXPECT_EQ(s.step("print(sprite_get_uvs(spr_box, 4));"), kNoSprite + "\n");
    // An id that is not a sprite gives the same error as a frame that does not exist.
    EXPECT_EQ(s.step("print(sprite_get_uvs(12345, 0));"), kNoSprite + "\n");
    // A negative subimage fails in conversion, before any sprite lookup.
    EXPECT_EQ(s.step("print(sprite_get_uvs(spr_box, -1));"),
              "error: runtime error: type error, expected u32, found integer out of range\n");
    // An atlas page: a 32 × 32 frame at (64, 0) of 256 × 128.
    s.world().texture_regions[tex(kTimed, 0)] =
        world::AtlasFrame{kla::AtlasRegion{{0, 0, 32, 32}, {64, 0}, {32, 32}}, {256, 128}};
    // u0 = 64/256 = 0.25, v0 = 0, u1 = 96/256 = 0.375, v1 = 32/128 = 0.25.
    EXPECT_EQ(s.step(std::string("var u = sprite_get_uvs(spr_timed, 0);") + print_uvs), "0.25 0 0.375 0.25\n");
}

// ---- Colours -----------------------------------------------------------------------------------

TEST(DrawingColours, RgbAndHsv) {
    struct Case {
        const char* call;
        const char* out;
    };
    // make_color_rgb puts red in the low byte and blue in bits 16–23, so pure blue prints
    // 16711680. Fractions are cut, so 1.9 gives 1. In HSV, hue 330 gives red 255, green 0, blue
    // 128 (8388863). Hues of −30 and 400 give the same red as 0. Saturation 5 with value 7 gives
    // the same cyan as 1 and 1.
    const Case cases[] = {
        {"make_color_rgb(255, 0, 0)", "255"},
        {"make_color_rgb(0, 0, 255)", "16711680"},
        {"make_color_rgb(1.9, 0, 0)", "1"},
        {"make_color_rgb(256, 0, 0)", "error: runtime error: type error, expected u8, found integer out of range"},
        {"make_color_rgb(-1, 0, 0)", "error: runtime error: type error, expected u8, found integer out of range"},
        {"make_color_rgb(0, 0)", "error: runtime error: type error, expected u8, found undefined"},
        {"make_color_hsv(0, 1, 1)", "255"},
        {"make_color_hsv(120, 1, 1)", "65280"},
        {"make_color_hsv(240, 1, 1)", "16711680"},
        {"make_color_hsv(60, 1, 1)", "65535"},
        {"make_color_hsv(300, 1, 1)", "16711935"},
        {"make_color_hsv(330, 1, 1)", "8388863"},
        {"make_color_hsv(360, 1, 1)", "255"},
        {"make_color_hsv(400, 1, 1)", "255"},
        {"make_color_hsv(-30, 1, 1)", "255"},
        {"make_color_hsv(30, 1, 1)", "33023"},
        {"make_color_hsv(0, 0, 0.5)", "8421504"},
        {"make_color_hsv(0, 0, 1)", "16777215"},
        {"make_color_hsv(180, 0.5, 1)", "16777088"},
        {"make_color_hsv(180, 5, 7)", "16776960"},
        {"make_color_hsv(\"a\", 1, 1)", "error: runtime error: type error, expected f32, found string"},
        {"make_color_hsv(0, 1)", "error: runtime error: type error, expected f32, found undefined"},
    };
    for (const Case& c : cases) {
        SpriteWorld s;
        // Each call is printed from a fresh world, and the expected text gets the trailing newline
        // print adds.
        EXPECT_EQ(s.step(std::string("print(") + c.call + ");"), std::string(c.out) + "\n") << c.call;
    }
}

TEST(DrawingColours, NaNChannelsComeOutZero) {
    // The 0xFF00 mask keeps only the green byte: a NaN hue must leave it 0.
    EXPECT_EQ(drawing::make_color_hsv(std::nanf(""), 1, 1) & 0xFF00, 0);
    // A NaN saturation must zero every channel.
    EXPECT_EQ(drawing::make_color_hsv(0, std::nanf(""), 1), 0);
}

}  // namespace
}  // namespace velmora::runner::api::testing
