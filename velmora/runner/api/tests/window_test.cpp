// The window builtins over the engine's test platform, and the cursor's size and pixels.

#include "velmora/runner/api/window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace kle = kiln::kle;
using window::cursor_pixels;
using window::cursor_size;

// Fixture that runs the window builtins over the engine platform's fake window. Tests set fields
// on the fake to steer it and read its mode afterwards.
class Window : public ::testing::Test {
protected:
    Window() {
        if (!w.host.add_builtins(window::window_builtins())) ADD_FAILURE() << "window builtins";
    }
    // The fake window that the platform hands the builtins. Fields set here are what the builtins
    // see.
    kle::testing::FakeWindow& fake() { return w.engine.platform->fake_window(); }

    world::testing::WorldScripts w;
};

TEST_F(Window, SizesAreAskedForInPhysicalPixels) {
    // With a density of 2, the requested 1280 × 720 still reaches the window unchanged. The sizes
    // are not scaled by density.
    fake().density = 2.0f;
    EXPECT_EQ(w.run("window_set_windowed(1280, 720);"), "");
    EXPECT_EQ(fake().current_mode, kle::WindowMode::window(kle::PhysicalSize{1280, 720}));
    EXPECT_EQ(w.run("print(window_set_size(800, 600));"), "true\n");
    EXPECT_EQ(fake().current_mode, kle::WindowMode::window(kle::PhysicalSize{800, 600}));
    // While fullscreen, window_set_size returns false and leaves the mode alone.
    fake().current_mode = kle::WindowMode::fullscreen();
    EXPECT_EQ(w.run("print(window_set_size(800, 600), window_is_fullscreen());"), "false true\n");
    EXPECT_EQ(fake().current_mode, kle::WindowMode::fullscreen());
    EXPECT_EQ(w.run("window_set_size(800);"),
              "error: runtime error: type error, expected a u32 argument for a y-coordinate, found no parameter\n");
    // A negative width is out of range for u32.
    EXPECT_EQ(w.run("window_set_windowed(-1, 2);"),
              "error: runtime error: type error, expected u32, found integer out of range\n");
}

TEST_F(Window, OutputSizeFocusAndRequests) {
    // The script sees these sizes and this focus. window_has_mouse reports true without being set
    // here.
    fake().pixels = {1280, 720};
    fake().keyboard_focus = false;
    EXPECT_EQ(w.run("print(window_get_output_width(), window_get_output_height(), string(window_get_output_dimensions()),"
                    " window_has_focus(), window_has_mouse());"),
              "1280 720 [1280, 720] false true\n");
    // These calls print nothing. window_set_fullscreen(1) takes an integer as true, and the window
    // ends in fullscreen mode.
    EXPECT_EQ(w.run("window_center(); window_raise(); window_sync(); window_hide_cursor();"
                    " window_set_fullscreen(1); window_enable_borderless_fullscreen(0.7);"),
              "");
    EXPECT_EQ(fake().current_mode, kle::WindowMode::fullscreen());
    // A sprite cursor needs the SDL platform: elsewhere nothing happens, whatever the id.
    EXPECT_EQ(w.run("print(window_set_cursor_sprite_ext(12345, 2));"), "undefined\n");
}

TEST_F(Window, FailedModeChangesAreLoggedOrFalse) {
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::window"));
    // Makes every mode change fail with this message.
    fake().set_mode_error = "mode refused";
    // On failure, window_set_size returns false and logs nothing. window_set_windowed and
    // window_set_fullscreen log instead.
    EXPECT_EQ(w.run("print(window_set_size(800, 600)); window_set_windowed(800, 600); window_set_fullscreen(true);"),
              "false\n");
    fake().set_mode_error.reset();
    // Only the fullscreen mode lookup fails now. Both window_set_fullscreen(false) and the
    // borderless call log this error, each with its own text.
    fake().fullscreen_mode_error = "no such mode";
    EXPECT_EQ(w.run("window_set_fullscreen(false); window_enable_borderless_fullscreen(true);"), "");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"error failed to set windowed: mode refused",
                                                     "error failed to set fullscreen: mode refused",
                                                     "error failed to set fullscreen: no such mode",
                                                     "error failed to set fullscreen mode: no such mode"}));
}

