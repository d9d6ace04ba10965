// The pipeline state cache on a real context: which calls each setter sends, and that GL holds
// exactly what the cache records after every sequence of setters.

#include <gtest/gtest.h>

#include <random>

#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/testing/gl_state.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::describe;
using testing::make_renderer;
using testing::pipeline_mismatch;

// Counts every call a setter can send.
struct SetterCalls {
    // Each log is built from the context here, so it records only the calls sent after this point;
    // tests build it after their setup so that setup calls stay out of the counts.
    explicit SetterCalls(const GlContext& c)
        : enable(c), disable(c), depth_func(c), depth_mask(c), stencil_func(c), stencil_op(c), blend_func(c),
          blend_func_separate(c), scissor(c), color_mask(c) {}

    // Empties every log so the next setter's calls can be checked on their own; a log left out
    // here would carry its old counts into the next check.
    void clear() {
        enable.clear();
        disable.clear();
        depth_func.clear();
        depth_mask.clear();
        stencil_func.clear();
        stencil_op.clear();
        blend_func.clear();
        blend_func_separate.clear();
        scissor.clear();
        color_mask.clear();
    }

    // Each log watches the GlFunctions member named in its template argument and records the
    // arguments of every call to it.
    CallLog<&GlFunctions::enable> enable;
    CallLog<&GlFunctions::disable> disable;
    CallLog<&GlFunctions::depth_func> depth_func;
    CallLog<&GlFunctions::depth_mask> depth_mask;
    CallLog<&GlFunctions::stencil_func> stencil_func;
    CallLog<&GlFunctions::stencil_op> stencil_op;
    CallLog<&GlFunctions::blend_func> blend_func;
    CallLog<&GlFunctions::blend_func_separate> blend_func_separate;
    CallLog<&GlFunctions::scissor> scissor;
    CallLog<&GlFunctions::color_mask> color_mask;
};

// pipeline_mismatch reads GL's live state and returns an empty string when it agrees with the
// cache. The handle expression is evaluated twice, so pass a plain variable.
#define EXPECT_GL_MATCHES(handle) \
    EXPECT_EQ(pipeline_mismatch((handle).context().functions(), (handle).pipeline_state()), "")

// The renderer has to write every cached setting when it starts, not rely on GL's defaults. The
// inner block drops its function table before the renderer is made.
TEST(PipelineState, TheInitialStateIsAppliedInFullOverAnyEarlierState) {
    {
        // Leave the context in a state unlike the one the renderer starts from.
        const auto gl = testing::load_functions();
        // Each of these calls moves a setting away from the renderer's starting value: stencil on,
        // blending off, depth writes off, a partial colour mask, scissor on, sRGB writes off.
        gl->enable(GL_STENCIL_TEST);
        gl->stencil_op(GL_INCR, GL_DECR, GL_INVERT);
        gl->disable(GL_BLEND);
        gl->depth_mask(GL_FALSE);
        gl->color_mask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
        gl->enable(GL_SCISSOR_TEST);
        gl->scissor(1, 2, 3, 4);
        gl->disable(GL_FRAMEBUFFER_SRGB);
        gl->enable(GL_CULL_FACE);
    }
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    EXPECT_EQ(h.pipeline_state(), PipelineState::initial());
    EXPECT_GL_MATCHES(h);
    EXPECT_EQ(h.context().functions().is_enabled(GL_CULL_FACE), GL_FALSE);

    const PipelineState& s = h.pipeline_state();
    EXPECT_FALSE(s.scissor_enabled);
    EXPECT_EQ(s.depth_func, GLenum{GL_ALWAYS});
    EXPECT_TRUE(s.depth_mask);
    // kStencilOff in the function field means the stencil test is off. The blend and depth fields
    // use kBlendOff and kDepthOff in the same way.
    EXPECT_EQ(s.stencil_func, kStencilOff);
    EXPECT_EQ(s.blend_src, GLenum{GL_SRC_ALPHA});
    EXPECT_EQ(s.blend_dst, GLenum{GL_ONE_MINUS_SRC_ALPHA});
    // kBlendSinglePair in the alpha source field means one factor pair covers both colour and
    // alpha.
    EXPECT_EQ(s.blend_src_alpha, kBlendSinglePair);
    // There is one bit per channel, with bit 0 for red through bit 3 for alpha, so 0xF writes all
    // four.
    EXPECT_EQ(s.color_mask, 0xF);
    EXPECT_TRUE(s.framebuffer_srgb);
}

