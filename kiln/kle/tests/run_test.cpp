// kle::run: runs frames until the quit flag is set, tears down in order and exits with code 0.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <spdlog/sinks/stdout_sinks.h>

#include "anvil/util/spdlog.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_game.hpp"

using namespace kiln::kle;
namespace fakes = kiln::kle::testing;

namespace {

fakes::CallTrace g_trace;

// The process ends in std::quick_exit: the only code that runs after the teardown.
void report_at_exit() {
    if (auto log = spdlog::get("kle")) log->flush();
    std::fprintf(stderr, "\ntrace: %s\n", g_trace.text().c_str());
    std::fflush(stderr);
}

[[noreturn]] void run_fake_game(std::uint64_t quit_at_frame) {
    auto logger = std::make_shared<spdlog::logger>("kle", std::make_shared<spdlog::sinks::stderr_sink_st>());
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("%n %l %v");
    spdlog::register_logger(logger);
    std::at_quick_exit(&report_at_exit);

    fakes::FakeClock clock;
    auto platform = std::make_unique<fakes::FakePlatform>(&g_trace);
    platform->quit_at_frame = quit_at_frame;
    const FrameClock frame_clock(60, 1);
    Engine engine(kiln::kla::ProjectSettings{}, MovingAverage(frame_clock), frame_clock, std::move(platform),
                  std::make_unique<fakes::FakeAudio>(&g_trace));
    run(std::make_unique<fakes::FakeGame>(&g_trace), std::move(engine));
}

}  // namespace

TEST(RunLoop, RunsUntilQuitThenTearsDownInOrderAndExitsZero) {
    // The fake clock never moves: the first frame steps, the later ones present. The quit
    // request comes before the third frame, which still runs whole.
    EXPECT_EXIT(run_fake_game(3), ::testing::ExitedWithCode(0),
                "kle trace Entering main loop\n"
                "kle trace Exited gracefully 🎉\n"
                "\ntrace: create_event_loop "
                "poll_event after_events world_frame audio_update end_step take_stepped flush swap_buffers "
                "poll_event after_events take_stepped present swap_buffers "
                "poll_event handle_event poll_event after_events take_stepped present swap_buffers "
                "drop_event_loop drop_world drop_audio drop_input drop_window\n");
}
