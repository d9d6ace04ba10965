/*
 * Exercises SmallVector with an inline capacity of three ints, covering the move to heap storage,
 * copy and move semantics, and swap_remove. It also checks how saturating_cast truncates and
 * clamps.
 */
#include "anvil/util/small_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "anvil/util/saturate.hpp"

namespace anvil::util {
namespace {

using V = SmallVector<int, 3>;

// Copies the contents into a std::vector so that whole sequences can be compared in one assertion.
std::vector<int> items(const V& v) { return {v.begin(), v.end()}; }

TEST(SmallVector, StaysInlineUpToItsCapacityThenMovesToTheHeap) {
    V v;
    for (int i = 0; i < 3; ++i) v.push_back(i);
    EXPECT_TRUE(v.is_inline());
    v.push_back(3);
    EXPECT_FALSE(v.is_inline());
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2, 3}));
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_GE(v.capacity(), 4u) << "clearing keeps the storage";
}

TEST(SmallVector, CopiesAndMovesAreIndependent) {
    // Two elements stay inline and five spill to the heap, so every copy and move path runs in
    // both storage modes.
    for (int n : {2, 5}) {
        SCOPED_TRACE(n);
        V a;
        for (int i = 0; i < n; ++i) a.push_back(i);
        V b = a;
        b[0] = 100;
        EXPECT_EQ(a[0], 0);
        V c = std::move(b);
        EXPECT_EQ(c[0], 100);
        EXPECT_EQ(c.size(), static_cast<std::size_t>(n));
        // The test expects a moved-from vector to be left empty.
        EXPECT_TRUE(b.empty());
        // d starts non-empty, so the assignments below must replace existing contents.
        V d{9};
        d = a;
        EXPECT_EQ(items(d), items(a));
        d = std::move(c);
        EXPECT_EQ(d[0], 100);
        d = d;  // self-assignment keeps the contents
        EXPECT_EQ(d.size(), static_cast<std::size_t>(n));
    }
}

TEST(SmallVector, SwapRemoveMovesTheLastElementIntoThePlace) {
    V v{1, 2, 3};
    v.push_back(4);
    // From 1 2 3 4, removing index 1 moves the last value 4 into its place, giving 1 4 3. Removing
    // the last index moves nothing.
    v.swap_remove(1);
    EXPECT_EQ(items(v), (std::vector<int>{1, 4, 3}));
    v.swap_remove(2);
    EXPECT_EQ(items(v), (std::vector<int>{1, 4}));
    v.swap_remove(0);
    EXPECT_EQ(items(v), (std::vector<int>{4}));
}

TEST(SaturatingCast, TruncatesAndSaturates) {
    // Fractions truncate toward zero (-0.5 to 0, -2.9 to -2), out-of-range values and infinities
    // clamp to the target's limits, and NaN gives 0. 9.3e18 is above the int64 maximum, so it
    // clamps.
    EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-1e30), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.9), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(1e30), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::int32_t>(-3e9), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(-std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_cast<std::int16_t>(40000.0), 32767);
}

}  // namespace
}  // namespace anvil::util
