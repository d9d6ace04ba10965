/*
 * Tests how DrawState turns calls into a recording. State changes and clear, blit and group
 * commands cut the draw records into SegmentCommand ranges, each carrying the GPU state in effect.
 * Sprite and surface pushes become DrawRecords whose size, origin, source rectangle and tiling are
 * worked out from the transform, options and animation. Uniforms are compared by kind, payload and
 * texture page to decide whether a segment must end, and begin_frame resets everything. The
 * fixture reads results back through commands(), records() and a compact shape() string; a last
 * test compares a scripted frame with a golden text dump.
 */
#include "velmora/world/draw_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "velmora/world/draw_state_dump.hpp"
#include "velmora/world/testing/fake_textures.hpp"

namespace velmora::world {
namespace {

using kiln::kla::AssetId;
using kiln::kla::TextureId;
using kiln::kle::Vec2;

// Infinity serves as a view position sentinel, and NaN as a value that never compares equal to
// itself.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Four frames laid out in one row, so the sheet is four frame widths wide: 16×16 frames give a
// 64×16 sheet.
std::shared_ptr<const kla::Animation> make_animation(std::uint32_t fw, std::uint32_t fh, kla::Offset offset = {}) {
    auto a = std::make_shared<kla::Animation>();
    a->frame_size = {fw, fh};
    a->frame_len = 4;
    a->dimensions = {fw * 4, fh};
    a->columns = 4;
    a->offset = offset;
    return a;
}

// An opaque white tint with a default animation state. The frame number becomes the record's
// texture frame: id 0xabc with frame 2 yields TextureId{0xabc, 2}.
kle::SpriteComponent sprite(std::shared_ptr<const kla::Animation> animation, std::uint64_t id = 0x1f3a,
                            std::uint32_t frame = 0) {
    kle::SpriteComponent s{std::move(animation), static_cast<AssetId>(id), kla::Color{255, 255, 255, 255}, {}};
    s.state.frame = frame;
    return s;
}

// textures is declared before ds, so it is already built when ds is constructed with a reference
// to it.
class DrawStateTest : public ::testing::Test {
protected:
    testing::FakeTextures textures;
    DrawState ds{Vec2{640, 360}, textures};
    std::shared_ptr<const kla::Animation> anim = make_animation(16, 16);

    // Tests call SetUp again inside their loops, because begin_frame empties the records and
    // commands and restores every default.
    void SetUp() override { ds.begin_frame(Vec2{640, 360}, Vec2{0, 0}); }
    // One record per call, with a default transform and no options.
    void draw() { ds.push_sprite(kle::SpriteTransform{}, sprite(anim), {}); }

