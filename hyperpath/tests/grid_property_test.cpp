// Properties of the grid search on many seeded random grids: with multipliers of 1 or more the
// cost is a shortest path's (checked against a plain Dijkstra search), paths and costs equal those
// of a plain step-by-step search over the same moves and heap, searches that reuse a grid match
// searches on a fresh one, and grids with negative or NaN multipliers still end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <vector>

#include "hyperpath/grid_search.hpp"
#include "hyperpath/min_heap.hpp"

using namespace hyperpath;

namespace {

struct RandomGrid {
    PathGrid grid;
    std::vector<std::pair<CellPos, CellPos>> queries;
};

RandomGrid random_grid(std::mt19937& rng, float min_cost, float max_cost, double blocked) {
    std::uniform_int_distribution<std::uint32_t> side(1, 24);
    RandomGrid out{PathGrid::create(side(rng), side(rng)).value(), {}};
    PathGrid& g = out.grid;
    std::uniform_real_distribution<float> cost(min_cost, max_cost);
    std::bernoulli_distribution is_blocked(blocked);
    for (std::uint32_t i = 0; i < g.cell_count(); ++i) {
        g.cell(i).cost = cost(rng);
        g.cell(i).blocked = is_blocked(rng);
    }
    std::uniform_int_distribution<std::uint32_t> px(0, g.width() - 1), py(0, g.height() - 1);
    for (int q = 0; q < 4; ++q) out.queries.push_back({{px(rng), py(rng)}, {px(rng), py(rng)}});
    return out;
}

// Plain Dijkstra in double precision over the same moves and step costs.
std::optional<double> dijkstra(const PathGrid& grid, CellPos start, CellPos goal) {
    if (grid.at(goal.x, goal.y).blocked) return std::nullopt;
    std::vector<double> dist(grid.cell_count(), std::numeric_limits<double>::infinity());
    using Item = std::pair<double, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[grid.index_of(start.x, start.y)] = 0.0;
    queue.push({0.0, grid.index_of(start.x, start.y)});
    while (!queue.empty()) {
        const auto [d, i] = queue.top();
        queue.pop();
        if (d > dist[i]) continue;
        const std::uint32_t x = i % grid.width(), y = i / grid.width();
        if (x == goal.x && y == goal.y) return d;
        for (const GridNeighbour& n : grid_neighbours(grid, x, y)) {
            if (!n.open()) continue;
            const double nd = d + static_cast<double>(kStepCost[n.code & 1]) * n.cost;
            const std::uint32_t j = grid.index_of(n.x, n.y);
            if (nd < dist[j]) {
                dist[j] = nd;
                queue.push({nd, j});
            }
        }
    }
    return std::nullopt;
}

// The path's cells are consecutive neighbours from the start, none blocked but the start, and the
// goal is one step beyond the last; returns the summed step costs.
double check_path(const PathGrid& grid, const GridPath& path, CellPos start, CellPos goal) {
    EXPECT_FALSE(path.cells.empty());
    EXPECT_EQ(path.cells.front(), start);
    double cost = 0.0;
    const auto step = [&](CellPos a, CellPos b) {
        const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
        const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
        EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0);
        EXPECT_FALSE(grid.at(b.x, b.y).blocked);
        const float m = grid.at(b.x, b.y).cost;
        cost += static_cast<double>(kStepCost[dx + dy == 2]) * (m > 0.0f ? m : 0.0f);
    };
    for (std::size_t i = 1; i < path.cells.size(); ++i) step(path.cells[i - 1], path.cells[i]);
    if (!(start == goal)) step(path.cells.back(), goal);
    return cost;
}

// The search written out step by step: one neighbour at a time from grid_neighbours, the
// reference heap, and its own per-search tables instead of the grid's stamps. Returns the path
// (start first, goal left out) and the goal's cost, or the error.
struct PlainResult {
    std::optional<PathfindErr> error;
    std::vector<CellPos> cells;
    float cost = 0.0f;
};

PlainResult plain_failure(PathfindErr error) {
    PlainResult out;
    out.error = error;
    return out;
}

PlainResult plain_search(const PathGrid& grid, CellPos start, CellPos goal) {
    if (!grid.contains(start.x, start.y) || !grid.contains(goal.x, goal.y)) return plain_failure(PathfindErr::OutOfBounds);
    if (grid.at(goal.x, goal.y).blocked) return plain_failure(PathfindErr::InvalidEndUnit);
    struct Item {
        std::uint64_t key;
        OpenEntry entry;
    };
    MinHeap<Item, &Item::key> heap;
    std::vector<float> best(grid.cell_count(), 0.0f);
    std::vector<bool> seen(grid.cell_count(), false);
    std::vector<std::uint32_t> parent(grid.cell_count(), 0);
    const auto push = [&](const OpenEntry& e) { heap.push(Item{rank_key(e), e}); };
    const std::uint32_t first = grid.index_of(start.x, start.y);
    seen[first] = true;
    parent[first] = first;
    push(OpenEntry{start.x, start.y, 0.0f, 0.0f});
    Item top;
    while (heap.pop(top)) {
        const OpenEntry e = top.entry;
        const std::uint32_t here = grid.index_of(e.x, e.y);
        if (e.x == goal.x && e.y == goal.y) {
            PlainResult out;
            out.cost = e.g;
            for (std::uint32_t i = parent[here];; i = parent[i]) {
                out.cells.push_back(CellPos{i % grid.width(), i / grid.width()});
                if (i == first) break;
            }
            if (here == first) out.cells = {start};
            std::reverse(out.cells.begin(), out.cells.end());
            return out;
        }
        if (e.g > best[here]) continue;
        for (const GridNeighbour& n : grid_neighbours(grid, e.x, e.y)) {
            if (!n.open()) continue;
            const float g = kStepCost[n.code & 1] * (n.cost > 0.0f ? n.cost : 0.0f) + e.g;
            const std::uint32_t there = grid.index_of(n.x, n.y);
            if (seen[there] && !(best[there] > g)) continue;
            seen[there] = true;
            best[there] = g;
            parent[there] = here;
            push(OpenEntry{n.x, n.y, grid_heuristic(n.x, n.y, goal.x, goal.y) + g, g});
        }
    }
    return plain_failure(PathfindErr::NoAvailablePath);
}

}  // namespace

