// The flush on a real context: targets, clears, blits, scissors, the pipeline cache, uniforms,
// the presentation of the last picture, and frames larger than one vertex buffer.

#include "velmora/world/draw_flush.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <vector>

#include "anvil/util/named_logger.hpp"
#include "kiln/kla/testing/golden_picture.hpp"
#include "kiln/klr/testing/gl_state.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/tests/gl_suite.hpp"

namespace velmora::world {
namespace {

using testing::GlWorld;
using testing::Rgba;
using testing::kWindowSize;

class FlushTest : public testing::GlSuite {
protected:
    GlWorld& w = *world;
    DrawState& ds = *world->draw_state;
};

const kla::TextureId kCorners{static_cast<kla::AssetId>(0xc0), 0};
const kla::TextureId kWhite{static_cast<kla::AssetId>(0xc1), 0};
const kla::TextureId kStripFrame0{static_cast<kla::AssetId>(0xc2), 0};
const kla::TextureId kStripFrame1{static_cast<kla::AssetId>(0xc2), 1};

void insert_common_textures(GlWorld& w) {
    static bool done = false;
    if (done) return;
    done = true;
    // Row 0 of the image is its bottom: red, green on the bottom row; blue, white on top.
    const std::vector<Rgba> corners = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    w.insert_texture(kCorners, 2, 2, corners);
    const std::vector<Rgba> white = {{255, 255, 255, 255}};
    w.insert_texture(kWhite, 1, 1, white);
    std::vector<Rgba> strip;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) strip.push_back(Rgba{std::uint8_t(x * 36), std::uint8_t(y * 36), 128, 255});
    w.insert_texture(kStripFrame0, 8, 8, strip);
    for (Rgba& p : strip) p = Rgba{p[1], 200, p[0], 255};
    w.insert_texture(kStripFrame1, 8, 8, strip);
}

TEST_F(FlushTest, AQuadLandsWhereItsRecordSaysTopRowUp) {
    insert_common_textures(w);
    w.begin({128, 128});
    ds.set_target(RenderTarget::PlayerAnimationRuntime);
    ds.clear_color({0, 0, 0, 0});
    ds.push_record(testing::quad(kCorners, 2, 2, 3, 5));
    w.flush({128, 128});
    const auto image = w.read(RenderTarget::PlayerAnimationRuntime);
    EXPECT_EQ(testing::pixel(image, 128, 3, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 4, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 3, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 4, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 2, 5), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(testing::pixel(image, 128, 5, 6), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 1u);
}

// Clears, sprites on two targets, a surface drawn, a scissored clear at the top, and the picture
// blitted to the window: `Staging` ends up holding the window's picture.
TEST_F(FlushTest, ScriptedFrameMatchesTheGoldenPicture) {
    insert_common_textures(w);
    auto strip = std::make_shared<kla::Animation>();
    strip->frame_size = {8, 8};
    strip->frame_len = 2;
    strip->offset = {{kla::HorizontalOffset::Kind::Middle, 0}, {kla::VerticalOffset::Kind::Middle, 0}};
    kle::SpriteComponent sprite{strip, static_cast<kla::AssetId>(0xc2), {255, 255, 255, 255}, {}};

    w.begin();
    ds.clear_color({30, 60, 90, 255});
    ds.push_sprite({16, 16, 2, 2, 0}, sprite, {});
    sprite.state.frame = 1;
    sprite.color = {255, 128, 128, 160};
    ds.push_sprite({40, 20, 1, 3, 0.5f}, sprite, {});

    ds.set_target(RenderTarget::Rotation);
    ds.clear_color({200, 200, 40, 255});
    ds.push_sprite({10, 10, 4, 4, 0}, sprite, {});
    ds.set_target(RenderTarget::Staging);
    const klr::Framebuffer& rotation = w.surface(RenderTarget::Rotation);
    ds.push_surface({klr::texture_key_bits(rotation.color_key()), 1000, 1000}, {36, 36, 0.024f, 0.024f, 0},
                    0xffffffff, std::nullopt);

    // A scissor at the top of the view limits the clear to the top rows.
    ds.set_scissor(ScissorRect{0, 0, 64, 6});
    ds.clear_color({255, 0, 255, 255});
    ds.set_scissor(std::nullopt);

    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    w.flush();

    const auto image = w.read(RenderTarget::Staging);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 0, 0), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(testing::pixel(image, kWindowSize, 63, 5), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(testing::pixel(image, kWindowSize, 0, 6), (Rgba{30, 60, 90, 255}));
    const std::string mismatch = kiln::kla::testing::golden_picture_mismatch(
        "tests/golden/scripted_frame.png", {kWindowSize, kWindowSize, image}, 0);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
    EXPECT_EQ(kiln::klr::testing::pipeline_mismatch(w.renderer->context().functions(),
                                                    w.renderer->handle().pipeline_state()),
              "");
}

TEST_F(FlushTest, PresentingShowsThePreviousPictureAgain) {
    insert_common_textures(w);
    w.begin();
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.clear_color({10, 120, 230, 255});
    ds.push_record(testing::quad(kCorners, 2, 2, 20, 20));
    w.flush();
    const auto drawn = kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize);
    ASSERT_TRUE(drawn.has_value());

    // Something else reaches the window; presenting brings the last frame back.
    const klr::SavedBinding saved = klr::bind_default_framebuffer(*w.renderer, kWindowSize, kWindowSize);
    w.renderer->handle().clear_srgb(0xff00ff00);
    klr::restore_framebuffer(saved);
    const auto cleared = kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize);
    ASSERT_NE(cleared->pixels, drawn->pixels);

