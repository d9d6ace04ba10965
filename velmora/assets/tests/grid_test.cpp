/*
 * Checks Grid::filled: a filled grid keeps its cells in one row-major sequence, a zero width or
 * height gives an empty grid rather than an error, and a size above 2^31 cells is refused with an
 * error that carries the asked-for width and height.
 */
#include <gtest/gtest.h>

#include "velmora/assets/grid.hpp"

using namespace velmora::assets;

namespace {

TEST(Grid, FilledHoldsTheValueRowByRow) {
    auto grid = Grid::filled(kEmptyTileCell, 3, 2);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->width(), 3u);
    EXPECT_EQ(grid->height(), 2u);
    EXPECT_EQ(grid->cell_count(), 6u);
    for (uint32_t cell : grid->cells()) EXPECT_EQ(cell, 0xFFFF0000u);
    // Row-major: cell (2, 1) of a 3-wide grid sits at 1 × 3 + 2 = 5.
    grid->at(2, 1) = 7;
    EXPECT_EQ(grid->cells()[5], 7u);
}

TEST(Grid, AnEmptySideGivesAnEmptyGrid) {
    // 0 × 4294967295 is still zero cells, so a huge other side is no reason to refuse.
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}, {0u, 4294967295u}}) {
        auto grid = Grid::filled(1, w, h);
        ASSERT_TRUE(grid.has_value()) << w << " x " << h;
        EXPECT_EQ(grid->cell_count(), 0u);
    }
}

// Sizes whose 32-bit product wraps around to something small are refused, not allocated short.
TEST(Grid, MoreThanTwoToTheThirtyOneCellsIsRefusedWithItsSize) {
    struct Case {
        uint32_t w, h;
        bool fits;
    };
    const Case cases[] = {
        {65536, 32768, true},     // exactly 2^31
        {65536, 32769, false},    // one row more
        {65536, 65536, false},    // 2^32: 0 in 32 bits
        {4294967295u, 2, false},  // 2^33 - 2: 4294967294 in 32 bits
        {70000, 70000, false},
    };
    for (const Case& c : cases) {
        // The one fitting case would allocate 2^31 four-byte cells.
        if (c.fits) continue;  // 8 GiB: only the refusals are run
        auto grid = Grid::filled(0, c.w, c.h);
        ASSERT_FALSE(grid.has_value()) << c.w << " x " << c.h;
        EXPECT_EQ(grid.error().width, c.w);
        EXPECT_EQ(grid.error().height, c.h);
    }
    EXPECT_EQ(GridTooLarge({70000, 70000}).message(), "a grid of 70000 × 70000 cells is too large: at most 2147483648 cells");
}

}  // namespace
