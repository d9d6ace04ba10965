// Render targets on a real context: creation and the first clear, resizing, binding and
// restoring, blits and pixel read-back.

#include <gtest/gtest.h>

#include <array>

#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::kWindowSize;
using testing::make_renderer;
using testing::pixel_at;

using Rgba = std::array<std::uint8_t, 4>;
// The colours are compared with read-back RGBA bytes.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

constexpr auto kNearest = kla::TextureFilterKind::Nearest;
constexpr auto kRepeat = kla::TextureWrap::Repeat;

GLint integer(const GlFunctions& gl, GLenum name) {
    GLint v = 0;
    gl.get_integerv(name, &v);
    return v;
}

// For four-value queries such as GL_VIEWPORT and GL_SCISSOR_BOX.
std::array<GLint, 4> four(const GlFunctions& gl, GLenum name) {
    std::array<GLint, 4> v{};
    gl.get_integerv(name, v.data());
    return v;
}

// Each test has a fresh renderer, the handle h for cached pipeline calls, and the raw table for
// direct GL queries that bypass the cache.
class Targets : public ::testing::Test {
protected:
    std::shared_ptr<GlRenderer> renderer = make_renderer();
    PipelineHandle h = renderer->handle();
    const GlFunctions& gl = renderer->context().functions();
};

// The colour attachment is an Srgba8 texture kept in the renderer's store with the requested
// filter and wrap. Creating the target leaves the window bound, and the target is complete once
// bound.
TEST_F(Targets, ANewTargetHasAnSrgbColourTextureInTheStore) {
    const Framebuffer target = Framebuffer::create(*renderer, 12, 7, kla::TextureFilterKind::Linear, kla::TextureWrap::Clamp);
    EXPECT_EQ(target.size(), (kla::UVec2{12, 7}));
    EXPECT_FALSE(target.depth_stencil_key().has_value());
    {
        const ColorTextureRef color = target.color_texture();
        EXPECT_EQ(color->size(), (kla::UVec2{12, 7}));
        EXPECT_EQ(color->kind(), ChannelKind::Srgba8);
        EXPECT_EQ(color->filter(), kla::TextureFilterKind::Linear);
        EXPECT_EQ(color->wrap(), kla::TextureWrap::Clamp);
        // The target's texture has a store entry but no region, so no texture id reaches it.
        EXPECT_EQ(renderer->textures().borrow()->region_count(), 0u);  // mapped by no id
    }
    EXPECT_EQ(integer(gl, GL_FRAMEBUFFER_BINDING), 0);  // creation leaves the window bound
    target.bind();
    EXPECT_EQ(gl.check_framebuffer_status(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});

    // The quad buffer's layout: two floats at 0 and two at 8, 16 bytes a vertex.
    target.quad_buffer().bind();
    GLint size = 0, offset_stride = 0, enabled = 0;
    // Attribute 1 is the second pair of floats. Its stride should be the whole 16-byte vertex.
    gl.get_vertex_attribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    gl.get_vertex_attribiv(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &offset_stride);
    gl.get_vertex_attribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(offset_stride, 16);
    EXPECT_EQ(enabled, 1);
}