// Each side, 16 × scale truncated, must come out between 1 and 256. For example, 16.1 gives 257
// and 0.01 gives 0, so both are refused. Zero, negative, NaN, infinite and huge scales are refused
// as well.
TEST(CursorSize, ScalesMustGiveSidesOfOneTo256Pixels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float scale;
        std::optional<std::pair<uint32_t, uint32_t>> size;
    };
    const Row rows[] = {{2.0f, std::pair{32u, 32u}}, {1.0f, std::pair{16u, 16u}}, {0.5f, std::pair{8u, 8u}},
                        {16.0f, std::pair{256u, 256u}}, {16.1f, std::nullopt}, {0.01f, std::nullopt},
                        {0.0f, std::nullopt}, {-1.0f, std::nullopt}, {nan, std::nullopt}, {inf, std::nullopt},
                        {1e9f, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(cursor_size(16, 16, r.scale), r.size) << r.scale;
    // 16 × 0.3 = 4.8 truncates to 4, and 4 × 0.3 = 1.2 truncates to 1.
    EXPECT_EQ(cursor_size(16, 4, 0.3f), (std::pair{4u, 1u}));  // 4.8 × 1.2, each truncated
    // 2 × 0.4 = 0.8 truncates to 0 rows, so no size comes back.
    EXPECT_EQ(cursor_size(16, 2, 0.4f), std::nullopt);          // 6.4 × 0.8: no row left
}

TEST(CursorPixels, FrameZeroTurnsIntoTopFirstRgbaScaledByNearestNeighbour) {
    // A 4 × 2 strip of two 2 × 2 frames, B, G, R, A, bottom row first. Frame 0's top row is the
    // stored row 1: pixels (1,2,3,4) and (5,6,7,8); its bottom row is stored row 0.
    kiln::kla::AnimationBin image;
    image.dimensions = {4, 2};
    image.levels.push_back({
        30, 20, 10, 40, 70, 60, 50, 80, 0, 0, 0, 0, 0, 0, 0, 0,  // stored row 0 (bottom)
        3, 2, 1, 4, 7, 6, 5, 8, 9, 9, 9, 9, 9, 9, 9, 9,          // stored row 1 (top)
    });
    // At the frame's own 2 × 2 size, the top row comes first and each pixel's bytes turn from B,
    // G, R, A into R, G, B, A. Frame 1's bytes, the zeros and nines, never appear.
    EXPECT_EQ(cursor_pixels(image, 2, 2, 2, 2),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 40, 50, 60, 70, 80}));
    // Scaling 2 × 2 up to 4 × 4 repeats each pixel twice across and twice down, giving 16 pixels
    // of 4 bytes.
    const std::vector<uint8_t> big = cursor_pixels(image, 2, 2, 4, 4);
    ASSERT_EQ(big.size(), 64u);
    // The first output row repeats top-row pixels (1,2,3,4) and (5,6,7,8) side by side.
    EXPECT_EQ(std::vector<uint8_t>(big.begin(), big.begin() + 16),
              (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
    // The last output row comes from the stored bottom row, now in R, G, B, A order.
    EXPECT_EQ(std::vector<uint8_t>(big.begin() + 48, big.end()),
              (std::vector<uint8_t>{10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80, 50, 60, 70, 80}));
    // A frame 8 pixels wide cannot come from a 4-pixel-wide image, so the result is empty.
    EXPECT_TRUE(cursor_pixels(image, 8, 2, 2, 2).empty());  // the frame does not fit the image
}

}  // namespace
}  // namespace velmora::runner::api
