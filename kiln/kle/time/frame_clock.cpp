/*
 * Implements the frame clock's readings of the monotonic clock, and the rate check that the fixed
 * step and the frame-time history also call.
 */
#include "kiln/kle/time/frame_clock.hpp"

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

void check_rate(std::uint32_t rate) {
    if (rate < kMinRate || rate > kMaxRate)
        anvil::fatal(fmt::format("step rate {} is outside {} to {}, which start-up refuses", rate, kMinRate, kMaxRate));
}

FrameClock::FrameClock(std::uint32_t rate, std::uint64_t max_steps_per_frame)
    : start(monotonic_now()), last_tick(start), max_steps_per_frame(max_steps_per_frame), rate(rate) {
    // The members are initialised first, so an out-of-range rate has already read the clock once
    // before it stops.
    check_rate(rate);
}

void FrameClock::tick() {
    const Instant now = monotonic_now();
    frame_time = now.saturating_duration_since(last_tick);
    last_tick = now;
}

Duration FrameClock::elapsed() const { return monotonic_now().saturating_duration_since(start); }

}  // namespace kiln::kle
