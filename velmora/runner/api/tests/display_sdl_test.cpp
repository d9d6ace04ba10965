// The display builtins on a real SDL window (the offscreen video driver): they answer, and a vsync
// the window refuses is logged with the window's own error text.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "kiln/sdl_backend/testing/offscreen.hpp"
#include "velmora/runner/api/display.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::display {
namespace {

namespace kle = kiln::kle;

TEST(DisplayOnSdl, AnswersAndLogsARefusedVsync) {
    // The offscreen driver gives a real SDL window and GL context without a display.
    kiln::sdl_backend::testing::use_offscreen_video();
    auto backend = kiln::sdl_backend::testing::open_offscreen_backend(64, 64);
    SDL_Window* window = backend->sdl_window().sdl_window();
    // The current context, kept to restore after the forced failure.
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_NE(context, nullptr);
    const kle::FrameClock clock(60, 1);
    kle::testing::CallTrace trace;
    kle::Engine engine(kiln::kla::ProjectSettings{}, kle::MovingAverage(clock), clock, std::move(backend),
                       std::make_unique<kle::testing::FakeAudio>(&trace));
    host::testing::HostScripts host;
    ASSERT_TRUE(host.add_builtins(display_builtins()).has_value());
    auto run = [&](std::string_view source) {
        // The engine is lent only for the length of one run, where the display builtins reach it.
        return lend<kle::Engine>(host.cx(), engine, [&] { return host.run(source); });
    };
    EXPECT_EQ(run("print(display_get_width() > 0, display_get_height() > 0);"), "true true\n");
    EXPECT_EQ(run("display_set_vsync(false); print(display_get_vsync());"), "false\n");

    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::display"));
    // With no context current, setting vsync fails and SDL records why.
    ASSERT_EQ(SDL_GL_MakeCurrent(window, nullptr), 0);
    EXPECT_EQ(run("display_set_vsync(true);"), "");
    // Read at once, before the next SDL call can replace the error text.
    const std::string sdl_error = SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
    ASSERT_FALSE(sdl_error.empty());
    // The log shows the asked-for value in backticks and SDL's own text after " -- ".
    EXPECT_EQ(log.text(), "error failed to set vsync to `true` -- " + sdl_error + "\n");
}

}  // namespace
}  // namespace velmora::runner::api::display
