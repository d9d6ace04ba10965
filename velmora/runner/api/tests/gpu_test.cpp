// The gpu state builtins over the recorder, no GL: conversions, their order before the draw state,
// what each setter records and what the readers give.
#include "velmora/runner/api/gpu.hpp"
#include "velmora/runner/api/testing/draw_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velmora/host/enums.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/draw_state_dump.hpp"
#include "velmora/world/testing/fake_textures.hpp"

namespace velmora::runner::api::gpu {
namespace {

using host::testing::HostScripts;
using testing::kUnavailable;
using testing::type_error;
using world::DrawState;

// The test draw builtin, registered beside the gpu builtins so scripts can add draw calls. Each
// test_draw call lengthens the open segment by one, as the segment ranges printed by shape() show.
const BuiltinRow kTestRows[] = {testing::kTestDrawRow};

// Fixture: a script host holding the gpu builtins, the test draw row, six integer constants and
// the script enums, plus a DrawState over fake textures. Scripts run through draw() can reach that
// state; scripts passed straight to host.run() cannot.
class GpuScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // Any registration failure aborts the test here, because every later step assumes both
        // builtin sets resolve by name.
        ASSERT_TRUE(host.add_builtins(gpu_builtins()).has_value());
        ASSERT_TRUE(host.add_builtins(kTestRows).has_value());
        Registration r = host.registration();
        // The names scripts use for blend factors and comparisons, bound to the plain integers the
        // tests compare against. For example, cmpfunc_less reads back from gpu_get_depth_test as
        // 513.
        for (auto [name, value] : {std::pair{"bm_src_alpha", 770}, {"bm_inv_src_alpha", 771}, {"bm_one", 1},
                                   {"cmpfunc_less", 513}, {"cmpfunc_always", 519}, {"cmpfunc_equal", 514}})
            ASSERT_TRUE(define_integer_constant(r, name, value).has_value());
        // Enums are gathered into a table tied to the host context and then installed as the
        // host's enum set. Without this, scripts that write StencilOperation.Keep would not
        // resolve.
        EnumTable table(host.cx());
        ASSERT_TRUE(register_script_enums(table).has_value());
        host.set_enums(table.to_enum_set());
        // Opens a 640x360 frame at origin (0, 0), so every test starts from begin_frame's state
        // and an empty command list.
        ds.begin_frame({640, 360}, {0, 0});
    }

    // Runs `source` as a draw event does: with the draw state lent.
    std::string draw(std::string_view source) {
        // ds is lent only while the callback runs, so the builtins inside host.run can borrow it.
        // The result is the script's printed output or error text, and it is empty on a silent
        // success.
        return lend<DrawState>(host.cx(), ds, [&] { return host.run(source); });
    }

    // The command list as kind letters: S segment with its range, C clear, G group.
    std::string shape() const {
        std::string s;
        for (const world::DrawCommand& c : ds.commands()) {
            if (!s.empty()) s += ' ';
            // A segment shows the range of draw indices it covers, for example S0-2 for the first
            // two draws. BlitCommand entries show as B.
            if (const auto* seg = std::get_if<world::SegmentCommand>(&c))
                s += "S" + std::to_string(seg->start) + "-" + std::to_string(seg->end);
            else if (std::holds_alternative<world::ClearCommand>(c)) s += 'C';
            else if (std::holds_alternative<world::BlitCommand>(c)) s += 'B';
            else s += 'G';
        }
        return s;
    }

    HostScripts host;
    world::testing::FakeTextures textures;
    // textures is declared before ds, so it is already constructed when ds is built from it with
    // the same 640x360 size.
    DrawState ds{{640, 360}, textures};
};

