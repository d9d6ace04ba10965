#pragma once
// An engine over the recording fakes, with the fake clock installed: what the engine tests and
// benchmarks drive frame by frame.

#include <memory>

#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "kiln/kle/testing/fake_game.hpp"

namespace kiln::kle::testing {

struct FakeEngine {
    // `max_steps_per_frame` as the frame clock gets it (start-up passes 1).
    explicit FakeEngine(std::uint32_t rate = 60, std::uint64_t max_steps_per_frame = 1);

    // Advances the fake clock by `elapsed`, then runs one frame.
    bool frame(Duration elapsed);

    FakeClock clock;
    CallTrace trace;
    FakePlatform* platform = nullptr;  // owned by the engine
    FakeAudio* audio = nullptr;        // owned by the engine
    FakeGame game{&trace};
    std::unique_ptr<Engine> engine;
    std::unique_ptr<EventLoop> event_loop;
};

}  // namespace kiln::kle::testing