// Creation clears only the buffers the target has: colour alone, or colour, depth and stencil
// together, in the order the targets were made.
TEST_F(Targets, CreationClearsTheBuffersTheTargetHas) {
    CallLog<&GlFunctions::clear> clears(renderer->context());
    const Framebuffer colour = Framebuffer::create(*renderer, 4, 4, kNearest, kRepeat);
    const Framebuffer depth = Framebuffer::create_with_depth_stencil(*renderer, 4, 4, kNearest, kRepeat);
    EXPECT_EQ(clears.calls(), (std::vector{std::tuple<GLbitfield>{GL_COLOR_BUFFER_BIT},
                                           std::tuple<GLbitfield>{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                                  GL_STENCIL_BUFFER_BIT}}));
    ASSERT_TRUE(depth.depth_stencil_key().has_value());
    EXPECT_EQ(renderer->textures().borrow()->texture(*depth.depth_stencil_key())->kind(), ChannelKind::DepthStencil);
    depth.bind();
    EXPECT_EQ(gl.check_framebuffer_status(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
}

// A zero in either dimension becomes 1, both at creation and on resize, and the colour texture
// follows.
TEST_F(Targets, SizesOfZeroAreTakenAsOne) {
    Framebuffer target = Framebuffer::create(*renderer, 0, 0, kNearest, kRepeat);
    EXPECT_EQ(target.size(), (kla::UVec2{1, 1}));
    target.resize(5, 0);
    EXPECT_EQ(target.size(), (kla::UVec2{5, 1}));
    EXPECT_EQ(target.color_texture()->size(), (kla::UVec2{5, 1}));
}

// A resize to the current size creates no textures and keeps the framebuffer name, both keys and
// the texture name.
TEST_F(Targets, ResizingToTheSameSizeKeepsEveryName) {
    Framebuffer target = Framebuffer::create_with_depth_stencil(*renderer, 16, 8, kNearest, kRepeat);
    const GLuint framebuffer = target.name();
    const TextureKey color = target.color_key();
    const GLuint color_name = target.color_texture()->name();
    const TextureKey depth = *target.depth_stencil_key();
    CallLog<&GlFunctions::gen_textures> gen(renderer->context());
    target.resize(16, 8);
    EXPECT_EQ(gen.count(), 0u);
    EXPECT_EQ(target.name(), framebuffer);
    EXPECT_EQ(target.color_key(), color);
    EXPECT_EQ(*target.depth_stencil_key(), depth);
    EXPECT_EQ(target.color_texture()->name(), color_name);
}

// A new size drops both old keys from the store, leaving only the two new textures, which keep
// filter and wrap. Binding then sets the viewport to the new size.
TEST_F(Targets, ResizingReplacesTheAttachments) {
    Framebuffer target = Framebuffer::create_with_depth_stencil(*renderer, 16, 8, kla::TextureFilterKind::Linear,
                                                                 kla::TextureWrap::Mirror);
    const TextureKey old_color = target.color_key();
    const TextureKey old_depth = *target.depth_stencil_key();
    target.resize(20, 10);
    EXPECT_EQ(target.size(), (kla::UVec2{20, 10}));
    {
        const auto store = renderer->textures().borrow();
        EXPECT_EQ(store->texture(old_color), nullptr);
        EXPECT_EQ(store->texture(old_depth), nullptr);
        EXPECT_EQ(store->texture_count(), 2u);
        const Texture* color = store->texture(target.color_key());
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->size(), (kla::UVec2{20, 10}));
        EXPECT_EQ(color->filter(), kla::TextureFilterKind::Linear);
        EXPECT_EQ(color->wrap(), kla::TextureWrap::Mirror);
        EXPECT_EQ(store->texture(*target.depth_stencil_key())->size(), (kla::UVec2{20, 10}));
    }
    const BoundTarget bound = target.bind();
    EXPECT_EQ(bound.width, 20u);
    EXPECT_EQ(gl.check_framebuffer_status(GL_FRAMEBUFFER), GLenum{GL_FRAMEBUFFER_COMPLETE});
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 20, 10}));
}

// The store's count drops from 2 to 0 when the target goes out of scope.
TEST_F(Targets, DroppingATargetReleasesItsAttachments) {
    {
        const Framebuffer target = Framebuffer::create_with_depth_stencil(*renderer, 4, 4, kNearest, kRepeat);
        EXPECT_EQ(renderer->textures().borrow()->texture_count(), 2u);
    }
    EXPECT_EQ(renderer->textures().borrow()->texture_count(), 0u);
}

// A 2 × 2 target whose bottom GL row is red and top GL row blue reads back blue first.
TEST_F(Targets, ReadBackPutsTheTopRowFirst) {
    const Framebuffer target = Framebuffer::create(*renderer, 2, 2, kNearest, kRepeat);
    target.bind();
    // With the scissor, each clear reaches only one GL row. This row ends up as image row 1 in the
    // read-back.
    h.set_scissor(0, 0, 2, 1);  // GL row 0, the bottom
    h.clear_srgb(0xFF0000FF);
    h.set_scissor(0, 1, 2, 1);
    h.clear_srgb(0xFFFF0000);
    h.disable(Capability::ScissorTest);
    const auto image = target.read_pixels();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    ASSERT_EQ(image->pixels.size(), 16u);
    // Image row 0 holds the top GL row, the one cleared second.
    EXPECT_EQ(pixel_at(image->pixels, 2, 0, 0), kBlue);
    EXPECT_EQ(pixel_at(image->pixels, 2, 1, 0), kBlue);
    EXPECT_EQ(pixel_at(image->pixels, 2, 0, 1), kRed);
    EXPECT_EQ(pixel_at(image->pixels, 2, 1, 1), kRed);
}