// A starting state with every field changed from the default must reach GL as given.
TEST(PipelineState, OtherInitialStatesAreAppliedToo) {
    PipelineState initial;
    initial.scissor_enabled = true;
    initial.scissor = {2, 3, 10, 11};
    initial.depth_func = kDepthOff;
    initial.depth_mask = false;
    initial.stencil_func = GL_EQUAL;
    initial.stencil_mask = 0x0F;
    initial.stencil_ref = 3;
    initial.stencil_sfail = GL_ZERO;
    initial.stencil_dpfail = GL_REPLACE;
    initial.stencil_dppass = GL_INCR_WRAP;
    initial.blend_src = GL_ONE;
    initial.blend_dst = GL_ZERO;
    initial.blend_src_alpha = GL_ONE;
    initial.blend_dst_alpha = GL_ONE_MINUS_SRC_ALPHA;
    initial.framebuffer_srgb = false;
    // 0b0101 sets bits 0 and 2, so only red and blue are written.
    initial.color_mask = 0b0101;
    const auto renderer = make_renderer(initial);
    EXPECT_EQ(renderer->handle().pipeline_state(), initial);
    EXPECT_GL_MATCHES(renderer->handle());
}

// Disabling the depth test stores kDepthOff as the function. A later depth-mask call must switch
// the test back on, and it has to choose a comparison when it does.
TEST(PipelineState, DepthMaskWhileTheTestIsOffSwitchesItOnComparingLess) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    h.disable(Capability::DepthTest);
    SetterCalls calls(h.context());
    h.set_depth_mask(false);
    EXPECT_EQ(calls.enable.calls(), (std::vector{std::tuple<GLenum>{GL_DEPTH_TEST}}));
    EXPECT_EQ(calls.depth_mask.calls(), (std::vector{std::tuple<GLboolean>{GL_FALSE}}));
    // The cache records GL_LESS, so GL is told so.
    EXPECT_EQ(calls.depth_func.calls(), (std::vector{std::tuple<GLenum>{GL_LESS}}));
    EXPECT_EQ(h.pipeline_state().depth_func, GLenum{GL_LESS});
    EXPECT_FALSE(h.pipeline_state().depth_mask);
    EXPECT_GL_MATCHES(h);

    // From here the test is already on, so the setter should not enable it or touch the function.
    calls.clear();
    h.set_depth_mask(true);  // on already: the parameter call alone
    EXPECT_EQ(calls.enable.count(), 0u);
    EXPECT_EQ(calls.depth_mask.count(), 1u);
    EXPECT_EQ(calls.depth_func.count(), 0u);
    EXPECT_GL_MATCHES(h);
}

// Depth writes set to false before the disable are not brought back. Re-enabling through
// set_depth_func resets the mask to true.
TEST(PipelineState, DepthFuncAfterADisableRestoresDepthWrites) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    h.set_depth_mask(false);
    h.disable(Capability::DepthTest);
    SetterCalls calls(h.context());
    h.set_depth_func(GL_GEQUAL);
    EXPECT_EQ(calls.enable.calls(), (std::vector{std::tuple<GLenum>{GL_DEPTH_TEST}}));
    EXPECT_EQ(calls.depth_func.calls(), (std::vector{std::tuple<GLenum>{GL_GEQUAL}}));
    EXPECT_EQ(calls.depth_mask.calls(), (std::vector{std::tuple<GLboolean>{GL_TRUE}}));
    EXPECT_TRUE(h.pipeline_state().depth_mask);
    EXPECT_GL_MATCHES(h);

    calls.clear();
    // With the test already on, only the comparison itself is sent.
    h.set_depth_func(GL_LEQUAL);
    EXPECT_EQ(calls.enable.count(), 0u);
    EXPECT_EQ(calls.depth_mask.count(), 0u);
    EXPECT_EQ(calls.depth_func.count(), 1u);
}

