// Once warmed up, a frame allocates nothing: with events, with steps, drawing or presenting.
// This binary counts the calls of the global operator new.

#include <gtest/gtest.h>

#include <cstdint>

#include "anvil/util/testing/allocation_counter.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"

using namespace kiln::kle;
namespace fakes = kiln::kle::testing;

TEST(NoAllocation, AWarmFrameAllocatesNothing) {
    fakes::FakeEngine f;
    const Duration frame_times[] = {Duration{}, Duration::from_nanos(5'000'000), Duration::from_nanos(17'000'000),
                                    Duration::from_nanos(60'000'000)};
    for (int i = 0; i < 8; ++i) f.frame(frame_times[i % 4]);

    const std::uint64_t before = anvil::test_support::allocation_count();
    for (int i = 0; i < 1000; ++i) {
        f.trace.clear();
        if (i % 3 == 0) f.platform->push_event(fakes::FakeEvent::Kind::Other);
        f.frame(frame_times[i % 4]);
    }
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
    EXPECT_GT(f.engine->clock.step_count, 500u);
    EXPECT_LT(f.engine->clock.step_count, 1000u);  // some frames presented
}
