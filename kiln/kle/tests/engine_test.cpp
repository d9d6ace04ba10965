// Engine::frame over the recording fakes: the order of its calls, which frames step, draw or
// present, the quit flag, the audio error stop, and the engine's creation and teardown.

#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "anvil/util/spdlog.hpp"
#include "kiln/kle/engine.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/kle/testing/durations.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"

using namespace kiln::kle;
namespace fakes = kiln::kle::testing;

namespace {

using kiln::kle::testing::ms;

// A frame with one fixed step runs events, one world frame with its audio update and end of step.
// take_stepped then reports the step, so the frame flushes instead of presenting.
constexpr const char* kSteppedFrame =
    "poll_event after_events world_frame audio_update end_step take_stepped flush swap_buffers";
// A frame without a step has no world frame; take_stepped returns false, so the frame presents
// instead of flushing.
constexpr const char* kStepless = "poll_event after_events take_stepped present swap_buffers";

}  // namespace

TEST(EngineFrame, TheFirstFrameStepsAtOnce) {
    fakes::FakeEngine f;
    // Zero elapsed time still steps on the first frame. The result is false because nothing asked
    // to quit.
    EXPECT_FALSE(f.frame(Duration{}));
    EXPECT_EQ(f.trace.text(), kSteppedFrame);
    EXPECT_EQ(f.engine->clock.step_count, 1u);
    EXPECT_EQ(f.engine->clock.frame_count, 1u);
}

TEST(EngineFrame, EventsAreDrainedBeforeTheSteps) {
    fakes::FakeEngine f;
    // Each pushed event is one poll_event and handle_event; the last poll_event finds none and
    // ends the drain.
    f.platform->push_event(fakes::FakeEvent::Kind::Other);
    f.platform->push_event(fakes::FakeEvent::Kind::Other);
    f.frame(ms(17));
    EXPECT_EQ(f.trace.text(),
              "poll_event handle_event poll_event handle_event poll_event after_events world_frame audio_update "
              "end_step take_stepped flush swap_buffers");
}

TEST(EngineFrame, AStepLessFramePresentsAndCountsNoStep) {
    fakes::FakeEngine f;
    f.frame(ms(5));  // the first step; 5 ms stay in the accumulator
    f.trace.clear();
    f.frame(ms(1));
    f.frame(ms(1));
    EXPECT_EQ(f.trace.text(), std::string(kStepless) + " " + kStepless);
    // step_count counts only steps, while frame_count counts every call to frame.
    EXPECT_EQ(f.engine->clock.step_count, 1u);
    EXPECT_EQ(f.engine->clock.frame_count, 3u);
    f.trace.clear();
    f.frame(ms(11));  // 17 ms now: one step
    EXPECT_EQ(f.trace.text(), kSteppedFrame);
}

TEST(EngineFrame, ThreeDueStepsRunOneAndDropTheRest) {
    fakes::FakeEngine f;
    f.frame(Duration{});
    f.trace.clear();
    // 55 ms is more than three steps of about 16.7 ms, yet only one runs. The accumulator ends
    // below one step, so the rest is dropped, not carried.
    f.frame(ms(55));
    EXPECT_EQ(f.trace.text(), kSteppedFrame);
    EXPECT_EQ(f.engine->clock.step_count, 2u);
    EXPECT_LT(f.engine->fixed_timestep.accumulator, f.engine->fixed_timestep.step);
    EXPECT_EQ(f.game.world_frames, 2u);
}

TEST(EngineFrame, TheStepCapComesFromTheClock) {
    // 84 ms at 60 Hz is just over five steps; three run, matching the 3 given to the fixture.
    fakes::FakeEngine f(60, 3);
    f.frame(Duration{});
    f.trace.clear();
    f.frame(ms(84));  // five steps due, three run
    // The first frame's step counts too: 1 + 3 = 4.
    EXPECT_EQ(f.game.world_frames, 4u);
    EXPECT_EQ(f.engine->clock.step_count, 4u);
    EXPECT_EQ(f.trace.text(),
              "poll_event after_events world_frame audio_update end_step world_frame audio_update end_step "
              "world_frame audio_update end_step take_stepped flush swap_buffers");
}