// No draw state is lent to any row, yet each row expects its argument's type error rather than
// kUnavailable. Arguments are therefore converted and checked before a builtin asks for the draw
// state. The rows cover blend factors too large or negative, depth comparisons outside the Test
// range, stencil references outside u8, wrong kinds, and missing arguments.
TEST_F(GpuScripts, ABadArgumentIsReportedBeforeTheMissingDrawState) {
    // type_error builds the expected error text from what was expected and what was found. These
    // three shared messages cover enum arguments whose number is not a member.
    const std::string blend = type_error("a member of BlendMode", "a number too big for BlendMode");
    const std::string test = type_error("a valid Test integer", "an integer out of the Test range");
    const std::string stencil = type_error("a member of StencilOperation", "a number too big for StencilOperation");
    const struct {
        std::string_view script;
        std::string expected;
    } rows[] = {
        {"gpu_set_blendmode_ext(bm_src_alpha, 776);", blend},
        {"gpu_set_blendmode_ext(-1, bm_inv_src_alpha);", blend},
        {"gpu_set_blendmode_ext(bm_src_alpha);", type_error("i64", "undefined")},
        {"gpu_set_blendmode_ext_sepalpha(770, 771, 1, 2);", blend},
        {"gpu_set_blendmode_ext(\"770\", 771);", type_error("i64", "string")},
        {"gpu_set_depth_test(520);", test},
        {"gpu_set_depth_test(511);", test},
        {"gpu_set_depth_test(4294967296 * 2 + 520);", test},
        {"gpu_set_stencil_test(513, 256);", type_error("u8", "integer out of range")},
        {"gpu_set_stencil_test(513);", type_error("u8", "undefined")},
        {"gpu_set_stencil_operation(1);", stencil},
        {"gpu_set_stencil_operation(StencilOperation.Keep, 3);", stencil},
        {"gpu_set_stencil_operation(StencilOperation.Keep, undefined, 7679);", stencil},
        {"draw_clear_stencil(256);", type_error("u8", "integer out of range")},
        {"draw_clear_stencil(-1);", type_error("u8", "integer out of range")},
        {"draw_clear_color(255);", type_error("an f64 argument for a image_alpha", "no parameter")},
        {"draw_clear_color();", type_error("an i32 argument for the rgb colors", "no parameter")},
        {"draw_clear_color(\"red\", 1);", type_error("i64", "string")},
        {"draw_clear_depth();", type_error("f64", "undefined")},
        {"gpu_set_scissor(0, 0, -1, 5);", type_error("u32", "integer out of range")},
        {"gpu_set_scissor(1, 2, 3);", type_error("a u32 argument for a y-coordinate", "no parameter")},
        {"gpu_set_scissor(1);", type_error("an i32 argument for a y-coordinate", "no parameter")},
        {"gpu_set_scissor();", type_error("an i32 argument for an x-coordinate", "no parameter")},
        {"gpu_set_scissor(undefined, 1, 2, 3);", type_error("i32", "undefined")},
        {"gpu_push_group(1);", type_error("string", "integer")},
        {"gpu_push_group();", type_error("string", "undefined")},
        {"gpu_set_extra();", type_error("i32", "undefined")},
        {"gpu_set_extra(1, \"a\");", type_error("f32", "string")},
        {"gpu_set_extra(1, 0, 0, []);", type_error("f32", "array")},
        {"gpu_set_depth(\"deep\");", type_error("i64", "string")},
    };
    // The script text is streamed after a failed comparison, so a failure names the row that
    // produced it.
    for (const auto& row : rows) EXPECT_EQ(host.run(row.script), row.expected) << row.script;
    // Nothing was lent, so the command list stays as begin_frame left it.
    EXPECT_TRUE(ds.commands().empty());
}

// Without a lent draw state, every listed setter and reader alike prints the kUnavailable text.
TEST_F(GpuScripts, OutsideDrawEventsEveryBuiltinButADepthlessSetDepthFails) {
    for (std::string_view script : {
             "draw_clear_color(0, 1);", "draw_clear_depth(1);", "draw_clear_stencil(0);",
             "gpu_set_blendmode_ext(1, 1);", "gpu_set_blendmode_ext_sepalpha(1, 1, 1, 1);", "gpu_disable_blending();",
             "gpu_set_depth_test(513);", "gpu_disable_depth_test();", "gpu_get_depth_test();",
             "gpu_get_depth_write();", "gpu_set_depth(3);", "gpu_get_depth();", "gpu_set_scissor(0, 0, 1, 1);",
             "gpu_disable_scissor();", "gpu_get_scissor();", "gpu_set_stencil_test(513, 1);",
             "gpu_set_stencil_operation(StencilOperation.Zero);", "gpu_disable_stencil();",
             "gpu_set_colorwriteenable(1, 1, 1, 1);", "gpu_set_srgb_blending(true);", "gpu_set_extra(1);",
             "gpu_push_group(\"a\");", "gpu_pop_group();", "gpu_stack_len();", "shader_current();"}) {
        EXPECT_EQ(host.run(script), kUnavailable) << script;
    }
    // Called with no depth, or with undefined, gpu_set_depth returns undefined even here. A
    // depthless set therefore never needs the draw state.
    EXPECT_EQ(host.run("print(gpu_set_depth(), gpu_set_depth(undefined));"), "undefined undefined\n");
    // A shared borrow of the readers fails against an exclusive one, and an exclusive against a shared.
    auto held = borrow_draw_state<DrawState>(host.cx());
    // Borrowing the draw state from the context outside any lend yields no value.
    EXPECT_FALSE(held.has_value()) << "not lent";
}

