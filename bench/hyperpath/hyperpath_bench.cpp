// Pathfinding: a corner-to-corner grid search on seeded 256 x 256 and 1024 x 1024 grids (5 %
// blocked, multipliers 1-10), with the allocations per search once warm; the route finder over a
// graph of 500 nodes; and the route-graph build over 50 rooms of 20 points each.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hyperpath/grid_search.hpp"
#include "hyperpath/map_finder.hpp"
#include "hyperpath/route_graph_build.hpp"

namespace {

// Bumped by every replaced operator new. Relaxed order is enough because only totals are read.
std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation, to show that a warm search makes none. The replacements pair malloc
// with free, which g++ cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Zero-byte requests become one byte so each call can return a distinct non-null pointer. A
    // failed malloc throws bad_alloc rather than returning null.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array form goes through the scalar one, so each call is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
// Every delete form calls free, matching the malloc behind every new; the sized forms ignore the
// size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace hyperpath;

namespace {

// The same side and seed always give the same grid. Each cell gets a whole cost from 1 to 10 and
// is blocked with probability 0.05, then both corners are opened so start and goal are never
// blocked.
PathGrid seeded_grid(std::uint32_t side, std::uint32_t seed) {
    PathGrid grid = PathGrid::create(side, side).value();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cost(1, 10);
    std::bernoulli_distribution blocked(0.05);
    for (std::uint32_t i = 0; i < grid.cell_count(); ++i) {
        grid.cell(i).cost = static_cast<float>(cost(rng));
        grid.cell(i).blocked = blocked(rng);
    }
    grid.at(0, 0).blocked = false;
    grid.at(side - 1, side - 1).blocked = false;
    return grid;
}

void BM_GridCornerToCorner(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    PathGrid grid = seeded_grid(side, 54);
    OpenList open;
    // An untimed warm-up search on the same open list grows its storage before counting starts. It
    // skips the benchmark if the corners are not joined.
    if (!grid_find_path(grid, open, {0, 0}, {side - 1, side - 1})) state.SkipWithError("no path");
    // Allocations from here on fall inside the timed loop, so the count divided by iterations is
    // the number per warm search.
    const std::uint64_t before = g_allocations.load();
    std::size_t cells = 0;
    for (auto _ : state) {
        auto path = grid_find_path(grid, open, {0, 0}, {side - 1, side - 1});
        cells = path->cells.size();
        benchmark::DoNotOptimize(path->cost);
    }
    state.counters["allocs_per_search"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["path_cells"] = static_cast<double>(cells);
    // How far the reused open list grew.
    state.counters["open_capacity"] = static_cast<double>(open.capacity());
}
BENCHMARK(BM_GridCornerToCorner)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// 25 rooms in a 5 x 5 block of 20 nodes each (500 nodes): in each room every node links to the
// next three by walks, and doors join neighbouring rooms.
MapFinder sample_map() {
    PointTable points;
    // Room 3, point 7 gives "room03/p07".
    const auto name = [](int room, int point) { return fmt::format("room{:02}/p{:02}", room, point); };
    std::mt19937 rng(500);
    std::uniform_int_distribution<int> coord(0, 1000);
    for (int r = 0; r < 25; ++r) {
        for (int p = 0; p < 20; ++p) points[name(r, p)] = PathNode::make(coord(rng), coord(rng), true);
    }
    // Links both ways; insert_or_assign lets a later link between the same pair replace the
    // earlier one.
    const auto link = [&](const std::string& a, const std::string& b, PointLink l) {
        points.at(a).neighbours.insert_or_assign(b, l);
        points.at(b).neighbours.insert_or_assign(a, l);
    };
    std::uniform_int_distribution<std::uint32_t> walk(10, 200);
    for (int r = 0; r < 25; ++r) {
        for (int p = 0; p < 20; ++p) {
            for (int k = 1; k <= 3; ++k) {
                const std::uint32_t d = walk(rng);
                // Point p links to the next three points in its room, wrapping, so p19 links to
                // p00, p01 and p02. A walk of d = 100 gives PointLink{100 / 8 + 4, 100} = {16,
                // 100}.
                link(name(r, p), name(r, (p + k) % 20), PointLink{d / 8 + 4, d});
            }
        }
        // Rooms form a 5 × 5 block numbered row by row. r % 5 != 4 joins each room to its right
        // neighbour (p00 to p01), and r < 20 joins it to the room below (p02 to p03), both at zero
        // cost.
        if (r % 5 != 4) link(name(r, 0), name(r + 1, 1), {0, 0});
        if (r < 20) link(name(r, 2), name(r + 5, 3), {0, 0});
    }
    PositionIndex index;
    // Indexes each point by its room, taken from point_room, and by its coordinates.
    for (const auto& [n, p] : points) index[std::string(point_room(n))][{p.x, p.y}] = n;
    return MapFinder::from_locations(std::move(points), std::move(index));
}

void BM_FindRouteFiveHundredNodes(benchmark::State& state) {
    MapFinder finder = sample_map();
    // Arg 1 uses the exact coordinates of known points. Arg 0 uses positions like (1001, 1001),
    // outside the 0 to 1000 range that points are drawn from, so no point sits there.
    const bool known = state.range(0) == 1;
    // Known points of opposite corner rooms, or positions that are no point in those rooms.
    const PathNode& a = finder.points().at("room00/p05");
    const PathNode& b = finder.points().at("room24/p15");
    const std::int32_t sx = known ? a.x : 1001, sy = known ? a.y : 1001;
    const std::int32_t ex = known ? b.x : 1002, ey = known ? b.y : 1002;
    std::size_t legs = 0;
    for (auto _ : state) {
        auto route = finder.find_route("room00", sx, sy, "room24", ex, ey);
        if (!route) state.SkipWithError("no route");
        legs = route->legs.size();
        benchmark::DoNotOptimize(route->total_cost);
    }
    state.counters["legs"] = static_cast<double>(legs);
}
BENCHMARK(BM_FindRouteFiveHundredNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 50 rooms of 512 x 512 pixels (64 x 64 cells, 5 % blocked, all four pathfinding tiles) with 20
// points each: 6 door ends joining the rooms in a ring and 14 schedule destinations.
struct BuildWorld {
    // Per-room tile storage that each room's spans point into. The outer vectors are sized for all
    // rooms up front, and each inner vector is filled before its spans are taken; neither may
    // change size afterwards.
    std::vector<std::vector<std::uint16_t>> collision, pathfinding;
    RouteGraphInputs inputs;

    BuildWorld() {
        std::mt19937 rng(5020);
        std::bernoulli_distribution blocked(0.05);
        std::uniform_int_distribution<int> tile(0, 3), pos(4, 507);
        const int rooms = 50;
        collision.resize(rooms);
        pathfinding.resize(rooms);
        for (int r = 0; r < rooms; ++r) {
            const std::string loc = fmt::format("loc{:02}", r);
            RouteRoom room{"rm_" + loc, {}, 512, 512, {}, {}};
            // 64 × 64 = 4,096 cells per room. Blocked cells get collision 2 and open ones 0, and
            // every cell gets a pathfinding tile from 0 to 3.
            for (int i = 0; i < 64 * 64; ++i) {
                collision[r].push_back(blocked(rng) ? 2 : 0);
                pathfinding[r].push_back(static_cast<std::uint16_t>(tile(rng)));
            }
            for (int p = 0; p < 20; ++p) {
                // Coordinates are drawn from 4 to 507, inside the 512-pixel room.
                const std::int32_t x = pos(rng), y = pos(rng);
                // Keep every point's cell open so each walk finds a way.
                collision[r][static_cast<std::size_t>((y >> 3) * 64 + (x >> 3))] = 0;
                room.trellis_points[fmt::format("p{:02}", p)] = {x, y};
            }
            room.collision_tiles = std::span<const std::uint16_t>(collision[r]);
            room.pathfinding_tiles = std::span<const std::uint16_t>(pathfinding[r]);
            inputs.rooms.push_back(std::move(room));
            // Every location is registered, with no value.
            inputs.locations[loc] = std::nullopt;
        }
        for (int r = 0; r < rooms; ++r) {
            for (int d = 0; d < 3; ++d) {
                // Points p00 to p02 of room r are doors to p03 to p05 of the next room, and room
                // 49 wraps to room 0, so each room has six door ends.
                inputs.doors[fmt::format("loc{:02}/p{:02}", r, d)] = fmt::format("loc{:02}/p{:02}", (r + 1) % rooms, d + 3);
            }
        }
        for (int npc = 0; npc < 50; ++npc) {
            ScheduleMoves s{fmt::format("schedule of npc{}", npc), {}};
            for (int k = 0; k < 14; ++k) {
                // The first seven destinations are in room npc and the last seven in the next
                // room, wrapping. The point runs from p06 to p19 since k < 14, so npc 49, k 10
                // gives loc00/p16.
                const int room = (npc + k / 7) % rooms;
                s.destinations.push_back({fmt::format("loc{:02}", room), fmt::format("p{:02}", 6 + (k % 14))});
            }
            inputs.schedules.push_back(std::move(s));
        }
    }
};

// One open list is reused by every build. A failed build reports its error and leaves the loop.
void BM_RouteGraphBuild(benchmark::State& state) {
    const BuildWorld world;
    OpenList open;
    std::size_t nodes = 0, points = 0;
    for (auto _ : state) {
        auto finder = build_route_graph(world.inputs, open);
        if (!finder) {
            state.SkipWithError(finder.error().text().c_str());
            break;
        }
        // Node and point counts of the last build.
        nodes = finder->nodes().size();
        points = finder->points().size();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_RouteGraphBuild)->Unit(benchmark::kMillisecond);

}  // namespace