// When set_stencil_op has to switch the stencil test on, it also sets a function that always
// passes, with reference 0 and every mask bit set.
TEST(PipelineState, StencilOpWhileTheTestIsOffAlwaysPassesWithFullMask) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    // A stencil function set before the test went off must not linger in GL.
    h.set_stencil_func(GL_NEVER, 0x3, 9);
    h.disable(Capability::StencilTest);
    SetterCalls calls(h.context());
    h.set_stencil_op(GL_REPLACE, GL_KEEP, GL_INCR);
    EXPECT_EQ(calls.enable.calls(), (std::vector{std::tuple<GLenum>{GL_STENCIL_TEST}}));
    // GL takes the stencil function as (func, ref, mask), so the recorded tuple is in that order.
    EXPECT_EQ(calls.stencil_func.calls(), (std::vector{std::tuple<GLenum, GLint, GLuint>{GL_ALWAYS, 0, 0xFFFFFFFF}}));
    EXPECT_EQ(calls.stencil_op.calls(), (std::vector{std::tuple<GLenum, GLenum, GLenum>{GL_REPLACE, GL_KEEP, GL_INCR}}));
    const PipelineState s = h.pipeline_state();
    EXPECT_EQ(s.stencil_func, GLenum{GL_ALWAYS});
    EXPECT_EQ(s.stencil_mask, 0xFFFFFFFFu);
    EXPECT_EQ(s.stencil_ref, 0);
    EXPECT_GL_MATCHES(h);

    calls.clear();
    h.set_stencil_op(GL_KEEP, GL_KEEP, GL_KEEP);  // on already
    EXPECT_EQ(calls.enable.count(), 0u);
    EXPECT_EQ(calls.stencil_func.count(), 0u);
    EXPECT_EQ(calls.stencil_op.count(), 1u);
}

// When set_stencil_func switches the test on, it resets all three operations to GL_KEEP and drops
// the earlier GL_ZERO, GL_INVERT and GL_DECR_WRAP.
TEST(PipelineState, StencilFuncWhileTheTestIsOffKeepsOnEveryOutcome) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    h.set_stencil_op(GL_ZERO, GL_INVERT, GL_DECR_WRAP);
    h.disable(Capability::StencilTest);
    SetterCalls calls(h.context());
    // The setter takes (func, mask, ref), so (GL_EQUAL, 0xF0, 0x10) reaches GL as (GL_EQUAL, 0x10,
    // 0xF0).
    h.set_stencil_func(GL_EQUAL, 0xF0, 0x10);
    EXPECT_EQ(calls.enable.calls(), (std::vector{std::tuple<GLenum>{GL_STENCIL_TEST}}));
    EXPECT_EQ(calls.stencil_op.calls(), (std::vector{std::tuple<GLenum, GLenum, GLenum>{GL_KEEP, GL_KEEP, GL_KEEP}}));
    EXPECT_EQ(calls.stencil_func.calls(), (std::vector{std::tuple<GLenum, GLint, GLuint>{GL_EQUAL, 0x10, 0xF0}}));
    EXPECT_EQ(h.pipeline_state().stencil_sfail, GLenum{GL_KEEP});
    EXPECT_GL_MATCHES(h);

    calls.clear();
    h.set_stencil_func(GL_EQUAL, 0xF0, 0x10);  // the parameter call is sent every time
    EXPECT_EQ(calls.stencil_func.count(), 1u);
    EXPECT_EQ(calls.enable.count(), 0u);
    EXPECT_EQ(calls.stencil_op.count(), 0u);
}

