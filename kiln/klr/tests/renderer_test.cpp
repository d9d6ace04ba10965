// The renderer on a real context: loading the function table, creation and its failure, the
// driver's identity, and the sRGB clears read back from an sRGB target.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

#include "anvil/util/testing/log_capture.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/log.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::make_renderer;
using testing::pixel_at;

// Each test loads a real context's function table or builds a renderer on it, then checks GL state
// through getters, CallLog hooks and captured log text. The sRGB tests write a packed colour and
// read it back two ways: as GL's float clear value and as the byte written to a 1 × 1 sRGB target.
// CallLog wraps a single entry of the function table so a test can count its calls or replace it.
// The loader tests use their own loader to hide one named entry.
TEST(GlFunctionTable, LoadsTheContextsVersionAndExtensions) {
    const auto gl = testing::load_functions();
    EXPECT_TRUE(gl->version.at_least(4, 1));
    EXPECT_FALSE(gl->version.is_embedded);
    ASSERT_TRUE(gl->version.vendor_info.has_value());
    EXPECT_NE(gl->version.vendor_info->find("Mesa"), std::string::npos);
    EXPECT_FALSE(detect_gles(*gl));
    EXPECT_TRUE(gl->has_extension("GL_KHR_debug"));
    // A prefix of a listed extension must not match, so has_extension compares whole names.
    EXPECT_FALSE(gl->has_extension("GL_KHR_deb"));
    EXPECT_TRUE(std::is_sorted(gl->extensions.begin(), gl->extensions.end()));
    EXPECT_GE(gl->max_texture_size, 16384u);
    EXPECT_NE(gl->debug_message_callback, nullptr);
}

// Wraps the test window's real loader and names one entry point that should appear absent.
struct NamedGap {
    kle::GlLoader real;
    const char* missing;
};

// The NamedGap arrives through the untyped context pointer; the named function yields null, and
// every other name goes to the real loader.
void* load_except(void* context, const char* name) {
    const auto* gap = static_cast<const NamedGap*>(context);
    if (std::strcmp(name, gap->missing) == 0) return nullptr;
    return gap->real(name);
}

TEST(GlFunctionTable, AMissingEntryPointIsNamed) {
    NamedGap gap{testing::test_window().gl_loader(), "glTexStorage2D"};
    // GlLoader pairs the plain function with the context pointer handed back to it on each lookup.
    const auto gl = GlFunctions::load(kle::GlLoader{&load_except, &gap});
    ASSERT_FALSE(gl.has_value());
    EXPECT_EQ(gl.error().message(), "OpenGL function glTexStorage2D is not available");

    // Optional entries may be missing.
    gap.missing = "glDebugMessageCallbackKHR";
    const auto with_gap = GlFunctions::load(kle::GlLoader{&load_except, &gap});
    ASSERT_TRUE(with_gap.has_value());
    // Loading still succeeds, and the optional entry is left null.
    EXPECT_EQ((*with_gap)->debug_message_callback_khr, nullptr);
}

TEST(GlRendererCreation, FailsWithoutAVertexArray) {
    auto gl = testing::load_functions();
    {
        CallLog<&GlFunctions::gen_vertex_arrays> gen(*gl);
        // The replacement writes name 0 for every requested vertex array, which create treats as
        // failure.
        gen.replace_with([](GLsizei n, GLuint* names) { std::fill_n(names, n, 0u); });
        const auto renderer = GlRenderer::create(gl, PipelineState::initial(), false);
        ASSERT_FALSE(renderer.has_value());
        EXPECT_EQ(renderer.error().message(), "Cannot create vertex array");
    }
}

TEST(GlRendererCreation, BindsItsVertexArrayAndLogsTheDriver) {
    // Records everything sent to the renderer's log while the renderer is made.
    anvil::test_support::LogCapture capture(gl_renderer_log());
    const auto renderer = make_renderer();
    const GlFunctions& gl = renderer->context().functions();
    GLint vertex_array = 0;
    // After creation the renderer's vertex array must be the bound one.
    gl.get_integerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    EXPECT_NE(vertex_array, 0);

    const GlInfo info = GlInfo::query(renderer->context());
    EXPECT_NE(info.renderer.find("llvmpipe"), std::string::npos) << info.renderer;
    EXPECT_EQ(info.api, "OpenGL");
    ASSERT_TRUE(info.version && info.driver && info.vendor && info.shader_version);
    EXPECT_TRUE(info.version->starts_with("4."));
    // The driver string GlInfo reports is the vendor_info the function table parsed from the
    // version.
    EXPECT_EQ(*info.driver, *gl.version.vendor_info);
    EXPECT_GE(info.max_texture_size, 16384u);

    // The log must hold exactly this one trace line, with the same values GlInfo reports.
    const std::string want = fmt::format("trace GlRenderer({}) {}: OpenGL, vendor {}, driver {}, shader_version {}, tex: {}\n",
                                         info.renderer, *info.version, *info.vendor, *info.driver,
                                         *info.shader_version, info.max_texture_size);
    EXPECT_EQ(capture.text(), want);
    EXPECT_FALSE(renderer->context().is_embedded());
    EXPECT_FALSE(renderer->context().applies_labels());
}

