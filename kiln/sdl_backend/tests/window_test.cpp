// The window and its OpenGL context under SDL's offscreen driver: a real EGL context on Mesa's
// software renderer, hidden, without a display.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/testing/scoped_env.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/log.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
#include "kiln/sdl_backend/tests/gl_queries.hpp"
#include "kiln/sdl_backend/tests/sdl_events.hpp"

namespace kiln::sdl_backend {
namespace {

using testing::GlQueries;

// These are the default flags for the helpers below. Tests that need more flags combine them with
// this value, so their windows stay hidden too.
constexpr SdlBackendFlags kHidden = SdlBackendFlags::Hidden;

// This selects SDL's offscreen driver before each creation. If creation fails, it records a
// non-fatal test failure with the rendered error and returns null, so callers follow it with
// ASSERT_TRUE to stop the test.
std::unique_ptr<SdlBackend> open(kle::WindowMode mode, SdlBackendFlags flags = kHidden) {
    testing::use_offscreen_video();
    auto backend = SdlBackend::create("Velmora test", mode, flags);
    if (!backend) ADD_FAILURE() << backend.error().render();
    return backend ? std::move(*backend) : nullptr;
}

std::unique_ptr<SdlBackend> open_window(std::uint32_t w, std::uint32_t h, SdlBackendFlags flags = kHidden) {
    return open(kle::WindowMode::window(kle::PhysicalSize{w, h}), flags);
}

using anvil::test_support::ScopedEnv;

TEST(OpenGlContext, HiddenCoreContextWithDepthAndStencil) {
    auto backend = open_window(640, 480, kHidden | SdlBackendFlags::DepthStencil);
    ASSERT_TRUE(backend);
    // This reads SDL's own window flags rather than the backend's state, so the check looks at the
    // hidden flag where it takes effect.
    EXPECT_NE(SDL_GetWindowFlags(backend->sdl_window().sdl_window()) & SDL_WINDOW_HIDDEN, 0u);

    const GlQueries gl(backend->window().gl_loader());
    const int major = gl.integer(GlQueries::kMajorVersion);
    const int minor = gl.integer(GlQueries::kMinorVersion);
    // Any version from 4.1 up is accepted: 4.6 passes on the major version alone, while 4.0 fails
    // on the minor.
    EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << major << "." << minor;
    EXPECT_NE(gl.integer(GlQueries::kContextProfileMask) & GlQueries::kContextCoreProfile, 0);
    EXPECT_NE(gl.integer(GlQueries::kContextFlags) & GlQueries::kContextFlagForwardCompatible, 0);
    EXPECT_EQ(gl.default_framebuffer(GlQueries::kDepth, GlQueries::kDepthSize), 24);
    EXPECT_EQ(gl.default_framebuffer(GlQueries::kStencil, GlQueries::kStencilSize), 8);

    // The context draws: clear the back buffer and read it back.
    gl.clear_color(1.0f, 0.0f, 0.0f, 1.0f);
    gl.clear(GlQueries::kColorBufferBit);
    std::array<std::uint8_t, 4> pixel{};
    // (639, 479) is the last pixel of a 640×480 buffer. A red pixel there shows that the clear
    // covered the whole back buffer, not just the origin.
    gl.read_pixels(639, 479, 1, 1, GlQueries::kRgba, GlQueries::kUnsignedByte, pixel.data());  // the far corner
    EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // The swap comes after the read, because glReadPixels reads the back buffer by default and
    // that buffer's contents are undefined after a swap.
    backend->window_mut().swap_buffers();
}

TEST(OpenGlContext, NoStencilUnlessAsked) {
    // The attributes of an earlier window with depth and stencil do not carry over.
    open_window(64, 64, kHidden | SdlBackendFlags::DepthStencil).reset();
    auto backend = open_window(64, 64);
    ASSERT_TRUE(backend);
    const GlQueries gl(backend->window().gl_loader());
    // With no stencil buffer, the stencil attachment of the default framebuffer reports an object
    // type of none, rather than a size of 0.
    EXPECT_EQ(gl.default_framebuffer(GlQueries::kStencil, GlQueries::kObjectType), GlQueries::kNone);
}

TEST(OpenGlContext, DebugFlagFollowsTheEnvironment) {
    struct Case {
        const char* value;  // null: unset
        bool debug;
    };
    // Only 1 and true in any letter case turn debug on, and surrounding whitespace is ignored, as
    // " True\n" shows. Any other value, an empty value or an unset variable leaves the debug flag
    // off.
    const Case cases[] = {
        {"1", true}, {"TRUE", true}, {"true", true}, {" True\n", true},
        {"yes", false}, {"2", false}, {"", false}, {"0", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        // The variable is read when the backend is created, so each iteration builds a fresh
        // window under its own value. env is declared before backend, so it outlives the window.
        ScopedEnv env("KILN_OPENGL_DEBUG", c.value);
        auto backend = open_window(32, 32);
        ASSERT_TRUE(backend);
        const GlQueries gl(backend->window().gl_loader());
        const int flags = gl.integer(GlQueries::kContextFlags);
        EXPECT_EQ((flags & GlQueries::kContextFlagDebug) != 0, c.debug) << (c.value ? c.value : "(unset)");
        // Forward compatibility stays set whether or not debug is on, so the two flags are
        // combined rather than one replacing the other.
        EXPECT_NE(flags & GlQueries::kContextFlagForwardCompatible, 0);
    }
}

TEST(Vsync, RoundTripsAndRejectsOtherIntervals) {
    auto backend = open_window(32, 32, kHidden | SdlBackendFlags::Vsync);
    ASSERT_TRUE(backend);
    kle::Window& window = backend->window_mut();
    EXPECT_EQ(*window.vsync(), kle::VsyncMode::Vsync);
    ASSERT_TRUE(window.set_vsync(kle::VsyncMode::Immediate));
    EXPECT_EQ(*window.vsync(), kle::VsyncMode::Immediate);
    ASSERT_TRUE(window.set_vsync(kle::VsyncMode::Vsync));
    EXPECT_EQ(*window.vsync(), kle::VsyncMode::Vsync);
    // Adaptive when the driver takes -1; otherwise SDL's error and the interval stays.
    if (auto adaptive = window.set_vsync(kle::VsyncMode::Adaptive)) {
        EXPECT_EQ(*window.vsync(), kle::VsyncMode::Adaptive);
    } else {
        EXPECT_FALSE(adaptive.error().message().empty());
        EXPECT_EQ(*window.vsync(), kle::VsyncMode::Vsync);
    }

    struct Case {
        int interval;
        std::optional<kle::VsyncMode> mode;
    };
    // Swap intervals map as follows: 1 is vsync, -1 is adaptive and 0 is immediate. Any other
    // value, including 2 and INT_MIN, is an error that names the interval, for example "unknown
    // swap interval -2".
    const Case cases[] = {
        {1, kle::VsyncMode::Vsync}, {-1, kle::VsyncMode::Adaptive}, {0, kle::VsyncMode::Immediate},
        {2, std::nullopt},          {-2, std::nullopt},             {INT_MIN, std::nullopt},
    };
    for (const Case& c : cases) {
        auto mode = vsync_mode_of_interval(c.interval);
        if (c.mode) {
            EXPECT_EQ(*mode, *c.mode) << c.interval;
        } else {
            ASSERT_FALSE(mode) << c.interval;
            EXPECT_EQ(mode.error().message(), "unknown swap interval " + std::to_string(c.interval));
        }
    }
}

TEST(Vsync, ImmediateWithoutTheFlag) {
    auto backend = open_window(32, 32);
    ASSERT_TRUE(backend);
    // Without the Vsync flag, the window starts in immediate mode, which is the mode that interval
    // 0 maps to.
    EXPECT_EQ(*backend->window().vsync(), kle::VsyncMode::Immediate);
}

TEST(WindowSize, CreationAndSetSizeClampAndConvert) {
    struct Case {
        kle::WindowSize size;
        kla::UVec2 expected;  // window units; the offscreen driver has a pixel density of 1
    };
    // A zero extent is raised to 1 per axis before it reaches SDL, so LogicalSize{0, 7} becomes
    // 1×7. At density 1, a logical size and a physical size give the same window units.
    const Case cases[] = {
        {kle::PhysicalSize{640, 360}, {640, 360}},
        {kle::LogicalSize{300, 200}, {300, 200}},
        {kle::PhysicalSize{0, 0}, {1, 1}},  // never 0 to SDL
        {kle::LogicalSize{0, 7}, {1, 7}},
    };
    for (const Case& c : cases) {
        auto backend = open(kle::WindowMode::window(c.size));
        ASSERT_TRUE(backend);
        kle::Window& window = backend->window_mut();
        EXPECT_EQ(window.size(), c.expected) << window.size().text();
        EXPECT_EQ(window.size_in_pixels(), c.expected);
        EXPECT_EQ(window.pixel_density(), 1.0f);
        // The mode is reported as a physical size even when a logical size was requested, because
        // the two coincide at density 1.
        EXPECT_EQ(window.mode(), kle::WindowMode::window(kle::PhysicalSize{c.expected.x, c.expected.y}));

        // Shrinking to 0×0 first means the second set_size has to change the size again, so its
        // result cannot be left over from creation.
        ASSERT_TRUE(window.set_size(kle::PhysicalSize{0, 0}));
        EXPECT_EQ(window.size(), (kla::UVec2{1, 1}));
        ASSERT_TRUE(window.set_size(c.size));
        EXPECT_EQ(window.size(), c.expected);
    }
}

TEST(WindowMode, FullscreenCoversTheDesktop) {
    auto backend = open(kle::WindowMode::fullscreen());
    ASSERT_TRUE(backend);
    kle::Window& window = backend->window_mut();
    EXPECT_EQ(window.mode(), kle::WindowMode::fullscreen());
    // Full screen takes the desktop's size in pixels, whatever the offscreen driver reports. The
    // test only requires both extents to be non-zero and the window to match them.
    auto display = window.display_size_in_pixels();
    ASSERT_TRUE(display) << display.error().render();
    EXPECT_GT(display->width, 0u);
    EXPECT_GT(display->height, 0u);
    EXPECT_EQ(window.size_in_pixels(), (kla::UVec2{display->width, display->height}));

    ASSERT_TRUE(window.set_mode(kle::WindowMode::window(kle::PhysicalSize{320, 240})));
    EXPECT_EQ(window.mode(), kle::WindowMode::window(kle::PhysicalSize{320, 240}));
    ASSERT_TRUE(window.set_mode(kle::WindowMode::fullscreen()));
    EXPECT_EQ(window.mode(), kle::WindowMode::fullscreen());
}

TEST(WindowTitle, RoundTripsAndRefusesNul) {
    auto backend = open_window(32, 32);
    ASSERT_TRUE(backend);
    kle::Window& window = backend->window_mut();
    EXPECT_EQ(window.title(), "Velmora test");
    // A title with multi-byte UTF-8 characters must round-trip byte for byte.
    ASSERT_TRUE(window.set_title("Velmora — ünïcode"));
    EXPECT_EQ(window.title(), "Velmora — ünïcode");
    // The explicit length of 9 keeps the embedded NUL, where a C string would stop. The refusal
    // leaves the previous title in place, as the last check shows.
    auto refused = window.set_title(std::string_view("bad\0title", 9));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the window title contains a NUL byte");
    EXPECT_EQ(window.title(), "Velmora — ünïcode");

    testing::use_offscreen_video();
    // Creation also refuses an initial title that contains a NUL, so no backend is made.
    auto not_created = SdlBackend::create(std::string_view("a\0b", 3), kle::WindowMode::fullscreen(), kHidden);
    EXPECT_FALSE(not_created);
}

TEST(TextInput, OffUntilAskedFor) {
    auto backend = open_window(200, 100);
    ASSERT_TRUE(backend);
    kle::Window& window = backend->window_mut();
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Text input stays inactive after creation and is active only between start and stop. A zero
    // position and zero size are accepted.
    ASSERT_TRUE(window.start_text_input(kle::PhysicalSize{0, 0}, kle::PhysicalSize{0, 0}));
    EXPECT_TRUE(SDL_IsTextInputActive());
    ASSERT_TRUE(window.stop_text_input());
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(Creation, TraceLogsDescribeTheWindow) {
    // The capture is created before open_window, so the start-up trace messages fall inside it.
    anvil::test_support::LogCapture log(window_log());
    auto backend = open_window(640, 480);
    ASSERT_TRUE(backend);
    auto display = backend->window().display_size_in_pixels();
    ASSERT_TRUE(display);
    // Display numbers vary by machine, so the display line is built from the backend's own query,
    // while the window line is fixed. Scale 1 follows from the offscreen driver's density of 1.
    EXPECT_EQ(log.text(),
              "trace starting SDL: Window(PhysicalSize { x: 640, y: 480 })\n"
              "trace window: windowed mode, logical_size 640x480, physical_size: 640x480, scale: 1, immediate "
              "presentation\n" +
                  fmt::format("trace display: physical_size: {}x{}, refresh_rate: {}, pixel_density: 1\n",
                              display->width, display->height, display->refresh_rate));
    EXPECT_EQ(window_mode_text(kle::WindowMode::fullscreen()), "Fullscreen");
    // Sizes print with their variant name and x/y fields, while full screen prints as a bare word.
    EXPECT_EQ(window_mode_text(kle::WindowMode::window(kle::LogicalSize{3, 4})), "Window(LogicalSize { x: 3, y: 4 })");
}

TEST(Creation, AnotherThreadIsRefused) {
    // SDL belongs to the thread that initialised it first: this one.
    auto backend = open_window(32, 32);
    ASSERT_TRUE(backend);
    std::optional<std::string> error;
    // The thread is joined before the check, so only the thread writes error and the test reads it
    // afterwards. If creation unexpectedly succeeds, error stays empty and the comparison fails.
    std::thread([&] {
        auto other = SdlBackend::create("other", kle::WindowMode::fullscreen(), kHidden);
        if (!other) error = other.error().message();
    }).join();
    EXPECT_EQ(error, std::string(kNotMainThreadError));
}

TEST(Creation, TheLastBackendQuitsSdl) {
    {
        auto first = open_window(32, 32);
        // The second backend adds gamepads, so the final check also covers a subsystem beyond
        // video.
        auto second = open_window(32, 32, kHidden | SdlBackendFlags::Gamepads);
        ASSERT_TRUE(first && second);
        // Destroying one of two backends must keep SDL's video subsystem running for the other.
        first.reset();
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
    // Once both backends are gone, no SDL subsystem remains initialised.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST(Platform, TypeTestsReachTheSdlParts) {
    auto backend = open_window(32, 32);
    ASSERT_TRUE(backend);
    kle::Platform& platform = *backend;
    // downcast returns the same object as a pointer when the platform is an SdlBackend.
    EXPECT_EQ(kle::downcast<SdlBackend>(platform), backend.get());
    EXPECT_EQ(platform.type_id().name, "sdl_backend::SdlBackend");
    EXPECT_EQ(platform.window().type_id().name, "sdl_backend::SdlWindow");
    EXPECT_EQ(platform.input().type_id().name, "sdl_backend::SdlInput");
    SdlBackend* sdl = kle::downcast<SdlBackend>(platform);
    ASSERT_NE(sdl, nullptr);
    // show clears the hidden flag that open_window set. sync is called afterwards, with no check
    // of its effect.
    sdl->sdl_window().show();
    EXPECT_EQ(SDL_GetWindowFlags(sdl->sdl_window().sdl_window()) & SDL_WINDOW_HIDDEN, 0u);
    sdl->sdl_window().sync();
}

TEST(MessageBox, SuppressedWithCiOrWithoutADisplay) {
    // Each kind of message box maps to a fixed flag value.
    EXPECT_EQ(message_box_flag(MessageBoxKind::Error), 0x10u);
    EXPECT_EQ(message_box_flag(MessageBoxKind::Warning), 0x20u);
    EXPECT_EQ(message_box_flag(MessageBoxKind::Information), 0x40u);

    struct Case {
        const char* ci;
        const char* display;
        const char* wayland;
        const char* driver;
    };
    // Each row suppresses message boxes. CI being present does so with any value, even an empty
    // one. So does having neither DISPLAY nor WAYLAND_DISPLAY, where an empty value counts as
    // none. So does the offscreen or dummy driver, even when a display is set.
    const Case cases[] = {
        {"1", ":0", nullptr, "x11"},         // CI set, whatever its value
        {"", ":0", nullptr, "x11"},
        {nullptr, nullptr, nullptr, "x11"},  // no display
        {nullptr, "", "", nullptr},
        {nullptr, ":0", nullptr, "offscreen"},
        {nullptr, nullptr, "wayland-0", "dummy"},
    };
    for (const Case& c : cases) {
        ScopedEnv ci("CI", c.ci), display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland),
            driver("SDL_VIDEODRIVER", c.driver);
        EXPECT_TRUE(message_boxes_suppressed());
        anvil::test_support::LogCapture log(window_log());
        // A suppressed box still reports success, and it logs one warning line with the title and
        // the message instead.
        ASSERT_TRUE(show_message_box("Velmora", "something broke", MessageBoxKind::Warning));
        EXPECT_EQ(log.text(), "warning message box not shown (no display, or CI set): Velmora: something broke\n");
    }
    {
        // A display, the x11 driver and no CI together are the combination under which boxes are
        // not suppressed.
        ScopedEnv ci("CI", nullptr), display("DISPLAY", ":99"), driver("SDL_VIDEODRIVER", "x11");
        EXPECT_FALSE(message_boxes_suppressed());
    }
}

}  // namespace
}  // namespace kiln::sdl_backend
