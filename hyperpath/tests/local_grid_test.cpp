// The two front ends: the scripts' local grid (pixel f32 positions, pixel path and length) and the
// room-grid pricing (u32 positions, cost and length), and the cell limit of grid sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hyperpath/grid_search.hpp"

using namespace hyperpath;

namespace {

// Builds a w x h local grid with every cell priced at `cost`; a refused size is only flagged by
// EXPECT_TRUE, so the test goes on with whatever grid init left.
LocalGrid local_of(std::uint32_t w, std::uint32_t h, float cost) {
    LocalGrid local;
    EXPECT_TRUE(local.init(w, h).has_value());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) local.set_cost(x, y, cost);
    }
    return local;
}

// Copies the path's pixel points into a vector so that EXPECT_EQ can compare them with a braced
// list.
std::vector<PixelPoint> points_of(const LocalPath& p) { return {p.points.begin(), p.points.end()}; }

}  // namespace

// A default LocalGrid has no cells, so every setter returns false, every reader returns nullopt
// and a search fails with OutOfBounds.
TEST(LocalGrid, BeforeInitEverythingIsOutside) {
    LocalGrid local;
    EXPECT_FALSE(local.set_blocked(0, 0, true));
    EXPECT_FALSE(local.set_cost(0, 0, 1.0f));
    EXPECT_EQ(local.blocked(0, 0), std::nullopt);
    EXPECT_EQ(local.cost(0, 0), std::nullopt);
    EXPECT_EQ(local_find_path(local, 0, 0, 0, 0).error(), PathfindErr::OutOfBounds);
}

// Positions are pixels and cells are 8 pixels wide, so the goal pixel (31,31) lands in cell (3,3),
// the last cell of the 4x4 grid.
TEST(LocalGrid, InitReplacesCellsResetsStampKeepsOpenList) {
    LocalGrid local = local_of(4, 4, 1.0f);
    ASSERT_TRUE(local_find_path(local, 0, 0, 31, 31).has_value());
    const std::size_t capacity = local.open.capacity();
    EXPECT_GT(local.grid.stamp(), 0u);
    ASSERT_TRUE(local.init(3, 2).has_value());
    EXPECT_EQ(local.grid.stamp(), 0u);
    EXPECT_EQ(local.grid.width(), 3u);
    EXPECT_EQ(local.grid.height(), 2u);
    EXPECT_EQ(local.cost(2, 1), 0.0f);
    EXPECT_EQ(local.blocked(2, 1), false);
    EXPECT_EQ(local.open.capacity(), capacity);

    // A zero width with a nonzero height is accepted, but the grid has no cells, so (0,0) reads as
    // outside.
    ASSERT_TRUE(local.init(0, 7).has_value());
    EXPECT_EQ(local.grid.width(), 0u);
    EXPECT_EQ(local.grid.height(), 7u);
    EXPECT_EQ(local.cost(0, 0), std::nullopt);
}

// The limit is 2^24 = 16777216 cells: 4096 x 4096 is exactly 2^24 and passes, while 4096 x 4097 is
// 4096 cells over it.
TEST(LocalGrid, SizesAreCountedIn64BitsAndCapped) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> cells;
    };
    // 65536 x 65536 is 2^32 cells, which a 32-bit product would take for an empty grid.
    const Case cases[] = {{4096, 4096, 1u << 24},        {4096, 4097, std::nullopt},     {65536, 65536, std::nullopt},
                          {0xFFFFFFFFu, 1, std::nullopt}, {0xFFFFFFFFu, 0, 0},             {1u << 24, 1, 1u << 24},
                          {(1u << 24) + 1, 1, std::nullopt}, {65537, 65535, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(checked_cell_count(c.w, c.h), c.cells) << c.w << " x " << c.h;

    LocalGrid local = local_of(2, 2, 1.0f);
    const auto refused = local.init(65536, 65536);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "a path grid of 65536 x 65536 cells is too large (at most 16777216 cells)");
    EXPECT_EQ(local.grid.width(), 2u) << "a refused size leaves the grid as it was";
    // Any width times zero height is 0 cells and is accepted, so even x = 5 is outside the grid.
    ASSERT_TRUE(local.init(0xFFFFFFFFu, 0).has_value());
    EXPECT_EQ(local.grid.width(), 0xFFFFFFFFu);
    EXPECT_EQ(local.grid.cell_count(), 0u);
    EXPECT_FALSE(local.set_cost(5, 0, 1.0f));
}

TEST(LocalGrid, SettersAndReaders) {
    LocalGrid local = local_of(3, 3, 0.0f);
    EXPECT_TRUE(local.set_blocked(2, 2, true));
    EXPECT_EQ(local.blocked(2, 2), true);
    // The setter keeps negative multipliers as they are.
    EXPECT_TRUE(local.set_cost(1, 2, -1.9f));
    EXPECT_EQ(local.cost(1, 2), -1.9f) << "stored as given";
    EXPECT_FALSE(local.set_cost(3, 0, 1.0f));
    EXPECT_FALSE(local.set_blocked(0, 3, true));
}