// Factors keep their low 32 bits: 4294967296 + 772 is 2^32 + 772, which is recorded as 772.
TEST_F(GpuScripts, BlendFactorsUseTheirLowThirtyTwoBits) {
    EXPECT_EQ(draw("gpu_set_blendmode_ext(4294967296 + 772, bm_one);"), "");
    ASSERT_TRUE(ds.state().blend.has_value());
    EXPECT_EQ(ds.state().blend->src, 772u);
    EXPECT_EQ(ds.state().blend->dst, 1u);
    // The two-factor form records no separate alpha pair. Only the sepalpha form below fills it
    // in.
    EXPECT_FALSE(ds.state().blend->alpha.has_value());
    EXPECT_EQ(draw("gpu_set_blendmode_ext_sepalpha(768, 769, 774, 775);"), "");
    ASSERT_TRUE(ds.state().blend->alpha.has_value());
    EXPECT_EQ(ds.state().blend->alpha->src, 774u);
    EXPECT_EQ(ds.state().blend->alpha->dst, 775u);
    EXPECT_EQ(draw("gpu_disable_blending();"), "");
    // Disabling removes the whole blend entry, not only the alpha pair.
    EXPECT_FALSE(ds.state().blend.has_value());
}

// The defaults read 519 for the comparison with writes on. The write flag is a truth value: false
// and 0.4 turn writes off, while undefined leaves them on. 2^32 + 514 keeps its low bits, 514.
// Disabling makes both readers give undefined.
TEST_F(GpuScripts, DepthTestWriteFlagAndDrawDepth) {
    EXPECT_EQ(draw("print(gpu_get_depth_test(), gpu_get_depth_write());"), "519 true\n");
    EXPECT_EQ(draw("gpu_set_depth_test(cmpfunc_less); print(gpu_get_depth_test(), gpu_get_depth_write());"),
              "513 true\n");
    EXPECT_EQ(draw("gpu_set_depth_test(cmpfunc_less, false); print(gpu_get_depth_test(), gpu_get_depth_write());"),
              "513 false\n");
    EXPECT_EQ(draw("gpu_set_depth_test(cmpfunc_less, undefined); print(gpu_get_depth_write());"), "true\n");
    EXPECT_EQ(draw("gpu_set_depth_test(4294967296 + 514, 0.4); print(gpu_get_depth_test(), gpu_get_depth_write());"),
              "514 false\n");
    EXPECT_EQ(draw("gpu_disable_depth_test(); print(gpu_get_depth_test(), gpu_get_depth_write());"),
              "undefined undefined\n");
    EXPECT_FALSE(ds.state().depth.has_value());

    const struct {
        std::string_view set;
        std::int16_t stored;
    } depths[] = {{"100000", 32767}, {"-100000", -32768}, {"3.9", 3}, {"-3.9", -3}, {"true", 1}, {"0/0.0", 0}};
    for (const auto& row : depths) {
        EXPECT_EQ(draw("gpu_set_depth(" + std::string(row.set) + "); print(gpu_get_depth());"),
                  std::to_string(row.stored) + "\n")
            << row.set;
        // For every row, the reader's output and the state's current_depth agree.
        EXPECT_EQ(ds.current_depth(), row.stored);
    }
    // A depthless set keeps the current depth. Here that is the 0 left by the NaN row.
    EXPECT_EQ(draw("gpu_set_depth(); print(gpu_get_depth());"), "0\n") << "the last row left 0";
    // A nonzero depth set directly shows that undefined keeps the value rather than resetting it
    // to 0.
    ds.set_current_depth(12);
    EXPECT_EQ(draw("gpu_set_depth(undefined); print(gpu_get_depth());"), "12\n");
}

