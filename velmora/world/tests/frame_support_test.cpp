// The frame's fatal-error report and the image decoder's time budget.

#include "velmora/world/frame_support.hpp"

#include <gtest/gtest.h>

#include "anvil/vm/error.hpp"

namespace velmora::world {
namespace {

namespace kle = kiln::kle;

kle::Instant at_micros(uint64_t us) { return kle::Instant{kle::Duration::from_nanos(us * 1000)}; }

kle::Instant g_now;
kle::Instant fake_now() { return g_now; }

class FakeClock {
public:
    FakeClock() : previous_(kle::set_monotonic_clock(&fake_now)) {}
    ~FakeClock() { kle::set_monotonic_clock(previous_); }

private:
    kle::MonotonicClock previous_;
};

TEST(PollBudget, HalfOfWhatIsLeftOfTheStep) {
    FakeClock clock;
    const kle::Duration step = kle::Duration::from_nanos(16'000'000);
    struct Row {
        uint64_t frame_start_us, poll_start_us, budget_us;
    } rows[] = {
        {1000, 1000, 8000},   // nothing used yet: half the step
        {1000, 7000, 5000},   // 6 ms used: half of 10 ms
        {1000, 17000, 0},     // the step is used up
        {1000, 40000, 0},     // overrun: at least 0
        {5000, 1000, 8000},   // a start after "now" counts as nothing used
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.frame_start_us << " " << r.poll_start_us);
        const PollBudget budget(at_micros(r.frame_start_us), step, at_micros(r.poll_start_us));
        EXPECT_EQ(budget.budget(), kle::Duration::from_nanos(r.budget_us * 1000));
    }
}

// The budget does not cut a poll short: an image arrived is an image uploaded, even in a frame
// that used its whole step, so sprites never wait frames for their textures.
TEST(PollBudget, EveryPollDrainsWhatHasArrived) {
    FakeClock clock;
    const kle::Duration step = kle::Duration::from_nanos(16'000'000);
    const PollBudget used_up(at_micros(1000), step, at_micros(40000));
    ASSERT_EQ(used_up.budget(), kle::Duration::from_nanos(0));
    g_now = at_micros(90000);
    for (int image = 0; image < 10'000; ++image) ASSERT_TRUE(used_up()) << "image " << image;
}

TEST(FrameErrorReport, TheScriptFailureIsTaggedWithItsStep) {
    const anvil::vm::RunnerError failure =
        anvil::vm::RunnerError::bare(anvil::vm::RuntimeError(anvil::vm::MissingUpValue{}));
    const anvil::util::ErrorReport report = frame_error_report(FrameStep::StepEvents, failure);
    ASSERT_EQ(report.chain().size(), 2u);
    EXPECT_EQ(report.message(), "script error in the step events");
    EXPECT_NE(report.cause<anvil::vm::RunnerError>(), nullptr);
    EXPECT_EQ(frame_error_report(FrameStep::DrawToScreen, failure).message(), "script error in draw_to_screen");
}

}  // namespace
}  // namespace velmora::world
