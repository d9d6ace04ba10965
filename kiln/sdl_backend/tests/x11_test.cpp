// Window-system behaviour under a real X server (Xvfb, SDL's x11 driver): full screen and back,
// centring, focus and the display mode. Run through xvfb-run with a 1920 × 1080 screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/testing/x_geometry.hpp"

namespace kiln::sdl_backend {
namespace {

constexpr std::uint32_t kScreenWidth = 1920;
constexpr std::uint32_t kScreenHeight = 1080;

class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        auto backend = SdlBackend::create("Velmora x11 test", kle::WindowMode::window(kle::PhysicalSize{640, 480}),
                                          SdlBackendFlags::DepthStencil);
        ASSERT_TRUE(backend) << backend.error().render();
        backend_ = std::move(*backend);
        loop_ = backend_->create_event_loop();
        pump();
    }

    // Applies whatever the X server has sent so far.
    void pump() {
        bool quit = false;
        while (kle::BackendEvent* event = loop_->poll_event()) backend_->handle_event(*event, quit);
    }

    // Waits (bounded, on SDL's event queue rather than a clock) until `done` holds.
    template <class Done>
    bool pump_until(Done done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            SDL_WaitEventTimeout(nullptr, 10);
            pump();
        }
        return done();
    }

    SDL_Point position() const {
        SDL_Point p{};
        SDL_GetWindowPosition(backend_->sdl_window().sdl_window(), &p.x, &p.y);
        return p;
    }

    kle::Window& window() { return backend_->window_mut(); }

    // Where the X server has the window, which is what the screen shows (SDL reports what it asked
    // for).
    testing::XGeometry x_geometry() const { return testing::x_geometry(backend_->sdl_window().sdl_window()); }

    std::unique_ptr<SdlBackend> backend_;
    std::unique_ptr<kle::EventLoop> loop_;
};

TEST_F(X11Test, DisplaySizeIsTheScreen) {
    auto display = window().display_size_in_pixels();
    ASSERT_TRUE(display) << display.error().render();
    EXPECT_EQ(display->width, kScreenWidth);
    EXPECT_EQ(display->height, kScreenHeight);
    EXPECT_GE(display->refresh_rate, 0.0f);
}

TEST_F(X11Test, WindowIsCreatedAtItsSizeAndCentred) {
    EXPECT_EQ(window().size_in_pixels(), (kla::UVec2{640, 480}));
    EXPECT_EQ(window().pixel_density(), 1.0f);
    EXPECT_TRUE(pump_until([&] {
        const SDL_Point p = position();
        return p.x == 640 && p.y == 300;
    })) << position().x << "," << position().y;

    ASSERT_TRUE(window().set_position(10, 20));
    EXPECT_TRUE(pump_until([&] { return position().x == 10 && position().y == 20; }));
    ASSERT_TRUE(window().set_size(kle::LogicalSize{800, 600}));
    ASSERT_TRUE(window().center());
    EXPECT_TRUE(pump_until([&] {
        const SDL_Point p = position();
        return p.x == 560 && p.y == 240;
    })) << position().x << "," << position().y;
}