// read_pixels binds the target for reading and then restores whatever read binding it found, on
// success and on failure alike.
TEST_F(Targets, ReadBackRestoresTheReadBindingOnEveryPath) {
    const Framebuffer target = Framebuffer::create(*renderer, 2, 2, kNearest, kRepeat);
    const Framebuffer other = Framebuffer::create(*renderer, 2, 2, kNearest, kRepeat);
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, other.name());
    ASSERT_TRUE(target.read_pixels().has_value());
    EXPECT_EQ(static_cast<GLuint>(integer(gl, GL_READ_FRAMEBUFFER_BINDING)), other.name());

    // With an error already pending, the read fails. It also drains that error, as the last check
    // shows.
    gl.enable(0xDEAD);  // a pending GL error fails the read
    EXPECT_FALSE(target.read_pixels().has_value());
    EXPECT_EQ(static_cast<GLuint>(integer(gl, GL_READ_FRAMEBUFFER_BINDING)), other.name());
    EXPECT_EQ(gl.get_error(), GLenum{GL_NO_ERROR});  // drained by the read
}

// bind_default_framebuffer records the bound target and viewport, then binds the window and sets
// viewport and scissor box to the window size. restore_framebuffer sets both the viewport and the
// scissor box to the saved viewport.
TEST_F(Targets, RestoringMakesTheScissorBoxTheRestoredViewport) {
    const Framebuffer target = Framebuffer::create(*renderer, 8, 8, kNearest, kRepeat);
    target.bind();
    gl.viewport(1, 2, 5, 6);
    // This rectangle is in the cache before saving. After the restore the cache holds {1, 2, 5,
    // 6}, so setting {3, 3, 1, 1} again differs and is sent once.
    h.set_scissor(3, 3, 1, 1);
    const SavedBinding saved = bind_default_framebuffer(*renderer, kWindowSize, kWindowSize);
    EXPECT_EQ(integer(gl, GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{0, 0, GLint{kWindowSize}, GLint{kWindowSize}}));
    EXPECT_EQ(four(gl, GL_SCISSOR_BOX), (std::array<GLint, 4>{0, 0, GLint{kWindowSize}, GLint{kWindowSize}}));
    EXPECT_EQ(saved.framebuffer, target.name());
    EXPECT_EQ(saved.viewport, (std::array<GLint, 4>{1, 2, 5, 6}));

    restore_framebuffer(saved);
    EXPECT_EQ(static_cast<GLuint>(integer(gl, GL_FRAMEBUFFER_BINDING)), target.name());
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{1, 2, 5, 6}));
    EXPECT_EQ(four(gl, GL_SCISSOR_BOX), (std::array<GLint, 4>{1, 2, 5, 6}));
    // The cache follows the box, so the earlier rectangle is sent again when asked for.
    EXPECT_EQ(h.pipeline_state().scissor, (ScissorRect{1, 2, 5, 6}));
    CallLog<&GlFunctions::scissor> scissors(renderer->context());
    h.set_scissor(3, 3, 1, 1);
    EXPECT_EQ(scissors.count(), 1u);
}

TEST_F(Targets, NestedSavingBindsReturnWhereTheyStarted) {
    const Framebuffer outer = Framebuffer::create(*renderer, 10, 6, kNearest, kRepeat);
    const Framebuffer inner = Framebuffer::create(*renderer, 3, 2, kNearest, kRepeat);
    // Starts from the window at its own size, so the outer save records framebuffer 0 and the
    // full-window viewport.
    bind_default_framebuffer_sized(renderer->context(), kWindowSize, kWindowSize);
    // The saved binding's width is that of the target now bound, 10, while its framebuffer and
    // viewport are what it replaced.
    const SavedBinding a = outer.bind_saving_previous();
    EXPECT_EQ(a.width, 10u);
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 10, 6}));
    const SavedBinding b = inner.bind_saving_previous();
    EXPECT_EQ(b.framebuffer, outer.name());
    EXPECT_EQ(four(gl, GL_SCISSOR_BOX), (std::array<GLint, 4>{0, 0, 3, 2}));
    // Restores run in reverse order of the binds, each returning to the binding its own bind
    // replaced.
    restore_framebuffer(b);
    EXPECT_EQ(static_cast<GLuint>(integer(gl, GL_FRAMEBUFFER_BINDING)), outer.name());
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{0, 0, 10, 6}));
    restore_framebuffer(a);
    EXPECT_EQ(integer(gl, GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(four(gl, GL_VIEWPORT), (std::array<GLint, 4>{0, 0, GLint{kWindowSize}, GLint{kWindowSize}}));
}

// blit_from copies the whole 8×8 source with its lower-left corner at x 4 and GL row 6 of the
// bound target, so columns 4–11 turn green. The read binding is left as it was.
TEST_F(Targets, ABlitCopiesTheWholeTargetAtAPosition) {
    const Framebuffer source = Framebuffer::create_with_depth_stencil(*renderer, 8, 8, kNearest, kRepeat);
    const Framebuffer dest = Framebuffer::create(*renderer, 16, 16, kNearest, kRepeat);
    source.bind();
    h.clear_srgb(0xFF00FF00);
    dest.bind();
    h.clear_srgb(0xFF000000);
    // A read binding that differs from the source, so the check after the blit shows that it is
    // restored.
    gl.bind_framebuffer(GL_READ_FRAMEBUFFER, dest.name());
    source.blit_from(4, 6);
    EXPECT_EQ(static_cast<GLuint>(integer(gl, GL_READ_FRAMEBUFFER_BINDING)), dest.name());
    EXPECT_EQ(gl.get_error(), GLenum{GL_NO_ERROR});
    const auto image = dest.read_pixels();
    ASSERT_TRUE(image.has_value());
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            // GL rows 6..13 are image rows 16 - 14 .. 16 - 7.
            const bool inside = x >= 4 && x < 12 && y >= 2 && y < 10;
            ASSERT_EQ(pixel_at(image->pixels, 16, x, y), inside ? kGreen : kBlack) << x << ", " << y;
        }
    }
}

