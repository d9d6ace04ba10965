#pragma once
// Test doubles of the game side of the run loop and of the monotonic clock.

#include <cstdint>

#include "kiln/kle/engine.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "kiln/kle/time/duration.hpp"

namespace kiln::kle::testing {

// Records the run loop's calls; its world frame sets the stepped flag and can end the game.
class FakeGame final : public Game {
public:
    explicit FakeGame(CallTrace* trace) : trace_(trace) {}
    ~FakeGame() override;

    // The world frame (from 1) in which the game ends itself; 0 for never.
    std::uint64_t quit_in_world_frame = 0;
    std::uint64_t world_frames = 0;

    void frame(Engine& engine) override;
    bool take_stepped() override;
    void flush(Engine& engine) override;
    void present(Engine& engine) override;

private:
    CallTrace* trace_;
    bool stepped_ = false;
};

// Replaces the monotonic clock while alive; time moves only when the test says so.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(Duration by);
    Instant now() const;

private:
    MonotonicClock previous_;
};

}  // namespace kiln::kle::testing
