/*
 * Wires an `Engine` over the recording fakes, keeping raw pointers to them before ownership moves
 * into the engine, and drives frames by advancing the fake clock.
 */
#include "kiln/kle/testing/engine_fixture.hpp"

namespace kiln::kle::testing {

FakeEngine::FakeEngine(std::uint32_t rate, std::uint64_t max_steps_per_frame) {
    auto fake_platform = std::make_unique<FakePlatform>(&trace);
    auto fake_audio = std::make_unique<FakeAudio>(&trace);
    platform = fake_platform.get();
    audio = fake_audio.get();
    const FrameClock frame_clock(rate, max_steps_per_frame);
    engine = std::make_unique<Engine>(kla::ProjectSettings{}, MovingAverage(frame_clock), frame_clock,
                                      std::move(fake_platform), std::move(fake_audio));
    event_loop = engine->platform->create_event_loop();
    // Clears the calls made during construction, such as the event-loop creation, so tests see
    // only what frames record.
    trace.clear();
}

bool FakeEngine::frame(Duration elapsed) {
    clock.advance(elapsed);
    return engine->frame(game, *event_loop);
}

}  // namespace kiln::kle::testing