    w.gpu->present_world_target(w.view());
    const auto shown = kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize);
    EXPECT_EQ(shown->pixels, drawn->pixels);
    EXPECT_EQ(testing::pixel(shown->pixels, kWindowSize, 20, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(w.renderer->handle().pipeline_state().framebuffer_srgb);
}

TEST_F(FlushTest, AFrameThatNeverTargetsTheWindowStillCopiesIt) {
    insert_common_textures(w);
    w.begin();
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.clear_color({1, 2, 3, 255});
    w.flush();
    w.begin();
    ds.clear_color({250, 250, 250, 255});  // into Staging only
    w.flush();
    // Staging is cleared and drawn, then replaced by the window's picture.
    EXPECT_EQ(testing::pixel(w.read(RenderTarget::Staging), kWindowSize, 5, 5), (Rgba{1, 2, 3, 255}));
}

// A window whose last change was a copy of `Staging` shows `Staging` already: the closing copy
// back is left out (a window without alpha reads back opaque, so `Staging` only becomes opaque),
// and presenting still shows the frame. Anything drawn onto the window after the copy, or a
// scissor that limits the copy, brings the closing copy back. Either way `Staging` ends as the
// window reads back: every 8-bit value through the copy, a translucent sprite's alpha included.
TEST_F(FlushTest, TheWindowIsCopiedBackOnlyWhenItDiffersFromStaging) {
    insert_common_textures(w);
    const kla::TextureId every_value{static_cast<kla::AssetId>(0xc3), 0};
    std::vector<Rgba> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(Rgba{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 255});
    w.insert_texture(every_value, 16, 16, values);
    struct Case {
        const char* name;
        bool draw_after, scissor, skipped;
    };
    const Case cases[] = {
        {"a copy of Staging", false, false, true},
        {"a sprite drawn onto the window after the copy", true, false, false},
        {"a scissored copy", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window first shows something else, so a scissored copy leaves a part of it.
        w.begin();
        ds.set_target(RenderTarget::WindowFramebuffer);
        ds.clear_color({200, 10, 10, 255});
        w.flush();

        w.begin();
        ds.clear_color({30, 60, 90, 255});
        ds.push_record(testing::quad(kCorners, 2, 2, 10, 10));
        ds.push_record(testing::quad(kWhite, 1, 1, 60, 60, 0x80ffffff));
        ds.set_blend(std::nullopt);
        ds.push_record(testing::quad(every_value, 16, 16, 20, 20));
        if (c.scissor) ds.set_scissor(ScissorRect{0, 0, 32, 64});
        ds.set_target(RenderTarget::WindowFramebuffer);
        ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
        ds.set_scissor(std::nullopt);
        if (c.draw_after) ds.push_record(testing::quad(kWhite, 1, 1, 40, 40));
        w.flush();
        EXPECT_EQ(w.gpu->last_flush().window_copy_skipped, c.skipped);

        const auto window = kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(w.read(RenderTarget::Staging), window->pixels) << "Staging holds the window's picture";
        EXPECT_EQ(testing::pixel(window->pixels, kWindowSize, 10, 10), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(testing::pixel(window->pixels, kWindowSize, 50, 5),
                  (c.scissor ? Rgba{200, 10, 10, 255} : Rgba{30, 60, 90, 255}));
        EXPECT_EQ(testing::pixel(window->pixels, kWindowSize, 40, 40),
                  (c.draw_after ? Rgba{255, 255, 255, 255} : c.scissor ? Rgba{200, 10, 10, 255} : Rgba{30, 60, 90, 255}));
        w.gpu->present_world_target(w.view());
        const auto shown = kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize);
        EXPECT_EQ(shown->pixels, window->pixels);
    }
}

// Depth written with the test passing always is kept for a later frame that tests it, whether it
// stays in `Staging` over frames that copy `Staging` into the window, reaches a draw on the window
// after such a copy, or comes back into `Staging` with the window's picture. Only a copy into the
// window whose depth nothing reads leaves the depth out.
TEST_F(FlushTest, DepthWrittenWithoutATestIsKeptForALaterTest) {
    constexpr std::uint32_t kLess = 0x0201;
    const kla::TextureId white16{static_cast<kla::AssetId>(0xc4), 0};
    w.insert_texture(white16, 16, 16, std::vector<Rgba>(256, Rgba{255, 255, 255, 255}));
    const auto at_depth = [&](float x, float y, float depth, std::uint32_t color) {
        DrawRecord r = testing::quad(white16, 16, 16, x, y, color);
        r.depth = depth;
        return r;
    };
    constexpr std::uint32_t kWhiteColor = 0xffffffff, kRed = 0xff0000ff, kGreen = 0xff00ff00;
    // Near quads: white at (8, 8) in `Staging`, green at (40, 8) on the window; then a far red
    // quad over both with the test "less".
    const auto near_quads = [&](bool green_on_window) {
        ds.clear_depth(1.0f);
        ds.push_record(at_depth(8, 8, 0.2f, kWhiteColor));
        ds.set_target(RenderTarget::WindowFramebuffer);
        ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
        if (green_on_window) ds.push_record(at_depth(40, 8, 0.2f, kGreen));
    };
    const auto far_quads = [&]() {
        ds.set_depth_test(DepthState{kLess, true});
        ds.push_record(at_depth(0, 0, 0.6f, kRed));
        ds.push_record(at_depth(32, 0, 0.6f, kRed));
        ds.set_depth_test(DepthState{});
    };
    const auto window = [&]() {
        return kiln::klr::read_window_pixels(w.renderer->context(), kWindowSize, kWindowSize)->pixels;
    };
    const Rgba red{255, 0, 0, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};

    // Drawn into `Staging`, copied to the window; a frame without any depth test between.
    w.begin();
    near_quads(false);
    w.flush();
    EXPECT_EQ(w.gpu->last_flush().depth_copies_skipped, 1u);
    w.begin();
    ds.push_record(at_depth(40, 40, 0.9f, kWhiteColor));
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    w.flush();
    w.begin();
    far_quads();
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    w.flush();
    auto image = window();
    EXPECT_EQ(testing::pixel(image, kWindowSize, 12, 12), black) << "hidden by the white quad's depth";
    EXPECT_EQ(testing::pixel(image, kWindowSize, 2, 2), red);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 44, 12), red);

    // The far quads tested on the window right after the copy.
    w.begin();
    near_quads(false);
    ds.set_target(RenderTarget::WindowFramebuffer);
    far_quads();
    w.flush();
    EXPECT_EQ(w.gpu->last_flush().depth_copies_skipped, 0u);
    image = window();
    EXPECT_EQ(testing::pixel(image, kWindowSize, 12, 12), white);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 2, 2), red);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 44, 12), red);

    // A quad drawn on the window after the copy: the window's depth, the copied depth of
    // `Staging` and the green quad's, comes back into `Staging` and hides the far quads in the
    // next frame.
    w.begin();
    near_quads(true);
    w.flush();
    EXPECT_EQ(w.gpu->last_flush().depth_copies_skipped, 0u);
    w.begin();
    far_quads();
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    w.flush();
    image = window();
    EXPECT_EQ(testing::pixel(image, kWindowSize, 12, 12), black);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 44, 12), black) << "hidden by the green quad's depth";
    EXPECT_EQ(testing::pixel(image, kWindowSize, 2, 2), red);
    EXPECT_EQ(testing::pixel(image, kWindowSize, 36, 2), red);
}

