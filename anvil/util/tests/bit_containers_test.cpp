/*
 * Checks BitSlice: growth by whole zero bytes, bit order inside a byte, insert reporting whether
 * the bit was new, clear bits of an inclusive range listed highest first, and ascending iteration.
 */
#include <gtest/gtest.h>

#include "anvil/util/bit_containers.hpp"

using anvil::util::BitSlice;

TEST(BitSlice, SetGrowsWithZeroBytesAndTestsLsbFirst) {
    BitSlice bits;
    EXPECT_FALSE(bits.get(100));
    bits.set(9);
    // Bit 9 lies in the second byte, so the slice grows to two bytes, sixteen bits.
    EXPECT_EQ(bits.byte_len(), 2u);
    EXPECT_EQ(bits.bit_len(), 16u);
    EXPECT_TRUE(bits.get(9));
    EXPECT_FALSE(bits.get(8));
    EXPECT_FALSE(bits.get(1));
    EXPECT_TRUE(bits.insert(3));
    EXPECT_FALSE(bits.insert(3));
    bits.reset(9);
    EXPECT_FALSE(bits.get(9));
    EXPECT_EQ(bits.count(), 1u);
}

TEST(BitSlice, ClearBitsOfInclusiveRangeHighestFirst) {
    BitSlice bits;
    bits.set(0);
    bits.set(2);
    EXPECT_EQ(bits.clear_bits_desc(0, 3), (std::vector<uint8_t>{3, 1}));
    // An empty slice has every bit clear, and the pair 254, 255 shows the range includes its top.
    EXPECT_EQ(BitSlice{}.clear_bits_desc(254, 255), (std::vector<uint8_t>{255, 254}));
}

TEST(BitSlice, ForEachSetVisitsAscending) {
    BitSlice bits;
    for (size_t i : {70, 0, 7, 8, 33}) bits.set(i);
    std::vector<size_t> seen;
    bits.for_each_set([&](size_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 7, 8, 33, 70}));
}
