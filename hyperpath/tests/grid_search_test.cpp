// The grid search on small hand-made grids: golden paths (ties, the heuristic alone, squeezes, the
// goal left out, surround at the borders) and the search's failure order.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hyperpath/grid_search.hpp"
#include "hyperpath/min_heap.hpp"
#include "hyperpath/open_list.hpp"
#include "anvil/util/testing/golden.hpp"

using namespace hyperpath;

namespace {

// A grid from rows of text: '#' blocked, a digit the cost multiplier, '.' multiplier 0.
PathGrid grid_from(const std::vector<std::string>& rows) {
    PathGrid grid = PathGrid::create(static_cast<std::uint32_t>(rows[0].size()),
                                     static_cast<std::uint32_t>(rows.size()))
                        .value();
    for (std::uint32_t y = 0; y < rows.size(); ++y) {
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            if (c == '#') grid.at(x, y).blocked = true;
            else if (c >= '0' && c <= '9') grid.at(x, y).cost = static_cast<float>(c - '0');
        }
    }
    return grid;
}

// The grid with the path drawn in: S start, G goal, o path cells (the goal is not one).
std::string draw(const PathGrid& grid, const GridPath& path, CellPos start, CellPos goal) {
    std::vector<std::string> rows(grid.height(), std::string(grid.width(), '.'));
    for (std::uint32_t y = 0; y < grid.height(); ++y) {
        for (std::uint32_t x = 0; x < grid.width(); ++x) {
            if (grid.at(x, y).blocked) rows[y][x] = '#';
        }
    }
    for (const CellPos c : path.cells) rows[c.y][c.x] = 'o';
    rows[start.y][start.x] = 'S';
    rows[goal.y][goal.x] = 'G';
    std::string out;
    for (const auto& row : rows) out += "  " + row + "\n";
    out += "  cells:";
    for (const CellPos c : path.cells) out += fmt::format(" ({},{})", c.x, c.y);
    out += fmt::format("\n  cost: {}\n", path.cost);
    return out;
}

struct GoldenCase {
    const char* title;
    std::vector<std::string> rows;
    CellPos start;
    CellPos goal;
};

std::string costs_of(const PathGrid& grid) {
    std::string out;
    for (std::uint32_t y = 0; y < grid.height(); ++y) {
        out += "  ";
        for (std::uint32_t x = 0; x < grid.width(); ++x) {
            out += grid.at(x, y).blocked ? std::string("#") : fmt::format("{}", grid.at(x, y).cost);
        }
        out += "\n";
    }
    return out;
}

}  // namespace

TEST(GridSearch, GoldenPaths) {
    const std::vector<GoldenCase> cases = {
        {"equal costs everywhere: ties settled by the heap moves",
         {"111111", "111111", "111111", "111111"}, {0, 0}, {5, 3}},
        {"equal costs, straight line with a wall to go round",
         {"11111", "11#11", "11#11", "11#11", "11111"}, {0, 2}, {4, 2}},
        {"all multipliers 0: the heuristic alone leads",
         {"......", "......", "......", "......"}, {0, 3}, {5, 0}},
        {"all multipliers 0 round a wall",
         {".....", "...#.", "...#.", "...#.", "....."}, {0, 2}, {4, 2}},
        {"a diagonal squeeze between two blocked cells",
         {"1#1", "#11", "111"}, {0, 0}, {1, 1}},
        {"squeeze through a diagonal wall", {"11#11", "1#111", "#1111"}, {0, 0}, {4, 0}},
        {"the goal is left out of the path", {"1111"}, {0, 0}, {3, 0}},
        {"start equals goal", {"11", "11"}, {1, 1}, {1, 1}},
        {"cheap detour beats the straight line", {"19991", "11111"}, {0, 0}, {4, 0}},
        {"a blocked start is searched from", {"#11"}, {0, 0}, {2, 0}},
    };
    std::string out;
    OpenList open;
    for (const GoldenCase& c : cases) {
        PathGrid grid = grid_from(c.rows);
        const auto path = grid_find_path(grid, open, c.start, c.goal);
        ASSERT_TRUE(path.has_value()) << c.title;
        out += fmt::format("{}\n{}\n", c.title, draw(grid, *path, c.start, c.goal));
    }

    // Surround at the borders: corners, edges and a cell unblocked next to blocked ones.
    PathGrid grid = grid_from({"#...#", ".....", "..#..", ".....", "#...."});
    grid_surround_blocked(grid, 7.0f);
    out += "surround blocked cells with 7 at the corners and inside\n" + costs_of(grid) + "\n";
    PathGrid single = grid_from({"#"});
    grid_surround_blocked(single, 3.0f);
    out += "surround on a one-cell grid\n" + costs_of(single);
    anvil::test_support::expect_golden("tests/golden/grid_paths.txt", out);
}