TEST_F(FlushTest, RenderTargetsInSurfaceOrder) {
    const kla::UVec2 sizes[] = {{kWindowSize, kWindowSize}, {1000, 1000}, {226, 166}, {128, 128}};
    ASSERT_EQ(w.surfaces.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(w.surfaces[i].size(), sizes[i]) << i;
    EXPECT_TRUE(w.surfaces[0].depth_stencil_key().has_value());
    EXPECT_FALSE(w.surfaces[1].depth_stencil_key().has_value());
}

TEST_F(FlushTest, StagingFollowsTheWindowSize) {
    w.surface(RenderTarget::Staging).resize(8, 8);
    w.begin();
    FlushView view = w.view();
    view.background_color = 0xff336699;
    w.draw_state->close_segment();
    w.gpu->flush(ds, view);
    EXPECT_EQ(w.surface(RenderTarget::Staging).size(), (kla::UVec2{kWindowSize, kWindowSize}));
}

TEST_F(FlushTest, TheBackgroundClearIgnoresTheLastFramesColourMask) {
    w.begin();
    ds.set_color_write(0);
    ds.snapshot_gpu_group(std::nullopt);  // the frame ends writing no colour
    w.flush();
    ASSERT_EQ(w.renderer->handle().pipeline_state().color_mask, 0);

    w.begin();
    ds.set_target(RenderTarget::WindowFramebuffer);
    ds.blit(RenderTarget::Staging, RenderTarget::WindowFramebuffer);
    FlushView view = w.view();
    view.background_color = 0xff204060;
    ds.close_segment();
    w.gpu->flush(ds, view);
    EXPECT_EQ(testing::pixel(w.read(RenderTarget::Staging), kWindowSize, 9, 9), (Rgba{0x60, 0x40, 0x20, 0xff}));
}

TEST_F(FlushTest, SegmentsWithoutRecordsStillApplyTheirState) {
    w.begin();
    ds.set_blend(BlendState{1, 0, BlendFactors{0, 1}});
    ds.set_depth_test(DepthState{513, false});
    ds.set_stencil_test(517, 0xF0, 3);
    ds.set_stencil_operation(StencilOps{7681, 7682, 7683});
    ds.set_color_write(0x5);
    ds.set_srgb_blending(false);
    ds.set_shader(1);
    ds.snapshot_gpu_group("marks only");  // records the (empty) segment
    ds.snapshot_gpu_group(std::nullopt);
    w.flush();
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 0u);
    // The state of the empty segment reached GL through the cache (the flush's own sRGB switch
    // comes after).
    const klr::PipelineState s = w.renderer->handle().pipeline_state();
    EXPECT_EQ(s.blend_src, 1u);
    EXPECT_EQ(s.blend_dst_alpha, 1u);
    EXPECT_EQ(s.depth_func, 513u);
    EXPECT_FALSE(s.depth_mask);
    EXPECT_EQ(s.stencil_func, 517u);
    EXPECT_EQ(s.stencil_mask, 0xF0u);
    EXPECT_EQ(s.stencil_ref, 3);
    EXPECT_EQ(s.stencil_dppass, 7681u);
    EXPECT_EQ(s.stencil_dpfail, 7682u);
    EXPECT_EQ(s.stencil_sfail, 7683u);
    EXPECT_EQ(s.color_mask, 0x5);
    EXPECT_EQ(kiln::klr::testing::pipeline_mismatch(w.renderer->context().functions(), s), "");
    GLint program = 0;
    w.renderer->context().functions().get_integerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<GLuint>(program), w.shaders[1].program.name());

    // The next frame's defaults switch everything back.
    w.begin();
    ds.snapshot_gpu_group(std::nullopt);
    w.flush();
    const klr::PipelineState d = w.renderer->handle().pipeline_state();
    EXPECT_EQ(d.blend_src, 770u);
    EXPECT_EQ(d.blend_src_alpha, klr::kBlendSinglePair);
    EXPECT_EQ(d.depth_func, 519u);
    EXPECT_TRUE(d.depth_mask);
    EXPECT_EQ(d.stencil_func, klr::kStencilOff);
    EXPECT_EQ(d.color_mask, 0xF);
    EXPECT_EQ(kiln::klr::testing::pipeline_mismatch(w.renderer->context().functions(), d), "");
}

