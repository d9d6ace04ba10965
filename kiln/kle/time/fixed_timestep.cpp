#include "kiln/kle/time/fixed_timestep.hpp"

#include <cmath>

#include "kiln/kle/time/frame_clock.hpp"

namespace kiln::kle {

namespace {

// Accumulators below this many seconds are counted in 64-bit nanoseconds.
constexpr std::uint64_t kFastSeconds = 18'000'000'000;

Duration step_length(std::uint32_t rate) {
    check_rate(rate);
    return rate == 1 ? Duration::from_secs(1) : Duration::from_nanos(Duration::kNanosPerSecond / rate);
}

}  // namespace

FixedTimestep FixedTimestep::with_rate(std::uint32_t rate) { return FixedTimestep(rate, std::nullopt); }

FixedTimestep::FixedTimestep(std::uint32_t rate, std::optional<Duration> snap_tolerance)
    : snap_tolerance(snap_tolerance), accumulator(step_length(rate)), step(accumulator) {}

std::uint32_t FixedTimestep::steps(Duration frame_time) {
    if (snap_tolerance) {
        const double frame_seconds = frame_time.as_secs_f64();
        const double step_seconds = step.as_secs_f64();
        const double r = std::round(frame_seconds / step_seconds);  // halves away from zero
        if (r >= 1.0 && r <= 2.0 && std::abs(step_seconds * r - frame_seconds) < snap_tolerance->as_secs_f64())
            frame_time = step * static_cast<std::uint32_t>(r);
    }
    accumulator = accumulator + frame_time;
    // Exact: a float quotient could round up past the accumulator and the subtraction below
    // would then underflow.
    const std::uint64_t step_nanos = step.secs() * Duration::kNanosPerSecond + step.subsec_nanos();  // <= 1 s
    if (accumulator.secs() < kFastSeconds) {
        // Everything fits in 64 bits (the usual case, by far).
        const std::uint64_t held = accumulator.secs() * Duration::kNanosPerSecond + accumulator.subsec_nanos();
        const std::uint64_t due = held / step_nanos;
        if (due <= UINT32_MAX) {
            accumulator = Duration::from_nanos(held - due * step_nanos);
            return static_cast<std::uint32_t>(due);
        }
    }
    const unsigned __int128 due = accumulator.as_nanos() / step_nanos;
    const std::uint32_t n = due > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(due);
    accumulator = accumulator - step * n;
    return n;
}

}  // namespace kiln::kle