// The rows trace how trailing operations are filled. Replace alone gives {7681, 7680, 7680};
// adding Zero sets both later fields to 0; an undefined second operation with Invert gives {7681,
// 5386, 7680}. 2^32 + 7682 keeps its low bits as pass 7682.
TEST_F(GpuScripts, StencilOperationDefaults) {
    const struct {
        std::string_view call;
        world::StencilOps ops;
    } rows[] = {
        {"StencilOperation.Replace", {7681, 7680, 7680}},
        {"StencilOperation.Replace, StencilOperation.Zero", {7681, 0, 0}},
        {"StencilOperation.Replace, undefined, StencilOperation.Invert", {7681, 5386, 7680}},
        {"StencilOperation.IncrementWrap, StencilOperation.DecrementWrap, StencilOperation.Decrement",
         {34055, 7683, 34056}},
        {"4294967296 + 7682", {7682, 7680, 7680}},
    };
    for (const auto& row : rows) {
        // A new frame turns the stencil off between rows, so each set turns it on from off and
        // gets the defaults checked below.
        ds.begin_frame({640, 360}, {0, 0});
        EXPECT_EQ(draw("gpu_set_stencil_operation(" + std::string(row.call) + ");"), "") << row.call;
        ASSERT_TRUE(ds.state().stencil.has_value());
        EXPECT_EQ(ds.state().stencil->ops, row.ops) << row.call;
        // Turned on from off: comparison always, every mask bit, reference 0.
        EXPECT_EQ(ds.state().stencil->func, 519u);
        EXPECT_EQ(ds.state().stencil->mask, 0xFFFFFFFFu);
        EXPECT_EQ(ds.state().stencil->ref, 0);
    }
    // Changing the test while the stencil is on replaces only the comparison and reference. The
    // operations from the last row stay.
    EXPECT_EQ(draw("gpu_set_stencil_test(cmpfunc_equal, 200);"), "");
    EXPECT_EQ(ds.state().stencil->func, 514u);
    EXPECT_EQ(ds.state().stencil->ref, 200);
    EXPECT_EQ(ds.state().stencil->ops.pass, 7682u) << "the operations are kept";
    EXPECT_EQ(draw("gpu_disable_stencil();"), "");
    EXPECT_FALSE(ds.state().stencil.has_value());
    // Once disabled, setting the test turns the stencil on again with all three operations 7680
    // and a full mask.
    EXPECT_EQ(draw("gpu_set_stencil_test(cmpfunc_less, 3);"), "");
    EXPECT_EQ(ds.state().stencil->ops, (world::StencilOps{7680, 7680, 7680}));
    EXPECT_EQ(ds.state().stencil->mask, 0xFFFFFFFFu);
}

// Each argument is a truth value for one mask bit, with the first argument as the lowest bit. For
// 1, 0.6, "s", 0.5 the result is 0b0111, because floats count only above 0.5 and any string
// counts. 0, -1 and NaN clear their bits, while arrays and objects set them. With no arguments
// every bit is 0.
TEST_F(GpuScripts, ColourWritesAndSrgbTakeTruthValues) {
    const struct {
        std::string_view args;
        std::uint8_t mask;
    } rows[] = {
        {"", 0},
        {"1, 0.6, \"s\", 0.5", 0b0111},
        {"true, false, true, true", 0b1101},
        {"0, -1, 0/0.0, []", 0b1000},
        {"undefined, 2, 0.51, {}", 0b1110},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(draw("gpu_set_colorwriteenable(" + std::string(row.args) + ");"), "") << row.args;
        EXPECT_EQ(ds.state().color_mask, row.mask) << row.args;
    }
    // Without an argument, sRGB blending turns off. With 1 it turns on.
    EXPECT_EQ(draw("gpu_set_srgb_blending();"), "");
    EXPECT_FALSE(ds.state().srgb_blending);
    EXPECT_EQ(draw("gpu_set_srgb_blending(1);"), "");
    EXPECT_TRUE(ds.state().srgb_blending);
}

// The scissor reads as undefined while off. Otherwise each read builds a new object with x, y, w
// and h, so changing s.x leaves t.x at 10. x and y may be negative, and w may reach 4294967295.
TEST_F(GpuScripts, ScissorReadsBackAsANewObject) {
    EXPECT_EQ(draw("print(gpu_get_scissor());"), "undefined\n");
    EXPECT_EQ(draw("gpu_set_scissor(10, 20, 30, 40); var s = gpu_get_scissor(); print(s.x, s.y, s.w, s.h);"
                   "var t = gpu_get_scissor(); s.x = 99; print(t.x);"),
              "10 20 30 40\n10\n");
    EXPECT_EQ(draw("gpu_set_scissor(-5, -6, 4294967295, 0); var s = gpu_get_scissor(); print(s.x, s.y, s.w, s.h);"),
              "-5 -6 4294967295 0\n");
    EXPECT_EQ(draw("gpu_disable_scissor(); print(gpu_get_scissor());"), "undefined\n");
}