TEST(EngineFrame, AQuitRequestStillStepsDrawsAndSwaps) {
    fakes::FakeEngine f;
    f.platform->push_event(fakes::FakeEvent::Kind::Quit);
    // The quit event is handled, yet the frame still steps, flushes and swaps before returning
    // true.
    EXPECT_TRUE(f.frame(ms(17)));
    EXPECT_EQ(f.trace.text(),
              "poll_event handle_event poll_event after_events world_frame audio_update end_step take_stepped flush "
              "swap_buffers");
    EXPECT_TRUE(f.engine->quit);
    EXPECT_TRUE(f.frame(ms(17)));  // never cleared
}

TEST(EngineFrame, TheGameEndingInItsStepEndsTheFrameWithQuit) {
    fakes::FakeEngine f;
    // The game quits in its second world frame, so the first frame returns false and the second
    // returns true with an ordinary stepped trace.
    f.game.quit_in_world_frame = 2;
    EXPECT_FALSE(f.frame(ms(17)));
    f.trace.clear();
    EXPECT_TRUE(f.frame(ms(17)));
    EXPECT_EQ(f.trace.text(), kSteppedFrame);
}

TEST(EngineFrame, FrameTimesGoIntoTheHistory) {
    fakes::FakeEngine f;
    // The history has 300 slots before any frame.
    ASSERT_EQ(f.engine->frame_times.len(), 300u);
    f.frame(ms(20));
    f.frame(Duration(1, 500'000'000));
    // Samples are in seconds: 20 ms gives 0.02 and Duration(1, 500'000'000) gives 1.5. The cursor
    // stands after the two samples.
    EXPECT_DOUBLE_EQ(f.engine->frame_times.samples()[0], 0.02);
    EXPECT_DOUBLE_EQ(f.engine->frame_times.samples()[1], 1.5);
    EXPECT_EQ(f.engine->frame_times.cursor(), 2u);
}

TEST(EngineFrame, AnAudioUpdateErrorStopsWithItsText) {
    fakes::FakeEngine f;
    // The fake update error must end the process with its text in the output; the parentheses are
    // escaped for the regex.
    f.audio->update_error = "FMOD_Studio_System_Update: An invalid object handle was used. (30)";
    EXPECT_DEATH(f.frame(ms(17)), "FMOD_Studio_System_Update: An invalid object handle was used. \\(30\\)");
}

TEST(Engine, CreationLogsTheBackendsAndStartsWithoutSnapping) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out);
    auto logger = std::make_shared<spdlog::logger>("kle::engine", sink);
    logger->set_level(spdlog::level::trace);
    logger->set_pattern("%l %n %v");
    // Without the drop, registering the replacement under the same name would throw in spdlog.
    spdlog::drop("kle::engine");  // made on the default sinks by an earlier engine
    spdlog::register_logger(logger);
    {
        fakes::FakeEngine f(30);
        // 1/30 s truncates to 33'333'333 ns.
        EXPECT_EQ(f.engine->fixed_timestep.step, Duration::from_nanos(33'333'333));
        EXPECT_FALSE(f.engine->fixed_timestep.snap_tolerance);
        EXPECT_FALSE(f.engine->quit);
        EXPECT_EQ(f.engine->clock.rate, 30u);
    }
    spdlog::drop("kle::engine");
    // Across the engine's whole life, teardown included, the creation line is the only output.
    EXPECT_EQ(out.str(),
              "trace kle::engine creating app: platform: `testing::FakePlatform`, audio_engine: `testing::FakeAudio`\n");
}

TEST(Engine, ReleaseDropsTheAudioEngineThenThePlatformInputFirst) {
    fakes::FakeEngine f;
    f.event_loop.reset();
    f.trace.clear();
    f.engine->release();
    // Audio drops first, then input, then the window.
    EXPECT_EQ(f.trace.text(), "drop_audio drop_input drop_window");
    // release also empties the frame-time history.
    EXPECT_EQ(f.engine->frame_times.len(), 0u);
    f.trace.clear();
    f.engine.reset();  // nothing left to drop
    // Destroying the engine after release records no further drops.
    EXPECT_EQ(f.trace.text(), "");
}

TEST(EngineLogTargets, EveryEngineTargetAtEveryLevel) {
    const LogFilter filter = engine_log_targets();
    // Every engine and backend target passes at trace, while game targets and the empty name are
    // off.
    for (const char* target : {"kle", "kle::engine", "klr::gl_renderer", "kla::asset_database",
                               "sdl_backend::input", "fmod_audio"})
        EXPECT_EQ(filter.level_for(target), spdlog::level::trace) << target;
    for (const char* target : {"velmora", "hyperpath", "vault", ""})
        EXPECT_EQ(filter.level_for(target), spdlog::level::off) << target;
}