TEST_F(FlushTest, ViewSentinelsKeepTheCameraOfTheSegmentBefore) {
    insert_common_textures(w);
    w.begin({128, 128});
    ds.set_target(RenderTarget::PlayerAnimationRuntime);
    ds.clear_color({0, 0, 0, 0});
    ds.set_view_size({64, 64});  // 2 pixels per unit on the 128-pixel target
    ds.set_view_pos({-10, -10});
    ds.push_record(testing::quad(kWhite, 1, 1, -10, -10));
    constexpr float inf = std::numeric_limits<float>::infinity();
    ds.set_view_size({0, 0});      // keeps 64 × 64
    ds.set_view_pos({-inf, -inf});  // keeps (−10, −10)
    ds.push_record(testing::quad(kWhite, 1, 1, 0, 0));
    w.flush({128, 128});
    const auto image = w.read(RenderTarget::PlayerAnimationRuntime);
    EXPECT_EQ(testing::pixel(image, 128, 1, 1), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 20, 20), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 21, 21), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 22, 22), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(w.gpu->last_flush().segments, 3u);
}

TEST(ScissorInPixels, TopOfTheViewIsTheTopOfTheTarget) {
    struct Case {
        ScissorRect rect;
        kle::Vec2 view;
        kla::UVec2 target;
        klr::ScissorRect want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, 0, 64, 6}, {64, 64}, {64, 64}, {0, 58, 64, 6}},
        {{10, 20, 30, 40}, {320, 180}, {640, 360}, {20, 240, 60, 80}},
        {{0, 0, 10, 10}, {100.9f, 100.9f}, {100, 100}, {0, 89, 9, 9}},  // the view height truncated first
        {{-5, 200, 4294967295u, 4294967295u}, {10, 10}, {100, 100}, {-50, INT32_MIN, INT32_MAX, INT32_MAX}},
        {{INT32_MAX, INT32_MIN, 1, 1}, {1, 1}, {1000, 1000}, {INT32_MAX, INT32_MAX, 1000, 1000}},
        {{1, 1, 1, 1}, {nan, nan}, {100, 100}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scissor_in_pixels(c.rect, c.view, c.target), c.want)
            << c.rect.x << " " << c.rect.y << " " << c.rect.w << " " << c.rect.h;
}