TEST_F(X11Test, FullScreenAndBack) {
    ASSERT_TRUE(window().set_mode(kle::WindowMode::fullscreen()));
    EXPECT_EQ(window().mode(), kle::WindowMode::fullscreen());
    EXPECT_EQ(SDL_GetWindowFlags(backend_->sdl_window().sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_TRUE(pump_until([&] { return window().size_in_pixels() == kla::UVec2{kScreenWidth, kScreenHeight}; }))
        << window().size_in_pixels().text();
    // Xvfb has no window manager to apply the full-screen state: the window itself covers the screen.
    EXPECT_TRUE(pump_until([&] {
        const testing::XGeometry g = x_geometry();
        return g.x == 0 && g.y == 0 && g.width == int(kScreenWidth) && g.height == int(kScreenHeight);
    })) << x_geometry().x << "," << x_geometry().y << " " << x_geometry().width << "x" << x_geometry().height;

    ASSERT_TRUE(window().set_mode(kle::WindowMode::window(kle::PhysicalSize{1024, 768})));
    EXPECT_TRUE(pump_until([&] { return window().size_in_pixels() == kla::UVec2{1024, 768}; }))
        << window().size_in_pixels().text();
    EXPECT_TRUE(pump_until([&] {
        const testing::XGeometry g = x_geometry();
        return g.width == 1024 && g.height == 768;
    })) << x_geometry().width << "x" << x_geometry().height;
    EXPECT_EQ(window().mode(), kle::WindowMode::window(kle::PhysicalSize{1024, 768}));
}

// Created full screen and hidden, as start-up makes it: once shown it covers the screen, and its
// size is right before it is shown.
TEST(X11FullScreenStart, HiddenFullScreenWindowCoversTheScreenWhenShown) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    auto backend = SdlBackend::create("Velmora x11 test", kle::WindowMode::fullscreen(),
                                      SdlBackendFlags::DepthStencil | SdlBackendFlags::Hidden);
    ASSERT_TRUE(backend) << backend.error().render();
    SdlWindow& window = (*backend)->sdl_window();
    EXPECT_EQ(window.size_in_pixels(), (kla::UVec2{kScreenWidth, kScreenHeight}));
    window.show();
    testing::XGeometry g = testing::x_geometry(window.sdl_window());
    for (int i = 0; i < 200 && !g.viewable; ++i) {
        SDL_WaitEventTimeout(nullptr, 10);
        g = testing::x_geometry(window.sdl_window());
    }
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, int(kScreenWidth));
    EXPECT_EQ(g.height, int(kScreenHeight));
}

TEST_F(X11Test, ExclusiveFullScreenUsesTheFirstDisplayMode) {
    ASSERT_TRUE(window().set_fullscreen_mode(true));
    ASSERT_TRUE(window().set_mode(kle::WindowMode::fullscreen()));
    const Uint32 flags = SDL_GetWindowFlags(backend_->sdl_window().sdl_window());
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, static_cast<Uint32>(SDL_WINDOW_FULLSCREEN));
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetWindowDisplayMode(backend_->sdl_window().sdl_window(), &mode), 0);
    SDL_DisplayMode first{};
    ASSERT_EQ(SDL_GetDisplayMode(0, 0, &first), 0);
    EXPECT_EQ(mode.w, first.w);
    EXPECT_EQ(mode.h, first.h);

    // Back to borderless while full screen.
    ASSERT_TRUE(window().set_fullscreen_mode(false));
    EXPECT_EQ(SDL_GetWindowFlags(backend_->sdl_window().sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(window().mode(), kle::WindowMode::fullscreen());
}

TEST_F(X11Test, FocusFollowsRaise) {
    ASSERT_TRUE(window().raise());
    EXPECT_TRUE(pump_until([&] { return window().has_keyboard_focus(); }));
    // The pointer is not over the window until it moves there.
    SDL_WarpMouseInWindow(backend_->sdl_window().sdl_window(), 20, 20);
    EXPECT_TRUE(pump_until([&] { return window().has_mouse_focus(); }));
}

TEST_F(X11Test, TextInputStartsAndStops) {
    EXPECT_FALSE(SDL_IsTextInputActive());
    ASSERT_TRUE(window().start_text_input(kle::PhysicalSize{100, 200}, kle::PhysicalSize{0, 0}));
    EXPECT_TRUE(SDL_IsTextInputActive());
    ASSERT_TRUE(window().stop_text_input());
    EXPECT_FALSE(SDL_IsTextInputActive());
}

}  // namespace
}  // namespace kiln::sdl_backend

#include "kiln/sdl_backend/clipboard.hpp"

namespace kiln::sdl_backend {
namespace {

TEST_F(X11Test, ClipboardRoundTrip) {
    EXPECT_TRUE(is_sdl_platform(*backend_));
    set_clipboard_text("copied text");
    EXPECT_EQ(clipboard_text(), "copied text");
    set_clipboard_text(std::string_view("before\0after", 12));  // stops at the NUL
    EXPECT_EQ(clipboard_text(), "before");
}

}  // namespace
}  // namespace kiln::sdl_backend