TEST_F(GpuScripts, ExtraValuesAndClears) {
    // The first argument is the pass id. Extras that are omitted fall back to 0, so set_extra(7)
    // clears the earlier 1.5, 2.5 and 3.5.
    EXPECT_EQ(draw("gpu_set_extra(5, 1.5, 2.5, 3.5); gpu_set_extra(7);"), "");
    EXPECT_EQ(ds.pass_id(), 7);
    EXPECT_EQ(ds.extra(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(draw("gpu_set_extra(-2, 0.25, undefined, true);"), "");
    EXPECT_EQ(ds.pass_id(), -2);
    // An undefined extra also reads 0, and true converts to 1.
    EXPECT_EQ(ds.extra(), (std::array<float, 3>{0.25f, 0, 1}));

    // A fresh frame, so the clears below are the only commands.
    ds.begin_frame({640, 360}, {0, 0});
    EXPECT_EQ(draw("draw_clear_color(0x3020ff, 0.5); draw_clear_depth(0.1); draw_clear_stencil(255);"), "");
    // Each clear closes the open segment, which is empty here, and records one clear after it.
    // Three clears therefore give S0-0 C three times.
    ASSERT_EQ(shape(), "S0-0 C S0-0 C S0-0 C");
    const auto& colour = std::get<world::ClearCommand>(ds.commands()[1]);
    // An alpha of 0.5 becomes the top byte 0x7f (127), placed above the 0x3020ff colour.
    EXPECT_EQ(colour.color, 0x7f3020ffu) << "red low byte, alpha 127";
    EXPECT_FALSE(colour.depth.has_value());
    const auto& depth = std::get<world::ClearCommand>(ds.commands()[3]);
    // The depth clear is the second clear, at index 3 after its segment. The stencil clear is at
    // index 5.
    EXPECT_EQ(depth.depth, 0.1f);
    EXPECT_EQ(std::get<world::ClearCommand>(ds.commands()[5]).stencil, 255);
}

// The pass count equals the recorded commands, and the call count is the draws in the still-open
// segment. A push closes the segment and records a group, so one push gives 2. Both pops close a
// segment and add a group, giving the six entries; the third draw stays open as 1 call.
TEST_F(GpuScripts, StackLengthCountsEveryEntryAndTheOpenSegment) {
    EXPECT_EQ(draw("print(gpu_stack_len());"), "0 passes, current pass has 0 calls\n");
    EXPECT_EQ(draw("gpu_push_group(\"lights\"); print(gpu_stack_len());"), "2 passes, current pass has 0 calls\n");
    EXPECT_EQ(draw("test_draw(); test_draw(); gpu_pop_group(); gpu_pop_group(); test_draw();"
                   "print(gpu_stack_len());"),
              "6 passes, current pass has 1 calls\n");
    EXPECT_EQ(shape(), "S0-0 G S0-2 G S2-2 G");
    // The pushed group keeps its label. The group recorded by a pop has none.
    EXPECT_EQ(ds.group_label(std::get<world::GroupCommand>(ds.commands()[1])), "lights");
    EXPECT_FALSE(ds.group_label(std::get<world::GroupCommand>(ds.commands()[5])).has_value());
}

// Each set here equals the state begin_frame leaves. That state has src_alpha/inv_src_alpha
// blending, an always-passing depth test with writes, all colour bits and sRGB on, and no scissor
// or stencil. So no command is recorded, and both draws stay in one open segment of length 2.
TEST_F(GpuScripts, ARedundantSetRecordsNothing) {
    EXPECT_EQ(draw("test_draw();"
                   "gpu_set_blendmode_ext(bm_src_alpha, bm_inv_src_alpha);"
                   "gpu_set_depth_test(cmpfunc_always, true);"
                   "gpu_set_colorwriteenable(1, 1, 1, 1);"
                   "gpu_set_srgb_blending(true);"
                   "gpu_disable_scissor();"
                   "gpu_disable_stencil();"
                   "test_draw();"),
              "");
    EXPECT_EQ(shape(), "");
    EXPECT_EQ(ds.segment_end() - ds.segment_start(), 2u);
    // A change undone before anything is drawn records nothing either.
    EXPECT_EQ(draw("gpu_set_blendmode_ext(bm_one, bm_one); gpu_set_blendmode_ext(bm_src_alpha, bm_inv_src_alpha);"
                   "test_draw();"),
              "");
    // Only the earlier two-draw segment is closed. The change and its reversal add no segment of
    // their own, and the third draw stays open.
    EXPECT_EQ(shape(), "S0-2");
    EXPECT_EQ(draw("gpu_set_scissor(1, 2, 3, 4); test_draw(); gpu_set_scissor(1, 2, 3, 4); test_draw();"), "");
    // The first scissor closes the segment holding draw 2. The repeat equals the current scissor,
    // so draws 3 and 4 share the open segment.
    EXPECT_EQ(shape(), "S0-2 S2-3") << "the second scissor changed nothing";
}

// `test_uniform(v)` shows what a uniform assignment of `v` records.
namespace uniform_rows {
// Converts the value with uniform_value_of, passing its type error through as the script's error.
// Otherwise it returns text naming the converted kind and its numbers.
Result<vm::String*, vm::TypeError> test_uniform(vm::Context& cx, vm::Value v) {
    auto u = uniform_value_of(v);
    if (!u) return unexpected(std::move(u).error());
    std::string text;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // std::to_string prints floats with six decimals, which is why the expected texts read
            // 1.000000.
            if constexpr (std::is_same_v<T, std::int32_t>) text = "Int " + std::to_string(x);
            else if constexpr (std::is_same_v<T, float>) text = "Float " + std::to_string(x);
            else if constexpr (std::is_same_v<T, world::UniformVec2>) text = "Vec2 " + std::to_string(x.x) + " " + std::to_string(x.y);
            else if constexpr (std::is_same_v<T, world::UniformVec3>)
                text = "Vec3 " + std::to_string(x.x) + " " + std::to_string(x.y) + " " + std::to_string(x.z);
            else if constexpr (std::is_same_v<T, world::UniformVec4>)
                text = "Vec4 " + std::to_string(x.x) + " " + std::to_string(x.y) + " " + std::to_string(x.z) + " " +
                       std::to_string(x.w);
            else text = "Texture";
        },
        *u);
    // The text is interned in the context, so the script receives it as a string value.
    return vm::intern_string(cx, text);
}
}  // namespace uniform_rows

