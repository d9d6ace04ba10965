// Durations, the frame clock and the frame-time history.

#include <gtest/gtest.h>

#include <cstdint>

#include "kiln/kle/testing/durations.hpp"
#include "kiln/kle/testing/fake_game.hpp"
#include "kiln/kle/time/duration.hpp"
#include "kiln/kle/time/frame_clock.hpp"
#include "kiln/kle/time/moving_average.hpp"

using namespace kiln::kle;

namespace {
using kiln::kle::testing::ns;
}  // namespace

// The constructor carries whole seconds out of the nanoseconds: 2,500,000,000 ns is 2 s and
// 500,000,000 ns, so (1, 2.5e9) equals (3, 5e8).
TEST(Duration, ArithmeticCarriesAndBorrowsExactly) {
    EXPECT_EQ(Duration(1, 2'500'000'000u), Duration(3, 500'000'000));
    EXPECT_EQ(Duration(0, 999'999'999) + ns(1), Duration::from_secs(1));
    EXPECT_EQ(Duration(2, 100) - Duration(0, 200), Duration(1, 999'999'900));
    EXPECT_EQ(ns(16'666'666) * 3, ns(49'999'998));
    // 3.5 s × 4,000,000,000 is 14,000,000,000 s exactly.
    EXPECT_EQ(Duration(3, 500'000'000) * 4'000'000'000u, Duration::from_secs(14'000'000'000));
    EXPECT_EQ(ns(5).saturating_sub(ns(7)), Duration{});
    EXPECT_DOUBLE_EQ(Duration(2, 250'000'000).as_secs_f64(), 2.25);
    // as_nanos is 128-bit because 64-bit seconds times 10^9 exceeds 64 bits.
    EXPECT_EQ(Duration(1, 5).as_nanos(), static_cast<unsigned __int128>(1'000'000'005));
}

TEST(Duration, CheckedFormsReportOverflow) {
    const Duration max(UINT64_MAX, 999'999'999);
    EXPECT_FALSE(max.checked_add(ns(1)));
    // The largest seconds plus 999,999,999 ns still fit, as no carry occurs.
    EXPECT_TRUE(Duration(UINT64_MAX, 0).checked_add(Duration(0, 999'999'999)));
    // Overflow only through the carry of the nanoseconds.
    EXPECT_FALSE(Duration(UINT64_MAX, 500'000'000).checked_add(Duration(0, 600'000'000)));
    EXPECT_FALSE(ns(1).checked_sub(ns(2)));
    EXPECT_FALSE(Duration(0, 5).checked_sub(Duration(0, 6)));
    EXPECT_FALSE(Duration::from_secs(UINT64_MAX / 2 + 1).checked_mul(2));
    EXPECT_TRUE(Duration::from_secs(UINT64_MAX / 2).checked_mul(2));
}

TEST(Duration, OverflowStopsNamingTheOperation) {
    const Duration max(UINT64_MAX, 999'999'999);
    // The plain operators stop the program on overflow with a message naming the operation.
    EXPECT_DEATH((void)(max + ns(1)), "duration overflow when adding durations");
    EXPECT_DEATH((void)(ns(1) - ns(2)), "duration overflow when subtracting durations");
    EXPECT_DEATH((void)(max * 2), "duration overflow when multiplying a duration by a whole number");
    EXPECT_DEATH((void)Duration(UINT64_MAX, 1'000'000'000), "duration overflow when carrying nanoseconds into seconds");
}

TEST(FrameClock, TickMeasuresTheTimeSinceThePreviousTick) {
    // The FrameClock reads the fake clock, so time moves only with advance().
    kiln::kle::testing::FakeClock fake;
    FrameClock clock(60, 1);
    EXPECT_EQ(clock.start, fake.now());
    EXPECT_EQ(clock.last_tick, clock.start);
    EXPECT_EQ(clock.frame_time, Duration{});

    fake.advance(ns(16'000'000));
    // tick sets frame_time to the time since the previous tick; elapsed() counts from start. Ticks
    // change neither step_count nor frame_count.
    clock.tick();
    EXPECT_EQ(clock.frame_time, ns(16'000'000));
    fake.advance(ns(5));
    clock.tick();
    EXPECT_EQ(clock.frame_time, ns(5));
    EXPECT_EQ(clock.elapsed(), ns(16'000'005));
    EXPECT_EQ(clock.step_count, 0u);
    EXPECT_EQ(clock.frame_count, 0u);
}

TEST(FrameClock, AClockReadingEarlierGivesZero) {
    kiln::kle::testing::FakeClock fake;
    FrameClock clock(60, 1);
    // Moving last_tick a second past now makes the clock read earlier than the last tick;
    // frame_time becomes zero instead of the subtraction overflowing.
    clock.last_tick.since_origin = clock.last_tick.since_origin + Duration::from_secs(1);
    clock.tick();
    EXPECT_EQ(clock.frame_time, Duration{});
}

TEST(FrameClock, RatesOutsideTheRangeAreBrokenInvariants) {
    EXPECT_DEATH(FrameClock(0, 1), "step rate 0 is outside 1 to 10000");
    EXPECT_DEATH(FrameClock(10'001, 1), "step rate 10001 is outside 1 to 10000");
    // The rate is checked inclusively: 1 and 10000 are accepted.
    EXPECT_EQ(FrameClock(1, 1).rate, 1u);
    EXPECT_EQ(FrameClock(10'000, 1).rate, 10'000u);
}

TEST(MovingAverage, HoldsFiveSecondsAtTheTargetRate) {
    FrameClock clock(60, 1);
    MovingAverage history(clock);
    // Five seconds at 60 steps per second is 300 samples, each first set to one target frame time,
    // 1/60 s.
    ASSERT_EQ(history.len(), 300u);
    for (double s : history.samples()) EXPECT_DOUBLE_EQ(s, 1.0 / 60.0);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(history.cursor(), static_cast<std::size_t>(i));
        history.push(0.5);
    }
    // After 300 pushes the cursor wraps to 0, and the next push overwrites the oldest sample.
    EXPECT_EQ(history.cursor(), 0u);
    for (double s : history.samples()) EXPECT_EQ(s, 0.5);
    history.push(0.25);
    EXPECT_EQ(history.samples()[0], 0.25);
    EXPECT_EQ(history.cursor(), 1u);
    // A default-made history has no samples.
    EXPECT_EQ(MovingAverage().len(), 0u);
}