TEST_F(FlushTest, TextureUniformsBindUnitsTwelveToFifteenAndSkipTheRestWithOneWarning) {
    insert_common_textures(w);
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    spdlog::logger& log = anvil::named_logger("velmora::draw_state");
    log.sinks().push_back(sink);

    std::vector<kla::TextureId> ids;
    for (std::uint32_t i = 0; i < 5; ++i) {
        const kla::TextureId id{static_cast<kla::AssetId>(0xe0 + i), 0};
        const std::vector<Rgba> one = {{std::uint8_t(i * 40), 0, 0, 255}};
        w.insert_texture(id, 1, 1, one);
        ids.push_back(id);
    }
    w.begin();
    const char* names[] = {"u_a", "u_b", "u_c", "u_d", "u_e"};
    for (int frame_segment = 0; frame_segment < 2; ++frame_segment) {
        for (int i = 0; i < 5; ++i) ds.bind_sprite_texture(names[i], ids[i]);
        ds.bind_sprite_texture("u_unknown", kla::TextureId{static_cast<kla::AssetId>(0x999), 0});  // skipped silently
        ds.push_record(testing::quad(kWhite, 1, 1, 0, 0));
        ds.set_target(frame_segment == 0 ? RenderTarget::Rotation : RenderTarget::Staging);
    }
    // The default shader has none of these names, but a texture uniform is looked up only when
    // its unit is bound, and these five never are: use a shader table that has them.
    const ShaderSource sources[] = {{"shd_five", R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
uniform sampler2D u_a;
uniform sampler2D u_b;
uniform sampler2D u_c;
uniform sampler2D u_d;
uniform sampler2D u_e;
uniform sampler2D u_unknown;
void main() {
    FragColor = find_color(v_TexCoords) + texture(u_a, v_TexCoords) + texture(u_b, v_TexCoords) +
                texture(u_c, v_TexCoords) + texture(u_d, v_TexCoords) + texture(u_e, v_TexCoords) +
                texture(u_unknown, v_TexCoords);
}
)glsl"}};
    auto five = compile_shader_table(*w.renderer, sources);
    ASSERT_TRUE(five.has_value());
    FlushView view = w.view();
    view.shaders = &*five;
    ds.close_segment();
    w.gpu->flush(ds, view);
    log.sinks().pop_back();

    EXPECT_EQ(w.gpu->last_flush().skipped_texture_uniforms, 2u);
    const std::string text = captured.str();
    EXPECT_NE(text.find("more than four texture uniforms"), std::string::npos) << text;
    EXPECT_EQ(text.find("more than four", text.find("more than four") + 1), std::string::npos) << "one warning a frame";

    const klr::GlFunctions& gl = w.renderer->context().functions();
    auto store = w.renderer->textures().borrow();
    for (int i = 0; i < 4; ++i) {
        gl.active_texture(GL_TEXTURE0 + 12 + i);
        GLint bound = 0;
        gl.get_integerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), store->get(ids[i])->texture) << "unit " << 12 + i;
        GLint value = -1;
        (void)value;
    }
}