TEST(GridProperties, CostMatchesDijkstraWithMultipliersOfOneOrMore) {
    std::mt19937 rng(54);
    OpenList open;
    int found = 0;
    for (int round = 0; round < 1000; ++round) {
        RandomGrid r = random_grid(rng, 1.0f, 10.0f, 0.25);
        for (const auto& [start, goal] : r.queries) {
            const auto expected = dijkstra(r.grid, start, goal);
            const auto got = grid_find_path(r.grid, open, start, goal);
            ASSERT_EQ(got.has_value(), expected.has_value()) << "round " << round;
            if (!got) continue;
            ++found;
            const double tolerance = 1e-5 * std::max(1.0, *expected);
            EXPECT_NEAR(got->cost, *expected, tolerance) << "round " << round;
            EXPECT_NEAR(check_path(r.grid, *got, start, goal), got->cost, tolerance) << "round " << round;
        }
    }
    EXPECT_GT(found, 2000) << "the grids should mostly be connected";
}

TEST(GridProperties, PathsAndCostsMatchAPlainSearchBitForBit) {
    // Multipliers from a small set, so equal-rank ties are everywhere and the heap moves decide
    // them; zero, negative, NaN and infinite multipliers; starts and goals on the border, inside
    // and just outside. Grids are searched repeatedly, so cells keep earlier searches' state.
    std::mt19937 rng(5454);
    const float multipliers[] = {1.0f, 1.0f, 2.0f, 0.5f, 0.0f, -0.0f, -3.0f, 3.0f,
                                 std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(multipliers) - 1);
    std::uniform_int_distribution<std::uint32_t> side(1, 40);
    std::bernoulli_distribution is_blocked(0.15);
    OpenList open;
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        PathGrid grid = PathGrid::create(side(rng), side(rng)).value();
        for (std::uint32_t i = 0; i < grid.cell_count(); ++i) {
            grid.cell(i).cost = multipliers[pick(rng)];
            grid.cell(i).blocked = is_blocked(rng);
        }
        std::uniform_int_distribution<std::uint32_t> px(0, grid.width()), py(0, grid.height());
        for (int q = 0; q < 8; ++q) {
            const CellPos start{px(rng), py(rng)};
            const CellPos goal{q % 2 == 0 ? grid.width() - 1 : px(rng), q % 4 == 1 ? 0 : py(rng)};
            const PlainResult want = plain_search(grid, start, goal);
            const auto got = grid_find_path(grid, open, start, goal);
            ASSERT_EQ(got.has_value(), !want.error.has_value()) << "round " << round << " query " << q;
            if (!got) {
                EXPECT_EQ(got.error(), *want.error) << "round " << round << " query " << q;
                continue;
            }
            ++found;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got->cost), std::bit_cast<std::uint32_t>(want.cost))
                << "round " << round << " query " << q;
            ASSERT_TRUE(std::equal(got->cells.begin(), got->cells.end(), want.cells.begin(), want.cells.end()))
                << "round " << round << " query " << q;
        }
    }
    EXPECT_GT(found, 800);
}

TEST(GridProperties, ReusedGridMatchesFreshGrid) {
    std::mt19937 rng(4054);
    OpenList reused_open, fresh_open;
    for (int round = 0; round < 200; ++round) {
        // Multipliers from 0 up, so ties and heuristic-led paths are covered too.
        RandomGrid r = random_grid(rng, 0.0f, 3.0f, 0.2);
        const PathGrid pristine = r.grid;
        for (int pass = 0; pass < 3; ++pass) {
            for (const auto& [start, goal] : r.queries) {
                PathGrid fresh = pristine;
                const auto a = grid_find_path(r.grid, reused_open, start, goal);
                const auto b = grid_find_path(fresh, fresh_open, start, goal);
                ASSERT_EQ(a.has_value(), b.has_value());
                if (!a) {
                    EXPECT_EQ(a.error(), b.error());
                    continue;
                }
                EXPECT_EQ(a->cost, b->cost);
                EXPECT_TRUE(std::equal(a->cells.begin(), a->cells.end(), b->cells.begin(), b->cells.end()))
                    << "round " << round << " pass " << pass;
            }
        }
    }
}

TEST(GridProperties, NegativeAndNanMultipliersEnd) {
    std::mt19937 rng(7);
    OpenList open;
    std::uniform_int_distribution<int> kind(0, 3);
    for (int round = 0; round < 300; ++round) {
        RandomGrid r = random_grid(rng, -5.0f, 5.0f, 0.1);
        for (std::uint32_t i = 0; i < r.grid.cell_count(); ++i) {
            if (kind(rng) == 0) r.grid.cell(i).cost = std::numeric_limits<float>::quiet_NaN();
        }
        for (const auto& [start, goal] : r.queries) {
            const auto got = grid_find_path(r.grid, open, start, goal);
            if (got) check_path(r.grid, *got, start, goal);
        }
    }
}