TEST(PipelineState, DisablingTwiceSwitchesOnce) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    // These two setters switch on scissor and stencil, so all four capabilities in the loop start
    // out on.
    h.set_scissor(0, 0, 4, 4);
    h.set_stencil_func(GL_ALWAYS, 1, 1);
    SetterCalls calls(h.context());
    for (const Capability c : {Capability::Blend, Capability::DepthTest, Capability::StencilTest,
                               Capability::ScissorTest}) {
        calls.clear();
        h.disable(c);
        h.disable(c);
        // The capability is printed as its integer value to show which iteration failed.
        EXPECT_EQ(calls.disable.count(), 1u) << static_cast<int>(c);
        EXPECT_GL_MATCHES(h);
    }
    // The loop disables the capabilities in list order, so the last call recorded is for scissor.
    EXPECT_EQ(calls.disable.calls().back(), std::tuple<GLenum>{GL_SCISSOR_TEST});
    const PipelineState s = h.pipeline_state();
    EXPECT_EQ(s.blend_src, kBlendOff);
    EXPECT_EQ(s.depth_func, kDepthOff);
    EXPECT_EQ(s.stencil_func, kStencilOff);
    EXPECT_FALSE(s.scissor_enabled);
}

// Blending is on from the start, so these setters send only their factor calls.
TEST(PipelineState, BlendFuncAfterTheSeparateFormIsOnePairAgain) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    SetterCalls calls(h.context());
    h.set_blend_func_separate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    EXPECT_EQ(h.pipeline_state().blend_src_alpha, GLenum{GL_ZERO});
    EXPECT_GL_MATCHES(h);
    h.set_blend_func(GL_DST_COLOR, GL_ZERO);
    EXPECT_EQ(h.pipeline_state().blend_src_alpha, kBlendSinglePair);
    EXPECT_GL_MATCHES(h);
    EXPECT_EQ(calls.enable.count(), 0u);  // blending was on from the start
    EXPECT_EQ(calls.blend_func.count(), 1u);
    EXPECT_EQ(calls.blend_func_separate.count(), 1u);

    // Once blending is off, the separate form must switch it back on before sending its factors.
    h.disable(Capability::Blend);
    calls.clear();
    h.set_blend_func_separate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    EXPECT_EQ(calls.enable.calls(), (std::vector{std::tuple<GLenum>{GL_BLEND}}));
    EXPECT_GL_MATCHES(h);
}

// Passing a sentinel to a setter switches that capability off rather than sending the sentinel as
// a GL parameter.
TEST(PipelineState, SentinelValuesInTheSettersSwitchOff) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    // The stencil test is switched on first so that kStencilOff has something to turn off.
    h.set_stencil_func(GL_LESS, 1, 1);
    h.set_depth_func(kDepthOff);
    h.set_stencil_func(kStencilOff, 0, 0);
    h.set_blend_func(kBlendOff, GL_ONE);
    const PipelineState s = h.pipeline_state();
    EXPECT_EQ(s.depth_func, kDepthOff);
    EXPECT_EQ(s.stencil_func, kStencilOff);
    EXPECT_EQ(s.blend_src, kBlendOff);
    EXPECT_GL_MATCHES(h);
    // An alpha source of 776 asks for one pair.
    h.set_blend_func_separate(GL_ONE, GL_ZERO, kBlendSinglePair, GL_ONE);
    EXPECT_EQ(h.pipeline_state().blend_src_alpha, kBlendSinglePair);
    EXPECT_GL_MATCHES(h);
}

// The enable goes out once, but the rectangle is sent on every call, even when it repeats.
TEST(PipelineState, ScissorEnablesOnceAndSendsTheRectangleEveryTime) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    SetterCalls calls(h.context());
    h.set_scissor(1, 2, 30, 40);
    h.set_scissor(1, 2, 30, 40);
    h.set_scissor(-5, 7, 0xFFFFFFFFu, 3);  // sizes beyond INT32_MAX are clamped
    EXPECT_EQ(calls.enable.count(), 1u);
    EXPECT_EQ(calls.scissor.count(), 3u);
    // Here 0xFFFFFFFF is clamped to 0x7FFFFFFF, while the negative x of -5 is stored unchanged.
    EXPECT_EQ(h.pipeline_state().scissor, (ScissorRect{-5, 7, 0x7FFFFFFF, 3}));
    EXPECT_GL_MATCHES(h);
}