// Additive alpha of 1/255 per quad: a pixel's alpha counts the quads drawn on it.
void draw_counted_quads(GlWorld& w, std::uint32_t count) {
    DrawState& ds = *w.draw_state;
    w.begin({128, 128});
    ds.set_target(RenderTarget::PlayerAnimationRuntime);
    ds.clear_color({0, 0, 0, 0});
    ds.set_blend(BlendState{1, 1, std::nullopt});
    ds.set_depth_test(std::nullopt);
    ds.set_color_write(0x8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t p = i % 4096;
        ds.push_record(testing::quad(kWhite, 1, 1, float(p % 128), float(p / 128), 0x01ffffff));
    }
    w.flush({128, 128});
}

void expect_counts(GlWorld& w, std::uint32_t count) {
    const auto image = w.read(RenderTarget::PlayerAnimationRuntime);
    std::uint32_t wrong = 0;
    for (std::uint32_t p = 0; p < 128 * 128; ++p) {
        const std::uint32_t want = p < 4096 ? count / 4096 + (p < count % 4096 ? 1 : 0) : 0;
        if (image[p * 4 + 3] != want && ++wrong <= 3)
            ADD_FAILURE() << "pixel " << p << ": " << int(image[p * 4 + 3]) << " quads, want " << want;
    }
    EXPECT_EQ(wrong, 0u);
}

