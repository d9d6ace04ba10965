// Once warmed up, a frame allocates nothing: with events, with steps, drawing or presenting.
// This binary replaces the global allocation functions to count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "kiln/kle/testing/engine_fixture.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace kiln::kle;
namespace fakes = kiln::kle::testing;

TEST(NoAllocation, AWarmFrameAllocatesNothing) {
    fakes::FakeEngine f;
    const Duration frame_times[] = {Duration{}, Duration::from_nanos(5'000'000), Duration::from_nanos(17'000'000),
                                    Duration::from_nanos(60'000'000)};
    for (int i = 0; i < 8; ++i) f.frame(frame_times[i % 4]);

    const std::uint64_t before = g_allocations.load();
    for (int i = 0; i < 1000; ++i) {
        f.trace.clear();
        if (i % 3 == 0) f.platform->push_event(fakes::FakeEvent::Kind::Other);
        f.frame(frame_times[i % 4]);
    }
    EXPECT_EQ(g_allocations.load() - before, 0u);
    EXPECT_GT(f.engine->clock.step_count, 500u);
    EXPECT_LT(f.engine->clock.step_count, 1000u);  // some frames presented
}
