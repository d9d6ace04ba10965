#pragma once
// The frame clock: when the current displayed frame began, how long the last one took, and how
// many frames and fixed steps have run. Main thread only.

#include <cstdint>

#include "kiln/kle/time/duration.hpp"

namespace kiln::kle {

// Step rates the engine runs at; start-up refuses any other before making a clock.
inline constexpr std::uint32_t kMinRate = 1;
inline constexpr std::uint32_t kMaxRate = 10'000;

// Stops the program for a rate outside kMinRate ... kMaxRate.
void check_rate(std::uint32_t rate);

struct FrameClock {
    // Reads the monotonic clock once for `start` and `last_tick`.
    FrameClock(std::uint32_t rate, std::uint64_t max_steps_per_frame);

    // `frame_time` becomes the time since the previous tick (zero if the clock reads earlier).
    void tick();
    // The time since `start` (for the game's timer).
    Duration elapsed() const;

    Instant start;
    Instant last_tick;
    Duration frame_time;
    std::uint64_t step_count = 0;
    std::uint64_t frame_count = 0;
    std::uint64_t max_steps_per_frame = 1;
    std::uint32_t rate = 60;
};

}  // namespace kiln::kle