TEST(GridSearch, FailuresInTheirOrder) {
    PathGrid grid = grid_from({"1#1", "1#1", "1#1"});
    OpenList open;
    struct Case {
        CellPos start, goal;
        PathfindErr err;
    };
    const Case cases[] = {
        {{3, 0}, {9, 9}, PathfindErr::OutOfBounds},      // start outside comes first
        {{0, 3}, {0, 0}, PathfindErr::OutOfBounds},
        {{0, 0}, {0, 3}, PathfindErr::OutOfBounds},      // goal outside
        {{0, 0}, {0xFFFFFFFFu, 0}, PathfindErr::OutOfBounds},
        {{0, 0}, {1, 1}, PathfindErr::InvalidEndUnit},   // blocked goal
        {{9, 0}, {1, 1}, PathfindErr::OutOfBounds},      // outside start before the blocked goal
        {{0, 0}, {2, 2}, PathfindErr::NoAvailablePath},  // a wall in between
    };
    std::uint32_t stamp = grid.stamp();
    for (const Case& c : cases) {
        const auto r = grid_find_path(grid, open, c.start, c.goal);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.err) << c.start.x << "," << c.start.y << " -> " << c.goal.x << "," << c.goal.y;
        EXPECT_EQ(grid.stamp(), ++stamp) << "every search uses up a stamp";
    }
}

TEST(GridSearch, EmptyGridIsOutOfBounds) {
    PathGrid grid;
    OpenList open;
    EXPECT_EQ(grid_find_path(grid, open, {0, 0}, {0, 0}).error(), PathfindErr::OutOfBounds);
    PathGrid flat = PathGrid::create(5, 0).value();
    EXPECT_EQ(flat.width(), 5u);
    EXPECT_EQ(flat.cell_count(), 0u);
    EXPECT_EQ(grid_find_path(flat, open, {0, 0}, {1, 0}).error(), PathfindErr::OutOfBounds);
}

TEST(GridSearch, NeighboursInDirectionOrderAndWrapping) {
    PathGrid grid = grid_from({"12", "#4"});
    const GridNeighbours n = grid_neighbours(grid, 0, 0);
    // (1,0) code 0, (1,1) code 7 open; the rest outside (x-1 and y-1 wrap) or blocked.
    std::vector<int> open_codes;
    for (const auto& e : n) {
        if (e.open()) open_codes.push_back(e.code);
    }
    EXPECT_EQ(open_codes, (std::vector<int>{0, 7}));
    EXPECT_EQ(n[0].cost, 2.0f);
    EXPECT_EQ(n[7].cost, 4.0f);
    EXPECT_EQ(n[4].x, 0xFFFFFFFFu);
    EXPECT_FALSE(n[6].open()) << "blocked";
}

TEST(GridSearch, HeuristicIsOctile) {
    EXPECT_EQ(grid_heuristic(0, 0, 0, 0), 0.0f);
    EXPECT_EQ(grid_heuristic(0, 0, 3, 0), 3.0f);
    EXPECT_EQ(grid_heuristic(5, 5, 2, 1), 7.0f + 3.0f * -0.58578646f);
    EXPECT_EQ(grid_heuristic(0, 9, 0xFFFFFFFFu, 9), 4294967295.0f) << "unsigned differences";
}

