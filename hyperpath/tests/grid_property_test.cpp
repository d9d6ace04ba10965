// Properties of the grid search on many seeded random grids: with multipliers of 1 or more the
// cost is a shortest path's (checked against a plain Dijkstra search), searches that reuse a grid
// match searches on a fresh one, and grids with negative or NaN multipliers still end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include "hyperpath/grid_search.hpp"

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
