// The fatal path of the world frame on a real context: the error-log writer gets the last
// finished frame of `Staging` as PNG bytes, except in a test-suite run.

#include <gtest/gtest.h>

#include <cstdio>

#include "kiln/kla/png_codec.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/frame_scripts.hpp"
#include "velmora/world/testing/gl_world.hpp"

namespace velmora::world {
namespace {

using testing::kWindowSize;

// Decodes the screenshot and says its size and the colour of its top-left pixel.
void recording_error_log(const anvil::util::ErrorReport& report, app::ErrorLogHost&,
                         std::optional<std::vector<char>> png) {
    std::string shot = "none";
    if (png) {
        const auto picture = kiln::kla::decode_png(
            std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
        if (picture)
            shot = std::to_string(picture->width) + "x" + std::to_string(picture->height) + " " +
                   std::to_string(picture->rgba[0]) + "," + std::to_string(picture->rgba[1]) + "," +
                   std::to_string(picture->rgba[2]);
        else
            shot = "undecodable";
    }
    std::fprintf(stderr, "write_error_log: [%s] screenshot: %s\n", report.message().c_str(), shot.c_str());
}

// A frame on the GL world that shows a coloured picture, then a frame whose Step fails.
void run_failing_frames(bool test_run) {
    testing::GlWorld gl;
    testing::FrameScripts f;
    f.engine.platform->fake_window().pixels = {kWindowSize, kWindowSize};
    f.host->world.screen->renderer = gl.renderer;
    f.host->world.screen->surfaces = std::move(gl.surfaces);
    f.host->world.screen->shaders = std::move(gl.shaders);
    f.host->world.screen->camera = testing::GlWorld::camera({float(kWindowSize), float(kWindowSize)});
    f.host->world.screen->camera_view = {float(kWindowSize), float(kWindowSize), 0, 0};
    f.host->gpu = std::move(gl.gpu);
    f.host->draw_state = std::move(gl.draw_state);
    f.host->write_error_log = &recording_error_log;
    f.host->world.screen->background_color = 0xFF204080u;  // r 0x80, g 0x40, b 0x20
    if (test_run) f.host->world.run->cli_command = app::CliCommand{app::CliCommand::Kind::Test, {}};
    if (!f.run(R"(
        // The screen callable shows Staging on the window, as the game's does.
        test_draw_to_screen(function() { test_present(); });
        var o = test_object("obj_failing", undefined, { step: function() { if (self.armed) test_fail(); self.armed = true; } });
        var i = test_create(o, 0, 0);
        i.armed = false;
    )").empty())
        std::abort();
    f.frame();
    f.frame();
}

TEST(WorldFrameGlDeathTest, TheErrorLogGetsTheLastFrameOfStagingAsPng) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_failing_frames(false),
                 "write_error_log: \\[script error in the step events\\] screenshot: 64x64 128,64,32");
}

TEST(WorldFrameGlDeathTest, ATestSuiteRunTakesNoScreenshot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_failing_frames(true), "write_error_log: \\[script error in the step events\\] screenshot: none");
}

}  // namespace
}  // namespace velmora::world