TEST(OpenListHeap, TotalOrderKeys) {
    const float ordered[] = {-std::numeric_limits<float>::infinity(), -2.0f, -0.0f, 0.0f, 1e-30f, 1.0f,
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 1; i < std::size(ordered); ++i) {
        EXPECT_LT(total_order_key(ordered[i - 1]), total_order_key(ordered[i])) << i;
    }
}

TEST(OpenListHeap, PopsByFThenLargerG) {
    OpenList open;
    const OpenEntry entries[] = {{0, 0, 3, 1}, {1, 0, 2, 0}, {2, 0, 2, 1}, {3, 0, 5, 0}, {4, 0, 1, 0}, {5, 0, 2, 1}};
    for (const auto& e : entries) open.push(e);
    std::vector<std::uint32_t> order;
    OpenEntry e;
    while (open.pop(e)) order.push_back(e.x);
    // f 1; f 2 with g 1 twice (the heap moves decide which first), then g 0; f 3; f 5.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 5, 2, 1, 0, 3}));
}

TEST(OpenListHeap, PopSiftsTheHoleToTheBottomAlongTheRightChildOnTies) {
    // Seven entries of equal rank keep their slots on push; each pop then moves the hole along the
    // right child, so the order of equal entries is fixed by these moves alone.
    OpenList open;
    for (std::uint32_t i = 0; i < 7; ++i) open.push({i, 0, 1.0f, 0.0f});
    std::vector<std::uint32_t> order;
    OpenEntry e;
    while (open.pop(e)) order.push_back(e.x);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 2, 5, 6, 4, 1, 3}));
}

TEST(OpenListHeap, MatchesTheReferenceHeapMovesUnderManyTies) {
    // The open list keeps ranks and positions apart and sifts two levels at a time; its pops must
    // be those of the plain heap, equal ranks included. Ranks come from a few f and g values so
    // most entries tie; pushes and pops interleave at heap sizes from 0 to a few thousand.
    struct Reference {
        std::uint64_t key;
        std::uint32_t x;
        std::uint32_t y;
    };
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> small(0, 3);
        std::uniform_int_distribution<int> percent(0, 99);
        OpenList open;
        MinHeap<Reference, &Reference::key> reference;
        const int push_percent = 40 + static_cast<int>(seed % 4) * 10;
        for (std::uint32_t step = 0; step < 20'000; ++step) {
            if (percent(rng) < push_percent) {
                const OpenEntry e{step, seed, static_cast<float>(small(rng)), static_cast<float>(small(rng)) * 0.5f};
                open.push(e);
                reference.push(Reference{rank_key(e), e.x, e.y});
                continue;
            }
            OpenEntry got;
            Reference want;
            const bool got_one = open.pop(got);
            ASSERT_EQ(got_one, reference.pop(want)) << "seed " << seed << " step " << step;
            if (!got_one) continue;
            ASSERT_EQ(got.x, want.x) << "seed " << seed << " step " << step;
            ASSERT_EQ(rank_key(got), want.key);
        }
        ASSERT_EQ(open.size(), reference.size());
    }
}

TEST(PathfindErrTexts, ValuesNamesAndTexts) {
    struct Case {
        std::uint32_t value;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {0, "NoAvailablePath", "No path could be constructed to that destination"},
        {1, "InvalidEndUnit", "Attempted to path to an inaccessible position"},
        {2, "OutOfBounds", "Attempted to path out of bounds"},
        {3, "UnknownPoint", "non-pathfinding (ie, a cutscene) point given"},
    };
    ASSERT_EQ(std::size(cases), kPathfindErrCount);
    for (const Case& c : cases) {
        const auto err = static_cast<PathfindErr>(c.value);
        EXPECT_EQ(pathfind_err_name(err), c.name);
        EXPECT_EQ(pathfind_err_text(err), c.text);
    }
}
