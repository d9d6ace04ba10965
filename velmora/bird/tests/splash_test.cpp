// The splash screen on a real GL context (the SDL offscreen driver), read back after it presented.
#include <gtest/gtest.h>

#include <memory>

#include "kiln/kla/headless_loader.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_functions.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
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

}  // namespace
}  // namespace velmora::bird
