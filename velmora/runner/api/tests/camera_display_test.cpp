// The camera builtins over the World and the recorder, the world frame's copy of the World camera
// into the draw camera, and the display builtins over a window double that can fail.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "velmora/runner/api/camera.hpp"
#include "velmora/runner/api/testing/text_fixture.hpp"
#include "velmora/runner/api/text_measure.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

namespace velmora::runner::api::testing {
namespace {


// TextScripts provides the script runner (`run`, `draw`), the draw state `ds`, the World and the
// window double used by these tests.
class CameraBuiltins : public ::testing::Test, public TextScripts {};

TEST_F(CameraBuiltins, TheWorldCamera) {
    // Coordinates are read x first, then y, and the error names the first one missing.
    EXPECT_EQ(run("camera_set_view_pos(1);"),
              "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n");
    EXPECT_EQ(run("camera_set_view_pos(\"a\", 1);"), "error: runtime error: type error, expected f32, found string\n");
    EXPECT_EQ(run("camera_set_view_size();"),
              "error: runtime error: type error, expected an f32 argument for an x-coordinate, found no parameter\n");
    EXPECT_EQ(run("camera_set_view_size(320, 180); camera_set_view_pos(10.5, -4);"
                  "var s = camera_get_view_size(); var p = camera_get_view_pos(); print(s[0], s[1], p[0], p[1]);"),
              "320 180 10.5 -4\n");
    EXPECT_EQ(world.screen->camera.size.x, 320.0f);
    EXPECT_EQ(world.screen->camera.position.y, -4.0f);
    // The projection's first entry is 2 / width, so 320 gives 0.00625.
    EXPECT_FLOAT_EQ(world.screen->camera.matrix[0], 2.0f / 320.0f) << "the projection follows the size";
    // Stored as given: a zero or NaN size makes IEEE terms, nothing traps.
    EXPECT_EQ(run("camera_set_view_size(0, 0); var s = camera_get_view_size(); print(s[0], s[1]);"), "0 0\n");
    EXPECT_TRUE(std::isinf(world.screen->camera.matrix[0]));
    EXPECT_EQ(run("camera_set_view_size(true, 2.5);"), "");
    EXPECT_EQ(world.screen->camera_view[0], 1.0f);
    EXPECT_EQ(world.screen->camera_view[1], 2.5f);
}

TEST_F(CameraBuiltins, TheDrawCamera) {
    // Outside a draw event, each of the four draw-camera builtins gives the unavailable text.
    for (std::string_view call : {"draw_camera_set_view_pos(1, 2);", "draw_camera_set_view_size(1, 2);",
                                  "draw_camera_get_view_pos();", "draw_camera_get_view_size();"})
        EXPECT_EQ(run(call), kUnavailable) << call;
    // The frame starts with the draw camera at size 320 × 180 and position (5, 6).
    ds.begin_frame({320, 180}, {5, 6});
    EXPECT_EQ(draw("camera_set_view_pos(50, 60); var p = draw_camera_get_view_pos(); var s = draw_camera_get_view_size();"
                   "print(p[0], p[1], s[0], s[1]);"),
              "5 6 320 180\n")
        << "the World camera changed in a draw event shows from the next frame";
    // A size of (0, -0.0) reads back as undefined, while (0, 1) reads back as an array.
    EXPECT_EQ(draw("draw_camera_set_view_size(0, -0.0); print(draw_camera_get_view_size());"), "undefined\n");
    EXPECT_EQ(draw("draw_camera_set_view_size(0, 1); print(draw_camera_get_view_size()[1]);"), "1\n");
    EXPECT_EQ(draw("draw_camera_set_view_pos(-1.5, 2); var p = draw_camera_get_view_pos(); print(p[0], p[1]);"),
              "-1.5 2\n");
    // The World camera took the draw event's (50, 60), even though the draw camera kept (5, 6).
    EXPECT_EQ(world.screen->camera_view[2], 50.0f);

    // A NaN component always counts as a change: each call closes a segment holding records.
    ds.begin_frame({320, 180}, {0, 0});
    // Each NaN size call closes a segment holding one record, which gives two commands. NaN never
    // compares equal to the stored NaN.
    ds.push_record(world::DrawRecord{});
    ASSERT_EQ(draw("draw_camera_set_view_size(0 * infinity, 1);"), "");
    ds.push_record(world::DrawRecord{});
    ASSERT_EQ(draw("draw_camera_set_view_size(0 * infinity, 1);"), "");
    EXPECT_EQ(ds.commands().size(), 2u);
    EXPECT_TRUE(std::isnan(ds.state().view_size.x));
    EXPECT_EQ(draw("print(draw_camera_get_view_size()[1]);"), "1\n") << "a NaN member is not 0";
}

// One instance logs the draw camera position in each draw. Frame 1: the step sets (5, 6) and the
// draw logs it. Frame 2: the draw logs (5, 6) again, then sets (7, 8). Frame 3: the draw logs (7,
// 8).
TEST(CameraFrame, TheDrawCameraStartsEachFrameFromTheWorldCamera) {
    world::testing::FrameScripts f;
    ASSERT_TRUE(f.scripts.add_builtins(camera::camera_builtins()).has_value());
    ASSERT_EQ(f.run(R"(
        var o = test_object("obj_cam", undefined, {
            step: function() { if (self.phase == 0) camera_set_view_pos(5, 6); },
            draw: function() {
                var p = draw_camera_get_view_pos();
                log(p[0], p[1]);
                if (self.phase == 1) camera_set_view_pos(7, 8);
                self.phase += 1;
            },
            phase: 0,
        });
        test_create(o, 0, 0);
        test_draw_to_screen(function() {});
    )"),
              "");
    f.frame();
    EXPECT_EQ(f.take_log(), "5 6\n") << "a change in a step shows in the same frame";
    f.frame();
    EXPECT_EQ(f.take_log(), "5 6\n") << "a change in a draw event waits for the next frame";
    f.frame();
    EXPECT_EQ(f.take_log(), "7 8\n");
}

class DisplayBuiltins : public ::testing::Test, public TextScripts {
protected:
    // Display failures are only logged, so the test reads them from this capture.
    anvil::test_support::LogCapture log{anvil::named_logger("velmora::runner::api::display")};
};

// The window reports the desktop in pixels, its density applied: the builtins must not apply it
// a second time.
TEST_F(DisplayBuiltins, TheDesktopInPixelsAsTheWindowReportsIt) {
    // Density 2 and density 1 give the same width, so the reported pixels are used as they are.
    window().display = {2880, 1800, 60.0f};
    window().density = 2.0f;
    EXPECT_EQ(run("print(display_get_width(), display_get_height());"), "2880 1800\n");
    window().density = 1.0f;
    EXPECT_EQ(run("print(display_get_width(), display_get_height());"), "2880 1800\n");
    // UINT32_MAX prints in full, which shows no scaling touches the value.
    window().display = {UINT32_MAX, 10, 60.0f};
    window().density = 2.0f;
    EXPECT_EQ(run("print(display_get_width(), display_get_height());"), "4294967295 10\n");
    // When the display cannot be read, the builtins fall back to the window's own pixel size and
    // log nothing.
    window().display_error = "no display";
    window().pixels = {1280, 720};
    EXPECT_EQ(run("print(display_get_width(), display_get_height());"), "1280 720\n") << "the window's own size";
    EXPECT_EQ(log.text(), "") << "not reported";
}

// The rows show that numbers up to 0.5 (including -3) and undefined or false select Immediate,
// while 0.6, 1, true, a string and an array select Vsync.
TEST_F(DisplayBuiltins, VsyncTruthTable) {
    const struct {
        std::string_view args;
        kiln::kle::VsyncMode mode;
    } rows[] = {
        {"", kiln::kle::VsyncMode::Immediate},        {"0", kiln::kle::VsyncMode::Immediate},
        {"0.5", kiln::kle::VsyncMode::Immediate},     {"undefined", kiln::kle::VsyncMode::Immediate},
        {"false", kiln::kle::VsyncMode::Immediate},   {"-3", kiln::kle::VsyncMode::Immediate},
        {"1", kiln::kle::VsyncMode::Vsync},           {"0.6", kiln::kle::VsyncMode::Vsync},
        {"\"\"", kiln::kle::VsyncMode::Vsync},        {"[]", kiln::kle::VsyncMode::Vsync},
        {"true", kiln::kle::VsyncMode::Vsync},
    };
    for (const auto& row : rows) {
        // Each row starts the window in the opposite mode, so a call that did nothing would fail
        // the check.
        window().vsync_mode = row.mode == kiln::kle::VsyncMode::Vsync ? kiln::kle::VsyncMode::Immediate
                                                                       : kiln::kle::VsyncMode::Vsync;
        EXPECT_EQ(run("display_set_vsync(" + std::string(row.args) + ");"), "") << row.args;
        EXPECT_EQ(window().vsync_mode, row.mode) << row.args;
    }
    EXPECT_EQ(run("display_set_vsync(true); print(display_get_vsync()); display_set_vsync(false); print(display_get_vsync());"),
              "true\nfalse\n");
    // Adaptive also reads as true.
    window().vsync_mode = kiln::kle::VsyncMode::Adaptive;
    EXPECT_EQ(run("print(display_get_vsync());"), "true\n");
    EXPECT_EQ(log.text(), "");
}

TEST_F(DisplayBuiltins, VsyncFailuresAreLoggedNotRaised) {
    // A failed read returns false, and a failed set returns undefined. Neither raises, and each
    // failure logs one error line.
    window().vsync_error = "the swap interval is unknown";
    EXPECT_EQ(run("print(display_get_vsync());"), "false\n");
    window().set_vsync_error = "refused";
    EXPECT_EQ(run("print(display_set_vsync(1));"), "undefined\n");
    EXPECT_EQ(run("display_set_vsync(0);"), "");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << log.text();
    EXPECT_TRUE(lines[0].starts_with("error ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("failed to reada vsync because the swap interval is unknown")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("failed to set vsync to `true` -- refused")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("failed to set vsync to `false` -- refused")) << lines[2];
}

// Any finite, non-zero height counts as usable, negative ones included. Zero of either sign, NaN
// and both infinities are rejected.
TEST(LineHeights, OnlyFiniteNonZeroHeightsLayTextOut) {
    EXPECT_TRUE(text::line_height_is_usable(12.0f));
    EXPECT_TRUE(text::line_height_is_usable(-5.0f));
    for (float bad : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(text::line_height_is_usable(bad)) << bad;
}

}  // namespace
}  // namespace velmora::runner::api::testing