TEST(GlRendererCreation, TheRendererReleasesItsVertexArray) {
    auto renderer = make_renderer();
    // Holds its own copy of the function table so GL can still be queried after the renderer is
    // gone.
    const auto gl = renderer->context().gl;
    CallLog<&GlFunctions::delete_vertex_arrays> deletes(*gl);
    renderer.reset();
    // Destroying the renderer deletes its vertex array exactly once and leaves the binding at 0.
    EXPECT_EQ(deletes.count(), 1u);
    GLint vertex_array = -1;
    gl->get_integerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    EXPECT_EQ(vertex_array, 0);
}

// A 1 × 1 sRGB target, bound.
struct SrgbTarget {
    // A 1 × 1 target with nearest filtering and clamped wrap, bound at construction so later
    // clears land in it.
    explicit SrgbTarget(const GlRenderer& renderer)
        : target(Framebuffer::create(renderer, 1, 1, kla::TextureFilterKind::Nearest, kla::TextureWrap::Clamp)) {
        target.bind();
    }
    std::array<std::uint8_t, 4> read() const {
        const auto image = target.read_pixels();
        EXPECT_TRUE(image.has_value());
        // Returns zeros if reading fails, after the EXPECT has already recorded the failure; the
        // pixel is x 0, y 0 in a row 1 pixel wide.
        return image ? pixel_at(image->pixels, 1, 0, 0) : std::array<std::uint8_t, 4>{};
    }
    Framebuffer target;
};

TEST(SrgbClears, ClearColoursAreTheTablesValues) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    const SrgbTarget target(*renderer);
    std::array<float, 4> clear{};

    // Red byte 0xFF in the lowest position and alpha 0xFF in the highest give a clear value of
    // exactly 1, 0, 0, 1.
    h.clear_srgb(0xFF0000FF);
    renderer->context().functions().get_floatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_EQ(clear, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(target.read(), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

    h.clear_srgb(0x80808080);
    renderer->context().functions().get_floatv(GL_COLOR_CLEAR_VALUE, clear.data());
    // Colour byte 128 becomes the linear value 0.2158605, but alpha is only divided by 255 (128 /
    // 255 = 0.5019608); writing to the sRGB target encodes the colour back to 128.
    EXPECT_FLOAT_EQ(clear[0], 0.2158605f);
    EXPECT_FLOAT_EQ(clear[1], 0.2158605f);
    EXPECT_FLOAT_EQ(clear[2], 0.2158605f);
    EXPECT_FLOAT_EQ(clear[3], 0.5019608f);
    EXPECT_EQ(target.read(), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));

    // Red in the lowest byte, alpha in the highest.
    h.clear_srgb(0x40302010);
    EXPECT_EQ(target.read(), (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));
}

// Every entry of the table, encoded back to sRGB by GL when it writes the target, gives its index.
TEST(SrgbClears, EveryTableEntryRoundTripsThroughAnSrgbTarget) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    const SrgbTarget target(*renderer);
    for (std::uint32_t c = 0; c < 256; ++c) {
        // Grey c in every colour channel, with opaque alpha in the top byte.
        h.clear_srgb(c | (c << 8) | (c << 16) | (0xFFu << 24));
        const auto p = target.read();
        ASSERT_EQ(p, (std::array<std::uint8_t, 4>{std::uint8_t(c), std::uint8_t(c), std::uint8_t(c), 255})) << c;
    }
}

TEST(SrgbClears, SetClearColourDoesNotClear) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    const SrgbTarget target(*renderer);
    h.clear_srgb(0xFF00FF00);
    // The clear hook is set up after the first clear, so only calls made by the later steps are
    // counted.
    CallLog<&GlFunctions::clear> clears(renderer->context());
    h.set_clear_color_srgb(0xFFFFFFFF);
    EXPECT_EQ(clears.count(), 0u);
    // The target still holds the earlier green clear; storing white only takes effect at the next
    // clear.
    EXPECT_EQ(target.read(), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    h.clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(target.read(), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(SrgbClears, DepthAndStencilClearValues) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    const GlFunctions& gl = renderer->context().functions();
    // No target is bound here; only the stored depth and stencil clear values are read back.
    h.set_clear_depth(0.25f);
    h.set_clear_stencil(0xA5);
    float depth = 0;
    GLint stencil = 0;
    gl.get_floatv(GL_DEPTH_CLEAR_VALUE, &depth);
    gl.get_integerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    EXPECT_EQ(depth, 0.25f);
    EXPECT_EQ(stencil, 0xA5);
}

}  // namespace
}  // namespace kiln::klr