// Two textures in one batch: interleaved in more runs than are drawn one by one, the batch is
// drawn at once by the shader that chooses its sampler per sample; in few runs, one draw per run
// by the one-texture specialisations (the plain pass's where no quad takes a special pass). The
// pictures are the same, the flat-pass quad included.
TEST_F(FlushTest, ABatchDrawnRunByRunGivesThePictureOfOneDraw) {
    insert_common_textures(w);
    DrawRecord flat = testing::quad(kCorners, 2, 2, 2, 30, 0xff0000ff);
    flat.pass_id = static_cast<std::int32_t>(DefaultPass::Flat);
    const auto frame = [&](const std::vector<std::uint32_t>& order) {
        w.begin({128, 128});
        ds.set_target(RenderTarget::PlayerAnimationRuntime);
        ds.clear_color({0, 0, 0, 255});
        for (std::uint32_t i : order)
            ds.push_record(i % 2 == 0 ? testing::quad(kCorners, 2, 2, float(i * 4), 10)
                                      : testing::quad(kWhite, 1, 1, float(i * 4), 10, 0xff00ff00));
        ds.push_record(flat);
        w.flush({128, 128});
        return w.read(RenderTarget::PlayerAnimationRuntime);
    };
    std::vector<std::uint32_t> interleaved, grouped;
    for (std::uint32_t i = 0; i < 20; ++i) interleaved.push_back(i);
    for (std::uint32_t i = 0; i < 20; i += 2) grouped.push_back(i);
    for (std::uint32_t i = 1; i < 20; i += 2) grouped.push_back(i);

    const std::vector<std::uint8_t> at_once = frame(interleaved);
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 1u);
    const std::vector<std::uint8_t> by_run = frame(grouped);
    EXPECT_EQ(w.gpu->last_flush().batches, 1u);
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 3u);
    EXPECT_EQ(by_run, at_once);
    EXPECT_EQ(testing::pixel(by_run, 128, 4, 10), (Rgba{0, 255, 0, 255})) << "the tinted white quad";
    EXPECT_EQ(testing::pixel(by_run, 128, 0, 10), (Rgba{0, 0, 255, 255})) << "the corners' top left";
    EXPECT_EQ(testing::pixel(by_run, 128, 3, 31), (Rgba{255, 0, 0, 255})) << "the flat pass: its colour alone";
}

TEST_F(FlushTest, AFullVertexBufferDrawsFromOneBuffer) {
    insert_common_textures(w);
    draw_counted_quads(w, DrawStateGpu::kQuadCapacity);
    EXPECT_EQ(w.gpu->last_flush().vertex_buffers, 1u);
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 1u);
    expect_counts(w, DrawStateGpu::kQuadCapacity);

    draw_counted_quads(w, DrawStateGpu::kQuadCapacity + 1);
    EXPECT_EQ(w.gpu->last_flush().vertex_buffers, 2u) << "one more quad moves on to the next buffer";
    expect_counts(w, DrawStateGpu::kQuadCapacity + 1);
}

TEST_F(FlushTest, TwoHundredThousandQuadsGoOnThroughSeveralBuffers) {
    insert_common_textures(w);
    const std::size_t before = w.gpu->current_buffer();
    draw_counted_quads(w, 200'000);
    EXPECT_EQ(w.gpu->last_flush().vertex_buffers, 3u);
    EXPECT_EQ(w.gpu->current_buffer(), (before + 3) % 3);
    expect_counts(w, 200'000);
    // Every buffer of the frame is fenced for its next use.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(w.gpu->ring().is_fenced(i)) << i;
    // And the next frames go on waiting on those fences.
    draw_counted_quads(w, 200'000);
    expect_counts(w, 200'000);
}

}  // namespace
}  // namespace velmora::world
