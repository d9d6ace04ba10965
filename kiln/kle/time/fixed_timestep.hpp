#pragma once
// The fixed time step: turns measured frame time into a whole number of game steps of one
// length, optionally snapping frame times that lie within a tolerance of one or two steps.

#include <cstdint>
#include <optional>

#include "kiln/kle/time/duration.hpp"

namespace kiln::kle {

struct FixedTimestep {
    // The tolerance start-up and the frame-rate snapping switch use.
    static constexpr Duration kSnapTolerance = Duration::from_nanos(200'000);

    // No snapping.
    static FixedTimestep with_rate(std::uint32_t rate);
    // The accumulator starts at one step, so the first call of `steps` returns at least 1.
    FixedTimestep(std::uint32_t rate, std::optional<Duration> snap_tolerance);

    // The number n of steps due after `frame_time`; all n are already taken out of the
    // accumulator, which keeps less than one step (unless n reached the u32 limit).
    std::uint32_t steps(Duration frame_time);

    std::optional<Duration> snap_tolerance;
    Duration accumulator;
    Duration step;  // 1 s / rate, truncated to whole nanoseconds
};

}  // namespace kiln::kle
