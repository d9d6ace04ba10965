// The fixed time step: step lengths, the accumulator, snapping and exact step counts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "kiln/kle/testing/durations.hpp"
#include "kiln/kle/time/fixed_timestep.hpp"

using namespace kiln::kle;

namespace {
using kiln::kle::testing::ms;
using kiln::kle::testing::ns;
}  // namespace

TEST(FixedTimestep, StepLengthIsOneSecondOverTheRateTruncated) {
    EXPECT_EQ(FixedTimestep::with_rate(1).step, Duration::from_secs(1));
    EXPECT_EQ(FixedTimestep::with_rate(3).step, ns(333'333'333));
    EXPECT_EQ(FixedTimestep::with_rate(60).step, ns(16'666'666));
    EXPECT_EQ(FixedTimestep::with_rate(10'000).step, ns(100'000));
    EXPECT_FALSE(FixedTimestep::with_rate(60).snap_tolerance);
    EXPECT_DEATH(FixedTimestep::with_rate(0), "step rate 0 is outside 1 to 10000");
}

TEST(FixedTimestep, SixtyHertzExample) {
    FixedTimestep t = FixedTimestep::with_rate(60);
    EXPECT_EQ(t.accumulator, ns(16'666'666));
    EXPECT_EQ(t.steps(ms(5)), 1u);
    EXPECT_EQ(t.accumulator, ns(5'000'000));
    EXPECT_EQ(t.steps(ms(40)), 2u);
    EXPECT_EQ(t.accumulator, ns(11'666'668));
}

TEST(FixedTimestep, ZeroFrameTimeStepsOnlyOnTheFirstCall) {
    FixedTimestep t = FixedTimestep::with_rate(60);
    EXPECT_EQ(t.steps(Duration{}), 1u);
    EXPECT_EQ(t.accumulator, Duration{});
    EXPECT_EQ(t.steps(Duration{}), 0u);
    EXPECT_EQ(t.accumulator, Duration{});
}

TEST(FixedTimestep, SnappingToOneOrTwoStepsOnly) {
    struct Case {
        double frame_ms;
        std::uint64_t used_ns;  // what the accumulator gained
    };
    const Case cases[] = {
        {16.7, 16'666'666},  // 0.033 ms off: snapped to one step
        {33.2, 33'333'332},  // two steps
        {16.9, 16'900'000},  // 0.23 ms off: as measured
        {50.0, 50'000'000},  // r = 3 is never snapped
        {8.0, 8'000'000},    // r rounds to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame_ms);
        FixedTimestep t(60, FixedTimestep::kSnapTolerance);
        t.accumulator = Duration{};
        const std::uint32_t n = t.steps(ms(c.frame_ms));
        EXPECT_EQ(t.accumulator + t.step * n, ns(c.used_ns));
    }
}

TEST(FixedTimestep, BelowHalfAStepIsNeverSnappedEvenWithAHugeTolerance) {
    FixedTimestep t(60, Duration::from_secs(1));
    t.accumulator = Duration{};
    EXPECT_EQ(t.steps(ms(8)), 0u);
    EXPECT_EQ(t.accumulator, ms(8));
}

TEST(FixedTimestep, ANewStepRunsAStepNextFrame) {
    FixedTimestep t = FixedTimestep::with_rate(60);
    EXPECT_EQ(t.steps(ms(5)), 1u);
    EXPECT_EQ(t.steps(ms(1)), 0u);
    t = FixedTimestep(60, FixedTimestep::kSnapTolerance);  // snapping switched on
    EXPECT_EQ(t.steps(Duration{}), 1u);
    t = FixedTimestep(60, std::nullopt);  // and off
    EXPECT_EQ(t.steps(Duration{}), 1u);
}

TEST(FixedTimestep, ThreeDueStepsAreAllTakenFromTheAccumulator) {
    FixedTimestep t = FixedTimestep::with_rate(60);
    t.accumulator = Duration{};
    EXPECT_EQ(t.steps(ms(55)), 3u);
    EXPECT_LT(t.accumulator, t.step);
    EXPECT_EQ(t.accumulator, ns(55'000'000 - 3 * 16'666'666));
}

TEST(FixedTimestep, StepCountsAreExactWhereAFloatQuotientRoundsUp) {
    // 10^16 - 1 ns at one step per second: as a double the accumulator rounds up to 10^16, and a
    // float quotient would take one step more than the accumulator holds.
    const Duration frame(9'999'999, 999'999'999);
    ASSERT_EQ(std::floor((9'999'999.0 * 1e9 + 999'999'999.0) / 1e9), 1e7);
    FixedTimestep t = FixedTimestep::with_rate(1);
    t.accumulator = Duration{};
    EXPECT_EQ(t.steps(frame), 9'999'999u);
    EXPECT_EQ(t.accumulator, ns(999'999'999));
}

TEST(FixedTimestep, StepCountsSaturateAtTheU32Limit) {
    FixedTimestep t = FixedTimestep::with_rate(10'000);
    t.accumulator = Duration{};
    const Duration many = Duration::from_secs(600'000);  // 6 × 10^9 steps
    EXPECT_EQ(t.steps(many), UINT32_MAX);
    EXPECT_EQ(t.accumulator, many - t.step * UINT32_MAX);
}