    // The commands as kind letters: S segment with its range, C clear, B blit, G group.
    std::string shape() const {
        std::string s;
        // A space goes only between commands. Any variant alternative not matched above prints as
        // G, which in these tests is always a group command.
        for (const DrawCommand& c : ds.commands()) {
            if (!s.empty()) s += ' ';
            if (const auto* seg = std::get_if<SegmentCommand>(&c))
                s += "S" + std::to_string(seg->start) + "-" + std::to_string(seg->end);
            else if (std::holds_alternative<ClearCommand>(c)) s += 'C';
            else if (std::holds_alternative<BlitCommand>(c)) s += 'B';
            else s += 'G';
        }
        return s;
    }
};

// Each state change, made between two draws, with the value it had (no change) and with
// another value; a change made and undone before the next draw.
struct StateCase {
    const char* name;
    // same applies the value begin_frame already set, other a different one, and back restores the
    // default.
    std::function<void(DrawState&)> same;
    std::function<void(DrawState&)> other;
    std::function<void(DrawState&)> back;
};

// Three phases per case. First, repeating the current value leaves shape() empty, because nothing
// closed a segment. Second, a real change between draws yields two segments. Third, a change
// undone before the next draw still splits at the explicit close but records no empty segment, and
// the second segment's state dumps like the first.
TEST_F(DrawStateTest, StateChangesCloseSegmentsOnlyWhenTheyChangeSomething) {
    const std::vector<StateCase> cases = {
        {"target", [](DrawState& d) { d.set_target(RenderTarget::Staging); },
         [](DrawState& d) { d.set_target(RenderTarget::Rotation); },
         [](DrawState& d) { d.set_target(RenderTarget::Staging); }},
        {"view size", [](DrawState& d) { d.set_view_size({640, 360}); },
         [](DrawState& d) { d.set_view_size({320, 180}); }, [](DrawState& d) { d.set_view_size({640, 360}); }},
        {"view pos", [](DrawState& d) { d.set_view_pos({0, -0.0f}); }, [](DrawState& d) { d.set_view_pos({1, 0}); },
         [](DrawState& d) { d.set_view_pos({0, 0}); }},
        {"scissor", [](DrawState& d) { d.set_scissor(std::nullopt); },
         [](DrawState& d) { d.set_scissor(ScissorRect{0, 0, 10, 10}); },
         [](DrawState& d) { d.set_scissor(std::nullopt); }},
        {"blend", [](DrawState& d) { d.set_blend(BlendState{770, 771, std::nullopt}); },
         [](DrawState& d) { d.set_blend(BlendState{770, 771, BlendFactors{1, 0}}); },
         [](DrawState& d) { d.set_blend(BlendState{}); }},
        {"blend off", [](DrawState& d) { d.set_blend(BlendState{}); }, [](DrawState& d) { d.set_blend(std::nullopt); },
         [](DrawState& d) { d.set_blend(BlendState{}); }},
        {"depth", [](DrawState& d) { d.set_depth_test(DepthState{519, true}); },
         [](DrawState& d) { d.set_depth_test(DepthState{513, true}); },
         [](DrawState& d) { d.set_depth_test(DepthState{}); }},
        {"depth write", [](DrawState& d) { d.set_depth_test(DepthState{}); },
         [](DrawState& d) { d.set_depth_test(DepthState{519, false}); },
         [](DrawState& d) { d.set_depth_test(DepthState{}); }},
        {"stencil off", [](DrawState& d) { d.disable_stencil(); },
         [](DrawState& d) { d.set_stencil_test(514, 1, 1); }, [](DrawState& d) { d.disable_stencil(); }},
        {"srgb", [](DrawState& d) { d.set_srgb_blending(true); }, [](DrawState& d) { d.set_srgb_blending(false); },
         [](DrawState& d) { d.set_srgb_blending(true); }},
        {"colour mask", [](DrawState& d) { d.set_color_write(0x0F); }, [](DrawState& d) { d.set_color_write(0x01); },
         [](DrawState& d) { d.set_color_write(0x0F); }},
        {"shader", [](DrawState& d) { d.set_shader(0); }, [](DrawState& d) { d.set_shader(2); },
         [](DrawState& d) { d.set_shader(0); }},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a fresh frame, so one case's leftovers cannot change another's
        // shape.
        SetUp();
        draw();
        c.same(ds);
        c.same(ds);
        draw();
        EXPECT_EQ(shape(), "") << "the same value twice keeps both draws in one segment";

        SetUp();
        draw();
        c.other(ds);
        draw();
        // Without this close the second draw would stay in the open segment and never show as a
        // command.
        ds.close_segment();
        EXPECT_EQ(shape(), "S0-1 S1-2");

        SetUp();
        draw();
        ds.close_segment();
        c.other(ds);
        c.back(ds);
        draw();
        ds.close_segment();
        EXPECT_EQ(shape(), "S0-1 S1-2") << "a change undone before drawing records no empty segment";
        const auto& last = std::get<SegmentCommand>(ds.commands().back()).state;
        const auto& first = std::get<SegmentCommand>(ds.commands().front()).state;
        // Compared through dump_gpu_state, so every field the dump prints must match after the
        // undo, not only the one that was changed.
        EXPECT_EQ(dump_gpu_state(ds, last), dump_gpu_state(ds, first)) << "the restored state draws";
    }
}

TEST_F(DrawStateTest, StencilDefaults) {
    // Operations while the test is off: comparison always, every mask bit, reference 0.
    ds.set_stencil_operation(StencilOps{7681, 7682, 0});
    EXPECT_EQ(ds.state().stencil, (StencilState{519, 0xFFFFFFFF, 0, StencilOps{7681, 7682, 0}}));
    // The test keeps the operations set before.
    ds.set_stencil_test(514, 0xFF, 3);
    EXPECT_EQ(ds.state().stencil, (StencilState{514, 0xFF, 3, StencilOps{7681, 7682, 0}}));
    ds.disable_stencil();
    EXPECT_EQ(ds.state().stencil, std::nullopt);
    // The test while off: Keep for all three operations.
    ds.set_stencil_test(517, 0xFFFFFFFF, 255);
    EXPECT_EQ(ds.state().stencil, (StencilState{517, 0xFFFFFFFF, 255, StencilOps{7680, 7680, 7680}}));
    // The operations keep the comparison.
    ds.set_stencil_operation(StencilOps{0, 0, 0});
    EXPECT_EQ(ds.state().stencil, (StencilState{517, 0xFFFFFFFF, 255, StencilOps{0, 0, 0}}));
    // A new frame turns the test off; nothing of it shows again.
    ds.begin_frame({640, 360}, {0, 0});
    EXPECT_EQ(ds.state().stencil, std::nullopt);
    ds.set_stencil_test(512, 1, 0);
    // Enabling from off after a new frame takes default-constructed operations. This only holds if
    // StencilOps{} has the three values seen when the test was enabled from off above.
    EXPECT_EQ(ds.state().stencil->ops, StencilOps{});
}

// Each stencil call ends the open segment when it holds draws, even if the value is unchanged. The
// second disable_stencil, with no draw since the first, adds nothing, so five draws give exactly
// five one-record segments.
TEST_F(DrawStateTest, StencilTestAndOperationAlwaysCloseTheSegment) {
    draw();
    ds.set_stencil_test(519, 0xFFFFFFFF, 0);
    draw();
    ds.set_stencil_test(519, 0xFFFFFFFF, 0);
    draw();
    ds.set_stencil_operation(ds.state().stencil->ops);
    draw();
    ds.disable_stencil();
    ds.disable_stencil();
    draw();
    ds.close_segment();
    EXPECT_EQ(shape(), "S0-1 S1-2 S2-3 S3-4 S4-5");
}

// NaN never equals itself, so setting the same NaN size or position again still counts as a
// change; both axes are tried.
TEST_F(DrawStateTest, NaNInTheViewAlwaysClosesTheSegment) {
    for (int axis = 0; axis < 2; ++axis) {
        SetUp();
        const Vec2 v = axis == 0 ? Vec2{kNaN, 1} : Vec2{1, kNaN};
        draw();
        ds.set_view_size(v);
        draw();
        ds.set_view_size(v);
        draw();
        ds.set_view_pos(v);
        draw();
        ds.set_view_pos(v);
        draw();
        ds.close_segment();
        EXPECT_EQ(shape(), "S0-1 S1-2 S2-3 S3-4 S4-5");
    }
}

// Unlike a state change, every clear, blit or group first records the open segment, even an empty
// one. Trace: each clear gives S0-0 then C; the draw, then the blit gives S0-1 B; each group then
// gives S1-1 G.
TEST_F(DrawStateTest, CommandsAlwaysRecordTheOpenSegment) {
    ds.clear_color({1, 2, 3, 4});
    ds.clear_depth(1.0f);
    EXPECT_EQ(shape(), "S0-0 C S0-0 C") << "two clears: segment, clear, empty segment, clear";
    draw();
    ds.blit(RenderTarget::WindowFramebuffer, RenderTarget::Rotation);
    ds.snapshot_gpu_group("lights");
    ds.snapshot_gpu_group(std::nullopt);
    ds.snapshot_gpu_group(std::nullopt);  // a pop without a push is recorded like any other
    EXPECT_EQ(shape(), "S0-0 C S0-0 C S0-1 B S1-1 G S1-1 G S1-1 G");

    const auto& clear = std::get<ClearCommand>(ds.commands()[1]);
    // Colour components pack with the first in the lowest byte: {1, 2, 3, 4} becomes 0x04030201. A
    // colour clear carries no depth.
    EXPECT_EQ(clear.color, 0x04030201u);
    EXPECT_EQ(clear.depth, std::nullopt);
    EXPECT_EQ(std::get<ClearCommand>(ds.commands()[3]).depth, 1.0f);
    // Indices 7 and 9 are the first two G entries in the shape above. A label gives back its text,
    // and the nullopt pop gives nullopt.
    EXPECT_EQ(ds.group_label(std::get<GroupCommand>(ds.commands()[7])), "lights");
    EXPECT_EQ(ds.group_label(std::get<GroupCommand>(ds.commands()[9])), std::nullopt);
}

// The segment written before the clear holds the scissor and colour mask, and the clear itself
// takes the target and stencil value in effect.
TEST_F(DrawStateTest, ACommandCarriesTheStateInEffect) {
    ds.set_scissor(ScissorRect{1, 2, 3, 4});
    ds.set_color_write(0x08);
    ds.set_target(RenderTarget::Date);
    ds.clear_stencil(7);
    const auto& segment = std::get<SegmentCommand>(ds.commands()[0]);
    EXPECT_EQ(segment.state.scissor, (ScissorRect{1, 2, 3, 4}));
    EXPECT_EQ(segment.state.color_mask, 0x08);
    EXPECT_EQ(std::get<ClearCommand>(ds.commands()[1]).target, RenderTarget::Date);
    EXPECT_EQ(std::get<ClearCommand>(ds.commands()[1]).stencil, 7);
}

// A draw after the last close has a record but no segment command; segment_start and segment_end
// still bound it as the open range 1 to 2.
TEST_F(DrawStateTest, DrawsAfterTheLastCloseAreNotInAnySegment) {
    draw();
    ds.close_segment();
    draw();  // after the frame's last close, as a frame_finish draw is
    EXPECT_EQ(shape(), "S0-1");
    EXPECT_EQ(ds.records().size(), 2u);
    EXPECT_EQ(ds.segment_start(), 1u);
    EXPECT_EQ(ds.segment_end(), 2u);
    // A later state change in the same frame would still record them.
    ds.set_target(RenderTarget::Rotation);
    EXPECT_EQ(shape(), "S0-1 S1-2");
}

// Nearly every setting is moved off its default, and a draw and a group are recorded, before
// begin_frame runs.
TEST_F(DrawStateTest, EveryFrameStartsOver) {
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.set_shader(3);
    ds.bind_sprite_texture("u_Levels", UniformVec3{1, 2, 3});
    ds.set_extra(7, {1, 2, 3});
    ds.set_current_depth(-5);
    ds.set_text_halign({kla::HorizontalOffset::Kind::Right, 0});
    ds.set_text_valign({kla::VerticalOffset::Kind::Bottom, 0});
    ds.set_scissor(ScissorRect{1, 1, 1, 1});
    ds.set_blend(std::nullopt);
    ds.set_depth_test(std::nullopt);
    ds.set_srgb_blending(false);
    ds.set_color_write(0);
    draw();
    ds.snapshot_gpu_group("x");
    // The new size and even the infinite position are taken as given; every other setting returns
    // to its default.
    ds.begin_frame({100, 50}, {-kInf, -kInf});

    EXPECT_TRUE(ds.records().empty());
    EXPECT_TRUE(ds.commands().empty());
    EXPECT_EQ(ds.segment_start(), 0u);
    const GpuState& s = ds.state();
    EXPECT_EQ(s.target, RenderTarget::Staging);
    EXPECT_TRUE(s.uniforms.empty());
    EXPECT_EQ(s.scissor, std::nullopt);
    EXPECT_EQ(s.depth, (DepthState{519, true}));
    EXPECT_EQ(s.stencil, std::nullopt);
    EXPECT_EQ(s.blend, (BlendState{770, 771, std::nullopt}));
    EXPECT_TRUE(s.srgb_blending);
    EXPECT_EQ(s.color_mask, 0x0F);
    EXPECT_EQ(s.view_size, (Vec2{100, 50}));
    EXPECT_EQ(s.view_pos, (Vec2{-kInf, -kInf}));
    EXPECT_EQ(s.shader, 0u);
    EXPECT_EQ(ds.pass_id(), 0);
    EXPECT_EQ(ds.extra(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(ds.current_depth(), 0);
    EXPECT_EQ(ds.text_halign().kind, kla::HorizontalOffset::Kind::Left);
    EXPECT_EQ(ds.text_valign().kind, kla::VerticalOffset::Kind::Top);
}

// Before any begin_frame the view size is the constructor's and the position is the origin.
TEST_F(DrawStateTest, CreationState) {
    testing::FakeTextures t;
    DrawState fresh({1280, 720}, t);
    EXPECT_EQ(fresh.state().view_size, (Vec2{1280, 720}));
    EXPECT_EQ(fresh.state().view_pos, (Vec2{0, 0}));
    EXPECT_EQ(fresh.state().shader, 0u);
    EXPECT_EQ(fresh.default_shader(), 0u);
    EXPECT_EQ(fresh.state().depth, DepthState{});
    EXPECT_TRUE(fresh.records().empty());
}

// --- Sprites

struct SpriteCase {
    // The first four fields are inputs; the rest are the record's expected source rectangle,
    // width, height, origin, x and y.
    const char* name;
    kle::SpriteTransform transform;
    SpriteDrawOptions options;
    kla::Offset offset;
    SourceRect src;
    float width, height;
    Vec2 origin;
    float x, y;
};

TEST_F(DrawStateTest, PushSpriteSizesOriginsSourcesAndTiling) {
    using H = kla::HorizontalOffset::Kind;
    using V = kla::VerticalOffset::Kind;
    // A Middle offset on both axes gives origin −0.5, −0.5. Right and Bottom give −1, −1. A pixel
    // offset floors before dividing: 4.5 → 4 gives −4/16, and −2.5 → −3 gives 3/10.
    const kla::Offset middle{{H::Middle, 0}, {V::Middle, 0}};
    // Worked sizes. Scale 2, −0.5 on 16×10 gives 32, −5. A source {2, 3, 7, 5} gives 7 − 2 = 5 by
    // 5 − 3 = 2, whatever the scale or size. A tiled width of 40 is 2.5 frames, so the source
    // spans 2 × 16 = 32 while the quad stays 40. Tiling at scale 0.5 or −3 gives zero whole frames
    // of source.
    const std::vector<SpriteCase> cases = {
        {"whole frame", {10, 20, 1, 1, 0}, {}, {}, {0, 0, 16, 10}, 16, 10, {0, 0}, 10, 20},
        {"scaled", {0, 0, 2, -0.5f, 0}, {}, {}, {0, 0, 16, 10}, 32, -5, {0, 0}, 0, 0},
        {"middle origin", {}, {}, middle, {0, 0, 16, 10}, 16, 10, {-0.5f, -0.5f}, 0, 0},
        {"right bottom", {}, {}, {{H::Right, 0}, {V::Bottom, 0}}, {0, 0, 16, 10}, 16, 10, {-1, -1}, 0, 0},
        {"pixel origin floored", {}, {}, {{H::Pixels, 4.5f}, {V::Pixels, -2.5f}}, {0, 0, 16, 10}, 16, 10,
         {-4.0f / 16, 3.0f / 10}, 0, 0},
        {"size option", {0, 0, 3, 3, 0}, {.size = Vec2{7, 9}}, {}, {0, 0, 16, 10}, 7, 9, {0, 0}, 0, 0},
        {"anchor option", {}, {.anchor = Vec2{0.25f, 2}}, middle, {0, 0, 16, 10}, 16, 10, {0.25f, 2}, 0, 0},
        // The source rectangle's size wins over the scale and the size option.
        {"source", {0, 0, 4, 4, 0}, {.size = Vec2{100, 100}, .source = kle::SpriteSourceRect{2, 3, 7, 5}}, {},
         {2, 3, 7, 5}, 5, 2, {0, 0}, 0, 0},
        // 2.5 frames wide: two whole frames of source on a quad of the full width.
        {"tiled 2.5 frames", {}, {.tiling = kle::SpriteTiling{true, false, 0, 0}, .size = Vec2{40, 10}}, {},
         {0, 0, 32, 10}, 40, 10, {0, 0}, 0, 0},
        {"tiled both", {0, 0, 3, 2, 0}, {.tiling = kle::SpriteTiling{true, true, 0, 0}}, {}, {0, 0, 48, 20}, 48, 20,
         {0, 0}, 0, 0},
        {"tiled below one frame", {0, 0, 0.5f, 1, 0}, {.tiling = kle::SpriteTiling{true, false, 0, 0}}, {},
         {0, 0, 0, 10}, 8, 10, {0, 0}, 0, 0},
        {"tiled negative", {0, 0, -3, 1, 0}, {.tiling = kle::SpriteTiling{true, false, 0, 0}}, {}, {0, 0, 0, 10}, -48,
         10, {0, 0}, 0, 0},
        // speed × time = 2 × 9.5 = 19 → fmod 19 16 = 3; vertical 1 × 9.5 fmod 10 = 9.5
        {"scrolled", {100, 200, 2, 1, 0}, {.tiling = kle::SpriteTiling{true, true, 2, 1}}, {}, {0, 0, 32, 10}, 32,
         10, {0, 0}, 103, 209.5f},
    };
    // One animation is shared by every case, so its offset is set again on each pass.
    auto a = std::make_shared<kla::Animation>();
    a->frame_size = {16, 10};
    a->frame_len = 3;
    for (const SpriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        a->offset = c.offset;
        SetUp();
        // Frame 2 picks the texture frame. The state time of 9.5 is what the scrolled case
        // multiplies by its speeds.
        kle::SpriteComponent s = sprite(a, 0xabc, 2);
        s.state.time = 9.5f;
        s.color = kla::Color{0x11, 0x22, 0x33, 0x44};
        ds.push_sprite(c.transform, s, c.options);
        ASSERT_EQ(ds.records().size(), 1u);
        const DrawRecord& r = ds.records()[0];
        EXPECT_EQ(r.texture, (TextureId{static_cast<AssetId>(0xabc), 2}));
        EXPECT_EQ(r.src, c.src);
        EXPECT_FLOAT_EQ(r.width, c.width);
        EXPECT_FLOAT_EQ(r.height, c.height);
        EXPECT_FLOAT_EQ(r.origin.x, c.origin.x);
        EXPECT_FLOAT_EQ(r.origin.y, c.origin.y);
        EXPECT_FLOAT_EQ(r.x, c.x);
        EXPECT_FLOAT_EQ(r.y, c.y);
        // {0x11, 0x22, 0x33, 0x44} packs to 0x44332211, the same byte order as clear colours.
        EXPECT_EQ(r.color, 0x44332211u);
        EXPECT_EQ(r.flags, 0);
        // The new record sits in the still open segment.
        EXPECT_EQ(ds.segment_end(), 1u);
    }
}

TEST_F(DrawStateTest, TilingSaturatesTheRepeatCount) {
    ds.push_sprite({}, sprite(anim), {.tiling = kle::SpriteTiling{true, true, 0, 0}, .size = Vec2{1e30f, kNaN}});
    // The repeat count comes from dividing the tiled size by the frame size; 1e30 / 16 overflows
    // 32 bits.
    EXPECT_EQ(ds.records()[0].src.x1, 0xFFFFFFFFu);  // 16 × 4294967295 saturates
    EXPECT_EQ(ds.records()[0].src.y1, 0u);           // a NaN count is 0
}

// Depth maps linearly as d / 32767 × 0.5 + 0.5: 32767 → 1 and 0 → 0.5. −32768 lands slightly below
// 0, about −1.5e-5, with no clamp.
TEST(DepthMapping, Ends) {
    EXPECT_EQ(map_depth(32767), 1.0f);
    EXPECT_EQ(map_depth(0), 0.5f);
    EXPECT_FLOAT_EQ(map_depth(-32768), static_cast<float>(-32768.0 / 32767.0 * 0.5 + 0.5));
    EXPECT_LT(map_depth(-32768), 0.0f);
    EXPECT_NEAR(map_depth(-32768), -0.0000153, 1e-7);
}

// A record takes the current depth unless its push gives one; a surface with nullopt takes it too.
// Pass id and extra are copied into all four records.
TEST_F(DrawStateTest, DepthPassIdAndExtraAreCopiedIntoRecords) {
    ds.set_current_depth(-32768);
    ds.set_extra(5, {1.5f, 2, 3});
    draw();
    ds.push_sprite({}, sprite(anim), {.depth = std::int16_t{32767}});
    // Transform {1, 2, 2, 3, 0.5} on an 8×4 surface gives 8 × 2 = 16 by 4 × 3 = 12, with angle
    // 0.5.
    ds.push_surface(SurfaceImage{0x0000000300000001, 8, 4}, {1, 2, 2, 3, 0.5f}, 0xff00ff00, std::nullopt);
    ds.push_surface(SurfaceImage{0x0000000300000001, 8, 4}, {}, 0, std::int16_t{0});
    const auto& r = ds.records();
    EXPECT_EQ(r[0].depth, map_depth(-32768));
    EXPECT_EQ(r[1].depth, 1.0f);
    EXPECT_EQ(r[2].depth, map_depth(-32768));
    EXPECT_EQ(r[3].depth, 0.5f);
    for (const DrawRecord& rec : r) {
        EXPECT_EQ(rec.pass_id, 5);
        EXPECT_EQ(rec.extra, (std::array<float, 3>{1.5f, 2, 3}));
    }
    // A surface: its texture key with the key frame, the whole texture, scaled, corner origin.
    EXPECT_EQ(r[2].texture, (TextureId{static_cast<AssetId>(0x0000000300000001), kTextureKeyFrame}));
    EXPECT_EQ(r[2].src, (SourceRect{0, 0, 8, 4}));
    EXPECT_EQ(r[2].width, 16.0f);
    EXPECT_EQ(r[2].height, 12.0f);
    EXPECT_EQ(r[2].origin, (Vec2{0, 0}));
    EXPECT_EQ(r[2].angle, 0.5f);
    EXPECT_EQ(r[2].color, 0xff00ff00u);
}

// --- Uniforms

TEST_F(DrawStateTest, AFirstUniformJoinsTheOpenSegment) {
    // A uniform name bound for the first time after a draw does not end the segment; the one
    // segment S0-2 is recorded with that uniform in its state.
    draw();
    ds.bind_sprite_texture("u_Levels", UniformVec3{0, 1, 2});
    draw();
    ds.close_segment();
    ASSERT_EQ(shape(), "S0-2");
    const auto& seg = std::get<SegmentCommand>(ds.commands()[0]);
    ASSERT_EQ(seg.state.uniforms.size(), 1u);
    EXPECT_EQ(ds.uniform_name(seg.state.uniforms[0].name), "u_Levels");
}

// Equal only with the same kind and payload. An int never equals a float, 0 and −0 compare equal,
// and any NaN makes a value differ from itself.
TEST_F(DrawStateTest, UniformValuesCompareByKindAndPayload) {
    struct Case {
        const char* name;
        UniformValue first, second;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"int", std::int32_t{1}, std::int32_t{1}, true},
        {"int changed", std::int32_t{1}, std::int32_t{2}, false},
        {"int vs float", std::int32_t{1}, 1.0f, false},
        {"zero signs", 0.0f, -0.0f, true},
        {"nan", kNaN, kNaN, false},
        {"vec2", UniformVec2{1, 2}, UniformVec2{1, 2}, true},
        {"vec3", UniformVec3{1, 2, 3}, UniformVec3{1, 2, 4}, false},
        {"vec4 nan", UniformVec4{1, 2, 3, kNaN}, UniformVec4{1, 2, 3, kNaN}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ds.bind_sprite_texture("u", c.first);
        draw();
        ds.bind_sprite_texture("u", c.second);
        draw();
        ds.close_segment();
        EXPECT_EQ(shape(), c.equal ? "S0-2" : "S0-1 S1-2");
    }
}

// Texture uniforms compare by the texture id that FakeTextures maps them to. Two frames on page
// 100 match, and two unmapped ids match each other but never a mapped one.
TEST_F(DrawStateTest, TextureUniformsCompareByTheTextureTheyLieIn) {
    const TextureId a0{static_cast<AssetId>(1), 0}, a1{static_cast<AssetId>(1), 1};
    const TextureId b0{static_cast<AssetId>(2), 0};
    const TextureId unknown1{static_cast<AssetId>(9), 0}, unknown2{static_cast<AssetId>(9), 5};
    // Both frames of asset 1 map to the same texture 100, and asset 2 maps to 200.
    textures.map(a0, 100);
    textures.map(a1, 100);  // another frame on the same atlas page
    textures.map(b0, 200);
    struct Case {
        const char* name;
        TextureId first, second;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"same page", a0, a1, true},
        {"other page", a0, b0, false},
        {"both unknown", unknown1, unknown2, true},
        {"known and unknown", a0, unknown1, false},
        {"unknown and known", unknown1, a0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ds.bind_sprite_texture("u_tex", c.first);
        draw();
        ds.bind_sprite_texture("u_tex", c.second);
        draw();
        ds.close_segment();
        EXPECT_EQ(shape(), c.equal ? "S0-2" : "S0-1 S1-2");
        // The kept value is the first when equal, the second otherwise.
        const auto& kept = std::get<SegmentCommand>(ds.commands().back()).state.uniforms[0].value;
        EXPECT_EQ(std::get<TextureId>(kept), c.equal ? c.first : c.second);
    }
}

// A change to an entry that is not last moves the last entry into its slot and appends the new
// value. Trace: b sits at index 1, e moves there, and b=20 goes to the end.
TEST_F(DrawStateTest, AChangedUniformMovesTheLastEntryIntoItsPlace) {
    ds.bind_sprite_texture("a", 1.0f);
    ds.bind_sprite_texture("b", 2.0f);
    ds.bind_sprite_texture("c", 3.0f);
    ds.bind_sprite_texture("d", 4.0f);
    ds.bind_sprite_texture("e", 5.0f);  // past the inline capacity
    draw();
    ds.bind_sprite_texture("b", 20.0f);
    draw();
    ds.close_segment();
    ASSERT_EQ(shape(), "S0-1 S1-2");
    auto names = [&](const UniformList& list) {
        std::string s;
        for (const UniformEntry& e : list) s += std::string(ds.uniform_name(e.name)) + "=" +
                                               std::to_string(static_cast<int>(std::get<float>(e.value))) + " ";
        return s;
    };
    EXPECT_EQ(names(std::get<SegmentCommand>(ds.commands()[0]).state.uniforms), "a=1 b=2 c=3 d=4 e=5 ");
    EXPECT_EQ(names(std::get<SegmentCommand>(ds.commands()[1]).state.uniforms), "a=1 e=5 c=3 d=4 b=20 ");
    // Changing the last entry keeps it last.
    ds.bind_sprite_texture("b", 21.0f);
    // No draw came since the last close, so b=21 replaces b=20 in the last place.
    EXPECT_EQ(names(ds.state().uniforms), "a=1 e=5 c=3 d=4 b=21 ");
}

// Both bindings come before any draw, so no segment ends between them; the only segment carries
// the later value 2.
TEST_F(DrawStateTest, AChangedUniformWithoutDrawsRecordsNoSegment) {
    ds.bind_sprite_texture("a", 1.0f);
    ds.bind_sprite_texture("a", 2.0f);
    draw();
    ds.close_segment();
    EXPECT_EQ(shape(), "S0-1");
    EXPECT_EQ(std::get<float>(std::get<SegmentCommand>(ds.commands()[0]).state.uniforms[0].value), 2.0f);
}

// The target change and the clear keep the uniform list. Setting the shader already in use is no
// change; a different shader clears the list, while the segment recorded before it keeps its copy.
TEST_F(DrawStateTest, AShaderChangeEmptiesTheUniformsOtherChangesCarryThem) {
    ds.bind_sprite_texture("u_Levels", UniformVec3{0, 1, 2});
    draw();
    ds.set_target(RenderTarget::Rotation);
    EXPECT_EQ(ds.state().uniforms.size(), 1u);
    ds.clear_color({});
    EXPECT_EQ(ds.state().uniforms.size(), 1u);
    ds.set_shader(0);  // the current one: nothing changes
    EXPECT_EQ(ds.state().uniforms.size(), 1u);
    draw();
    ds.set_shader(1);
    EXPECT_TRUE(ds.state().uniforms.empty());
    EXPECT_EQ(std::get<SegmentCommand>(ds.commands().back()).state.uniforms.size(), 1u);
}

// Six uniforms, beyond the inline capacity noted above. Changing a after the first segment is
// recorded must not alter that segment's list.
TEST_F(DrawStateTest, RecordedSegmentsKeepTheirOwnUniforms) {
    for (int i = 0; i < 6; ++i) ds.bind_sprite_texture(std::string(1, char('a' + i)), float(i));
    draw();
    ds.set_target(RenderTarget::Date);
    ds.bind_sprite_texture("a", 100.0f);
    draw();
    ds.close_segment();
    const auto& first = std::get<SegmentCommand>(ds.commands()[0]).state.uniforms;
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(std::get<float>(first[0].value), 0.0f);
}

// --- The whole recording, as a golden dump

TEST_F(DrawStateTest, ScriptedFrameDump) {
    // Maps asset 0x77 so the texture uniform bound later resolves to a known page in the dump.
    textures.map({static_cast<AssetId>(0x77), 0}, 1);
    ds.begin_frame({320, 180}, {16, 8});
    ds.clear_color({10, 20, 30, 255});
    ds.set_current_depth(100);
    ds.push_sprite({40, 50, 1, 1, 0}, sprite(make_animation(16, 16, {{kla::HorizontalOffset::Kind::Middle, 0},
                                                                    {kla::VerticalOffset::Kind::Bottom, 0}})),
                   {});
    ds.set_shader(1);
    ds.bind_sprite_texture("u_VividColor", UniformVec4{1, 0.5f, 0.25f, 1});
    ds.bind_sprite_texture("u_Levels", UniformVec3{0, 1, 1});
    ds.set_extra(3, {0.5f, 1, 0});
    ds.push_sprite({0, 0, 2, 2, 1.5f}, sprite(anim, 0x20, 3), {.source = kle::SpriteSourceRect{0, 0, 8, 8}});
    ds.set_target(RenderTarget::Rotation);
    ds.set_scissor(ScissorRect{0, 0, 100, 50});
    ds.set_blend(BlendState{1, 0, BlendFactors{1, 771}});
    ds.set_stencil_test(514, 0xFF, 1);
    ds.bind_sprite_texture("u_tex", TextureId{static_cast<AssetId>(0x77), 0});
    ds.push_surface({0x100000002, 1000, 1000}, {0, 0, 0.5f, 0.5f, 0}, 0xffffffff, std::int16_t{-1});
    ds.snapshot_gpu_group("after surface");
    ds.blit(RenderTarget::Rotation, RenderTarget::Staging);
    ds.snapshot_gpu_group(std::nullopt);
    ds.set_depth_test(std::nullopt);
    // Infinite position and zero size are the values the flush treats as keeping the previous
    // segment's camera.
    ds.set_view_pos({-kInf, -kInf});
    ds.set_view_size({0, 0});
    ds.clear_depth(0.25f);
    ds.clear_stencil(9);
    draw();
    ds.close_segment();
    // The last draw comes after the final close, so the dump must show it as part of the open
    // range rather than in a segment command.
    draw();  // after the last close: lies in the open segment
    anvil::test_support::expect_golden("tests/golden/scripted_frame.txt", dump_draw_state(ds));
}

}  // namespace
}  // namespace velmora::world