// For the three-cell case, pixel (2,3) is cell (0,0) and pixel (29,6) is cell (3,0) with offset
// (5,6). The path points are cells 1 and 2 at x*8+5, which gives 13 and 21. The length is the
// distance from (2,3) to (13,6) plus 8, and the goal cell adds nothing.
TEST(LocalPathFrontEnd, PixelPathsAndLengths) {
    LocalGrid local = local_of(8, 8, 1.0f);

    // Same cell, other pixel: the start pixel alone, truncated.
    auto same = local_find_path(local, 3.7f, 5.2f, 6.0f, 1.0f);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(points_of(*same), (std::vector<PixelPoint>{{3, 5}}));
    EXPECT_EQ(same->length, 0.0);

    // Negative and NaN positions count as pixel 0.
    auto negative = local_find_path(local, -5.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 2.0f);
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(points_of(*negative), (std::vector<PixelPoint>{{0, 0}}));

    // Three cells to the right: start cell and the next two; later points take the goal's offset.
    auto right = local_find_path(local, 2.0f, 3.0f, 29.0f, 6.0f);
    ASSERT_TRUE(right.has_value());
    EXPECT_EQ(points_of(*right), (std::vector<PixelPoint>{{2, 3}, {13, 6}, {21, 6}}));
    const float expected = std::sqrt(11.0f * 11.0f + 3.0f * 3.0f) + 8.0f;
    EXPECT_EQ(right->length, static_cast<double>(expected));

    // Above the u32 range saturates to u32::MAX: outside.
    EXPECT_EQ(local_find_path(local, 0, 0, 1e20f, 0).error(), PathfindErr::OutOfBounds);
    // Pixel (9,9) is cell (1,1), the cell just blocked, so the blocked goal is reported before any
    // search.
    local.set_blocked(1, 1, true);
    EXPECT_EQ(local_find_path(local, 0, 0, 9, 9).error(), PathfindErr::InvalidEndUnit);
}

// The wall at cell column 32 is open only in row 63, so the path to cell (63,0) takes a long
// detour. The first search grows the buffers, and the ten later searches must not grow them again.
TEST(LocalPathFrontEnd, NoAllocationOnceWarm) {
    LocalGrid local = local_of(64, 64, 1.0f);
    for (std::uint32_t i = 0; i < 64; ++i) local.set_blocked(32, i, i != 63);
    ASSERT_TRUE(local_find_path(local, 0, 0, 511, 0).has_value());
    const auto heap = local.open.capacity();
    const auto path = local.open.path_buffer().capacity();
    const auto pixels = local.pixels.capacity();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(local_find_path(local, 0, 0, 511, 0).has_value());
    EXPECT_EQ(local.open.capacity(), heap);
    EXPECT_EQ(local.open.path_buffer().capacity(), path);
    EXPECT_EQ(local.pixels.capacity(), pixels);
}

TEST(RoomGridFrontEnd, CostAndLength) {
    PathGrid grid = PathGrid::create(8, 8).value();
    for (std::uint32_t i = 0; i < grid.cell_count(); ++i) grid.cell(i).cost = 1.0f;
    OpenList open;
    struct Case {
        std::uint32_t sx, sy, gx, gy;
        GridPathCost expected;
    };
    const Case cases[] = {
        {4, 4, 4, 4, {true, 0, 0}},          // start equals goal
        {4, 4, 12, 4, {true, 1, 0}},         // one straight step: cost 1, the step is not in the length
        {0, 0, 24, 0, {true, 3, 16}},        // three steps, two of them in the path
        {0, 0, 16, 16, {true, 2, 11}},       // two diagonals: cost 2.828 -> 2, length 11.31 -> 11
        {0, 0, 64, 0, {false, 0, 0}},        // goal outside
    };
    // Room-grid positions are pixels too, 8 per cell, as in the local grid. The cost and length
    // come back truncated to whole numbers, and a failed search gives found = false with zeros.
    for (const Case& c : cases) {
        const GridPathCost r = grid_path_cost(grid, open, c.sx, c.sy, c.gx, c.gy);
        EXPECT_EQ(r.found, c.expected.found) << c.gx << "," << c.gy;
        EXPECT_EQ(r.cost, c.expected.cost) << c.gx << "," << c.gy;
        EXPECT_EQ(r.length, c.expected.length) << c.gx << "," << c.gy;
    }
}

// Negative values and NaN become 0, other values truncate toward zero, and 2^32 and infinity clamp
// to 0xFFFFFFFF. 4294967040 is the largest float below 2^32, so it converts exactly.
TEST(RoomGridFrontEnd, SaturatingConversion) {
    EXPECT_EQ(saturating_u32(-1.0f), 0u);
    EXPECT_EQ(saturating_u32(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(saturating_u32(1.9f), 1u);
    EXPECT_EQ(saturating_u32(4294967296.0f), 0xFFFFFFFFu);
    EXPECT_EQ(saturating_u32(std::numeric_limits<float>::infinity()), 0xFFFFFFFFu);
    EXPECT_EQ(saturating_u32(4294967040.0f), 4294967040u);
}