// Neither the sRGB switch nor the colour mask is skipped on a repeat, so every call reaches GL.
TEST(PipelineState, FramebufferSrgbAndColorMaskAreSentEveryTime) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    SetterCalls calls(h.context());
    h.set_framebuffer_srgb(true);
    h.set_framebuffer_srgb(true);
    EXPECT_EQ(calls.enable.count(), 2u);
    h.set_framebuffer_srgb(false);
    EXPECT_EQ(calls.disable.calls(), (std::vector{std::tuple<GLenum>{GL_FRAMEBUFFER_SRGB}}));
    EXPECT_GL_MATCHES(h);
    h.set_color_mask(0b1010);
    h.set_color_mask(0b1010);
    EXPECT_EQ(calls.color_mask.count(), 2u);
    // 0b1010 sets bits 1 and 3, so green and alpha are true and red and blue are false.
    EXPECT_EQ(calls.color_mask.calls().back(), (std::tuple<GLboolean, GLboolean, GLboolean, GLboolean>{
                                                    GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE}));
    EXPECT_EQ(h.pipeline_state().color_mask, 0b1010);
    EXPECT_GL_MATCHES(h);
}

// Any sequence of setters leaves GL equal to the cache.
TEST(PipelineState, RandomSetterSequencesKeepGlEqualToTheCache) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    // The fixed seed replays the same 1500 steps on every run, so the step number in a failure
    // message always points to the same call.
    std::mt19937 rng(23);
    // Only a few valid enums are drawn, so every generated call is one GL accepts.
    const GLenum funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_ALWAYS};
    const GLenum ops[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INVERT};
    const GLenum factors[] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR};
    const auto pick = [&](const auto& options) { return options[rng() % std::size(options)]; };
    for (int step = 0; step < 1500; ++step) {
        switch (rng() % 10) {
            // x ranges from -4 to 4, y from 0 to 8, and both sizes from 0 to 49, so empty
            // rectangles occur too.
            case 0: h.set_scissor(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9), rng() % 50, rng() % 50); break;
            // This covers Capability values 0 through 3.
            case 1: h.disable(static_cast<Capability>(rng() % 4)); break;
            case 2: h.set_blend_func(pick(factors), pick(factors)); break;
            case 3: h.set_blend_func_separate(pick(factors), pick(factors), pick(factors), pick(factors)); break;
            case 4: h.set_depth_func(pick(funcs)); break;
            case 5: h.set_depth_mask(rng() % 2 == 0); break;
            case 6: h.set_color_mask(static_cast<std::uint8_t>(rng() % 16)); break;
            // The mask is either all ones or a value below 256, and the reference is one byte.
            case 7: h.set_stencil_func(pick(funcs), rng() % 2 ? 0xFFFFFFFF : rng() % 256, static_cast<std::uint8_t>(rng())); break;
            case 8: h.set_stencil_op(pick(ops), pick(ops), pick(ops)); break;
            case 9: h.set_framebuffer_srgb(rng() % 2 == 0); break;
        }
        // The check runs after every step rather than only at the end, so ASSERT stops at the
        // first step where GL and the cache differ.
        const std::string mismatch = pipeline_mismatch(h.context().functions(), h.pipeline_state());
        ASSERT_EQ(mismatch, "") << "after step " << step << ": " << describe(h.pipeline_state());
    }
}

TEST(PipelineState, ABorrowDuringAnotherStopsTheProgram) {
    // The threadsafe style starts the test binary again in the child process, so the death is
    // checked in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // While the state is held by one borrow, a setter that needs its own borrow ends the process
    // with a message that must contain "already borrowed".
    EXPECT_DEATH(
        {
            const auto renderer = make_renderer();
            auto held = renderer->context().state->borrow();
            renderer->handle().disable(Capability::Blend);
        },
        "already borrowed");
}

}  // namespace
}  // namespace kiln::klr