// Integers keep their low 32 bits as int32, so 4294967297 gives 1 and 2147483648 gives
// -2147483648. Booleans and floats become Float. A one-element array takes its element's own kind.
// Arrays of two to four elements become float vectors. Empty, five-element and nested arrays
// report "array", and a bad element reports that element's kind.
TEST(UniformValueRules, KindsAndFailures) {
    HostScripts host;
    const BuiltinRow rows[] = {VELMORA_BUILTIN(uniform_rows::test_uniform)};
    ASSERT_TRUE(host.add_builtins(rows).has_value());
    const std::string bad = "error: runtime error: type error, expected float, vec2, vec3, or vec4, found ";
    const struct {
        std::string_view value;
        std::string expected;
    } cases[] = {
        {"1", "Int 1"},
        {"-1", "Int -1"},
        {"4294967297", "Int 1"},
        {"2147483648", "Int -2147483648"},
        {"true", "Float 1.000000"},
        {"false", "Float 0.000000"},
        {"0.1", "Float 0.100000"},
        {"[1]", "Int 1"},
        {"[1.0]", "Float 1.000000"},
        {"[true]", "Float 1.000000"},
        {"[4294967298]", "Int 2"},
        {"[1, 2]", "Vec2 1.000000 2.000000"},
        {"[0.5, 1, false]", "Vec3 0.500000 1.000000 0.000000"},
        {"[1, 2, 3, 4]", "Vec4 1.000000 2.000000 3.000000 4.000000"},
        {"[]", bad + "array"},
        {"[1, 2, 3, 4, 5]", bad + "array"},
        {"[1, \"x\"]", bad + "string"},
        {"[[1]]", bad + "array"},
        {"[undefined]", bad + "undefined"},
        {"undefined", bad + "undefined"},
        {"\"1\"", bad + "string"},
        {"{}", bad + "object"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.expected.starts_with("error") ? c.expected + "\n" : c.expected + "\n";
        EXPECT_EQ(host.run("print(test_uniform(" + std::string(c.value) + "));"), expected) << c.value;
    }
}

}  // namespace
}  // namespace velmora::runner::api::gpu