// Both targets are cleared again in each case. A colour blit leaves the destination's depth at its
// cleared 1.0, while ColorAndDepth copies the source's 0.25.
TEST_F(Targets, AColourOnlyBlitLeavesTheDestinationsDepth) {
    const Framebuffer source = Framebuffer::create_with_depth_stencil(*renderer, 4, 4, kNearest, kRepeat);
    const Framebuffer dest = Framebuffer::create_with_depth_stencil(*renderer, 4, 4, kNearest, kRepeat);
    const auto depth_of = [&](const Framebuffer& target) {
        gl.bind_framebuffer(GL_READ_FRAMEBUFFER, target.name());
        float depth = -1;
        // Reads one depth value at pixel (1, 1) as a float from the target bound for reading.
        gl.read_pixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    };
    struct Case {
        BlitBuffers buffers;
        float depth;
    };
    for (const Case& c : {Case{BlitBuffers::Color, 1.0f}, Case{BlitBuffers::ColorAndDepth, 0.25f}}) {
        SCOPED_TRACE(c.buffers == BlitBuffers::Color ? "colour" : "colour and depth");
        source.bind();
        h.set_clear_depth(0.25f);
        h.clear_srgb(0xFF00FF00);
        h.clear(GL_DEPTH_BUFFER_BIT);
        dest.bind();
        h.set_clear_depth(1.0f);
        h.clear_srgb(0xFF000000);
        h.clear(GL_DEPTH_BUFFER_BIT);
        source.blit_from(0, 0, c.buffers);
        EXPECT_EQ(gl.get_error(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(pixel_at(dest.read_pixels()->pixels, 4, 1, 1), kGreen);
        EXPECT_FLOAT_EQ(depth_of(dest), c.depth);
    }
}

// The whole window is cleared, then an 8×8 scissored corner is cleared at the GL origin, and the
// window is read back. A target blitted from the window must then read back byte for byte the
// same.
TEST_F(Targets, TheWindowIsBlittedAndReadBack) {
    const BoundTarget window = bind_default_framebuffer_sized(renderer->context(), kWindowSize, kWindowSize);
    EXPECT_EQ(window.width, kWindowSize);
    h.clear_srgb(0xFFFF0000);
    h.set_scissor(0, 0, 8, 8);
    h.clear_srgb(0xFF0000FF);
    h.disable(Capability::ScissorTest);

    const auto window_image = read_window_pixels(renderer->context(), kWindowSize, kWindowSize);
    ASSERT_TRUE(window_image.has_value());
    EXPECT_EQ(pixel_at(window_image->pixels, kWindowSize, 0, kWindowSize - 1), kRed);
    EXPECT_EQ(pixel_at(window_image->pixels, kWindowSize, 0, 0), kBlue);

    const Framebuffer copy = Framebuffer::create(*renderer, kWindowSize, kWindowSize, kNearest, kRepeat);
    copy.bind();
    blit_from_window(renderer->context(), 0, 0, kWindowSize, kWindowSize);
    const auto image = copy.read_pixels();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, window_image->pixels);
}

}  // namespace
}  // namespace kiln::klr
