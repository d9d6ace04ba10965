// The splash screen on a real GL context (the SDL offscreen driver), read back after it presented.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "kiln/kla/headless_loader.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_functions.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/bird/splash.hpp"

namespace velmora::bird {
namespace {

namespace kla = kiln::kla;
namespace klr = kiln::klr;

TEST(Splash, TheViewIs640UnitsWideAndFollowsTheWindowsShape) {
    struct Case {
        std::uint32_t w, h;
        float view_w, view_h;
    };
    for (const Case& c : {Case{1920, 1080, 640, 360}, Case{1000, 1000, 640, 640}, Case{640, 480, 640, 480},
                          Case{0, 10, 640, 6400}}) {
        const SplashView v = splash_view(c.w, c.h);
        EXPECT_FLOAT_EQ(v.width, c.view_w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v.height, c.view_h) << c.w << "x" << c.h;
    }
}

TEST(Splash, WithoutTheSplashAnimationOnlyTheClearColourIsPresented) {
    auto backend = kiln::sdl_backend::testing::open_offscreen_backend(64, 48);
    auto gl = klr::GlFunctions::load(backend->window().gl_loader());
    ASSERT_TRUE(gl.has_value());
    auto renderer = klr::GlRenderer::create(*gl, klr::PipelineState::initial(), false);
    ASSERT_TRUE(renderer.has_value());
    kla::AssetDatabase db("", 0);
    db.set_registry(kla::AssetKindRegistry::with_engine_kinds());
    db.set_loader(std::make_unique<kla::HeadlessLoader>());

    // Opaque pure red: sRGB and linear agree at 0 and 255.
    show_splash(**renderer, db, backend->window_mut(), kiln::kle::WindowMode::window(kiln::kle::PhysicalSize{64, 48}),
                0xFF0000FFu);
    const auto pixels = klr::read_window_pixels((*renderer)->context(), 64, 48);
    ASSERT_TRUE(pixels.has_value());
    for (std::size_t i : {std::size_t{0}, std::size_t{(24 * 64 + 32) * 4}, pixels->pixels.size() - 4}) {
        EXPECT_EQ(pixels->pixels[i + 0], 255) << i;
        EXPECT_EQ(pixels->pixels[i + 1], 0) << i;
        EXPECT_EQ(pixels->pixels[i + 2], 0) << i;
    }
}

TEST(Splash, TheSplashAnimationsFirstFrameSitsInTheMiddle) {
    // 192 × 96 pixels: a view of 640 × 320 units, so the 96 × 48 frame covers 28.8 × 14.4 pixels
    // around the window's centre.
    auto backend = kiln::sdl_backend::testing::open_offscreen_backend(192, 96);
    auto gl = klr::GlFunctions::load(backend->window().gl_loader());
    ASSERT_TRUE(gl.has_value());
    auto renderer = klr::GlRenderer::create(*gl, klr::PipelineState::initial(), false);
    ASSERT_TRUE(renderer.has_value());
    auto db = assets::open_asset_source(std::filesystem::canonical("../../examples/meadow/assets").string());
    ASSERT_TRUE(db.has_value()) << db.error().render();

    show_splash(**renderer, *db, backend->window_mut(), kiln::kle::WindowMode::window(kiln::kle::PhysicalSize{192, 96}),
                0xFF0000FFu);
    const auto pixels = klr::read_window_pixels((*renderer)->context(), 192, 96);
    ASSERT_TRUE(pixels.has_value());
    auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * 192 + x) * 4;
        return std::array<int, 3>{pixels->pixels[i], pixels->pixels[i + 1], pixels->pixels[i + 2]};
    };
    // The frame's middle pixel (48, 24) lies on a hill of the picture: (80, 138, 70).
    const auto middle = at(96, 48);
    EXPECT_NEAR(middle[0], 80, 3);
    EXPECT_NEAR(middle[1], 138, 3);
    EXPECT_NEAR(middle[2], 70, 3);
    // Upright: the hills at the frame's bottom are green; its transparent sky shows the clear colour.
    const auto hills = at(96, 54);
    EXPECT_GT(hills[1], hills[0]);
    EXPECT_EQ(at(96, 42), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(2, 2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(189, 93), (std::array<int, 3>{255, 0, 0}));
    // Just outside the frame's 28.8-pixel width, the clear colour again.
    EXPECT_EQ(at(96 - 16, 48), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(96 + 16, 48), (std::array<int, 3>{255, 0, 0}));
    // The texture was removed again.
    EXPECT_FALSE((*renderer)->textures().borrow()->get(kla::TextureId{kSplashAnimation, 0}).has_value());
}

}  // namespace
}  // namespace velmora::bird
