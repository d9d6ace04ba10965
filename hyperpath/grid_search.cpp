/*
 * Runs A* over a grid of cells with eight neighbours, orthogonal and diagonal, and turns the
 * result into cell paths, pixel paths or a rounded cost. grid_find_path owns the search: it pops
 * entries from an OpenList, skips stale ones, prices neighbours either in bulk through
 * expand_interior or with bounds checks at the border, then rebuilds the path with grid_trace_path
 * from the parent codes left in the cells. A per-search stamp marks which cells this search has
 * written, so the grid is never cleared between searches. local_find_path and grid_path_cost map
 * 8-pixel cells to cells and back around that search, and LocalGrid bundles the grid, the open
 * list and a pixel buffer whose spans the results borrow.
 */
#include "hyperpath/grid_search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"

namespace hyperpath {

namespace {

// The multiplier a step is priced with: negative values and NaN count as 0, so no cost ever
// decreases along a path and the parents always lead back to the start.
inline float step_multiplier(float cost) { return cost > 0.0f ? cost : 0.0f; }

// Prices the eight neighbours of `middle`, a cell away from the border reached with `entry`, and
// updates and pushes the improved ones in direction order. The values are those of the scalar
// steps, operation for operation: g = step cost * multiplier + entry's g, f = octile distance + g,
// where the distances are exact (coordinates stay below 2^24).
inline void expand_interior(PathCell* middle, const std::ptrdiff_t (&offset)[8], const OpenEntry& entry,
                            CellPos goal, std::uint32_t stamp, OpenList& open) {
    // Results per direction code, kept apart so that all eight cells are priced before any of them
    // is written.
    alignas(16) float new_g[8];
    alignas(16) std::uint64_t rank[8];
    unsigned improved = 0;
#if defined(__SSE2__)
    // Reads four floats at a neighbour cell, which the transpose below treats as that cell's four
    // fields.
    const auto load = [&](int code) { return _mm_loadu_ps(reinterpret_cast<const float*>(middle + offset[code])); };
    const __m128 zero = _mm_setzero_ps();
    const __m128 g_here = _mm_set1_ps(entry.g);
    const __m128i this_stamp = _mm_set1_epi32(static_cast<int>(stamp));
    // A lane whose flag word has any bit of 0xFF00 set counts as blocked.
    const __m128i blocked_byte = _mm_set1_epi32(0xFF00);
    const __m128 x_here = _mm_set1_ps(static_cast<float>(entry.x));
    const __m128 y_here = _mm_set1_ps(static_cast<float>(entry.y));
    const __m128 x_goal = _mm_set1_ps(static_cast<float>(goal.x));
    const __m128 y_goal = _mm_set1_ps(static_cast<float>(goal.y));
    // Clearing the sign bit gives each lane's absolute value.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    // Octile distance as ax + ay - (2 - sqrt 2) * min: for ax = 3 and ay = 1 this gives 4 - 0.586
    // = 3.414, that is 3 + 0.414.
    const __m128 diagonal_saving = _mm_set1_ps(-0.58578646f);
    // Even direction codes are priced with kStepCost[0] and odd ones with kStepCost[1], as `code &
    // 1` does in the scalar path.
    const __m128 step = _mm_setr_ps(kStepCost[0], kStepCost[1], kStepCost[0], kStepCost[1]);
    // Directions 0-3, then 4-7.
    const __m128 dx[2] = {_mm_setr_ps(1, 1, 0, -1), _mm_setr_ps(-1, -1, 0, 1)};
    // These offsets must agree with kNeighbourDx and kNeighbourDy, because the pushes below take
    // positions from those tables.
    const __m128 dy[2] = {_mm_setr_ps(0, -1, -1, -1), _mm_setr_ps(0, 1, 1, 1)};
    for (int half = 0; half < 2; ++half) {
        // Four cells, transposed into multipliers, best costs, stamps and parent/blocked words.
        __m128 cost = load(4 * half), best = load(4 * half + 1), stamps = load(4 * half + 2),
               flags = load(4 * half + 3);
        _MM_TRANSPOSE4_PS(cost, best, stamps, flags);
        // With zero as the second operand, maxps yields zero for a NaN cost, so this matches
        // step_multiplier for negative and NaN multipliers alike.
        const __m128 g = _mm_add_ps(_mm_mul_ps(step, _mm_max_ps(cost, zero)), g_here);
        const __m128 ax = _mm_and_ps(_mm_sub_ps(_mm_add_ps(x_here, dx[half]), x_goal), magnitude);
        const __m128 ay = _mm_and_ps(_mm_sub_ps(_mm_add_ps(y_here, dy[half]), y_goal), magnitude);
        const __m128 h = _mm_add_ps(_mm_add_ps(ax, ay), _mm_mul_ps(_mm_min_ps(ax, ay), diagonal_saving));
        const __m128 f = _mm_add_ps(h, g);
        const __m128i open_cell =
            _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(flags), blocked_byte), _mm_setzero_si128());
        const __m128i seen = _mm_cmpeq_epi32(_mm_castps_si128(stamps), this_stamp);
        const __m128i cheaper = _mm_castps_si128(_mm_cmpgt_ps(best, g));
        // better = open and (not yet seen or strictly cheaper). cmpgt is false when either value
        // is NaN, so a NaN never counts as cheaper.
        const __m128i better = _mm_andnot_si128(_mm_andnot_si128(cheaper, seen), open_cell);
        improved |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(better))) << (4 * half);
        // Ranks: f in total order in the high half, g in reverse total order in the low half.
        const auto order = [](__m128 v) {
            const __m128i bits = _mm_castps_si128(v);
            // For a negative value, the arithmetic shift and the logical shift give 0x7FFFFFFF,
            // which reverses the order of the magnitude bits. The final XOR with the sign bit then
            // puts every negative value below every positive one.
            const __m128i flip = _mm_srli_epi32(_mm_srai_epi32(bits, 31), 1);
            return _mm_xor_si128(_mm_xor_si128(bits, flip), _mm_set1_epi32(static_cast<int>(0x80000000u)));
        };
        const __m128i f_key = order(f);
        // Inverting g's key reverses the tie order among entries with equal f.
        const __m128i g_key = _mm_xor_si128(order(g), _mm_set1_epi32(-1));
        _mm_store_ps(new_g + 4 * half, g);
        // Interleaving puts g's key in the low word and f's key in the high word of each 64-bit
        // rank. The two stores cover this half's four directions.
        _mm_store_si128(reinterpret_cast<__m128i*>(rank + 4 * half), _mm_unpacklo_epi32(g_key, f_key));
        _mm_store_si128(reinterpret_cast<__m128i*>(rank + 4 * half + 2), _mm_unpackhi_epi32(g_key, f_key));
    }
#else
    // Fallback without SSE2 that yields the same g, rank and improvement mask for each direction.
    for (int code = 0; code < 8; ++code) {
        const PathCell& cell = middle[offset[code]];
        const std::uint32_t nx = entry.x + static_cast<std::uint32_t>(kNeighbourDx[code]);
        const std::uint32_t ny = entry.y + static_cast<std::uint32_t>(kNeighbourDy[code]);
        const float g = kStepCost[code & 1] * step_multiplier(cell.cost) + entry.g;
        // Bitwise `&` and `|` on bools keep this free of branches.
        const bool better = !cell.blocked & ((cell.search_stamp != stamp) | (cell.best_cost > g));
        new_g[code] = g;
        rank[code] = rank_key(OpenEntry{nx, ny, grid_heuristic(nx, ny, goal.x, goal.y) + g, g});
        improved |= static_cast<unsigned>(better) << code;
    }
#endif
    // Taking the lowest set bit each time pushes the improved cells in direction order.
    while (improved != 0) {
        const int code = std::countr_zero(improved);
        improved &= improved - 1;
        PathCell& cell = middle[offset[code]];
        cell.best_cost = new_g[code];
        cell.parent = static_cast<std::uint8_t>(code);
        cell.search_stamp = stamp;
        open.push_ranked(rank[code], CellPos{entry.x + static_cast<std::uint32_t>(kNeighbourDx[code]),
                                             entry.y + static_cast<std::uint32_t>(kNeighbourDy[code])});
    }
}

}  // namespace

std::uint32_t saturating_u32(float v) { return anvil::util::saturating_cast<std::uint32_t>(v); }

void grid_trace_path(const PathGrid& grid, CellPos start, CellPos goal, std::vector<CellPos>& out) {
    // The buffer is reused, so earlier contents are dropped first.
    out.clear();
    CellPos current = goal;
    // Each step appends one cell of a parent chain, which is acyclic; a chain longer than the grid
    // means the cells were not left by the search that reached `goal`.
    for (std::uint64_t steps = 0;; ++steps) {
        if (steps > grid.cell_count() || !grid.contains(current.x, current.y)) {
            anvil::fatal(fmt::format("path trace from ({}, {}) does not lead back to the start ({}, {})",
                                     goal.x, goal.y, start.x, start.y));
        }
        const std::uint8_t parent = grid.at(current.x, current.y).parent;
        // Codes below kStartParent are directions, and stepping back subtracts that direction's
        // offset.
        if (parent < PathCell::kStartParent) {
            current = CellPos{current.x - static_cast<std::uint32_t>(kNeighbourDx[parent]),
                              current.y - static_cast<std::uint32_t>(kNeighbourDy[parent])};
        } else if (parent != PathCell::kStartParent) {
            // Any other code moves to a position outside the grid, so the next iteration ends in
            // fatal. A start-marked cell that is not `start` leaves `current` unchanged until the
            // step bound ends in fatal.
            current = CellPos{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};
        }
        out.push_back(current);
        if (current == start) break;
    }
    // Cells were collected walking away from the goal, so reversing puts them in start-to-goal
    // order.
    std::reverse(out.begin(), out.end());
}

anvil::Result<GridPath, PathfindErr> grid_find_path(PathGrid& grid, OpenList& open, CellPos start,
                                                    CellPos goal) {
    // The stamp advances even when the bounds checks below fail, which makes every cell unseen for
    // this search without touching it.
    open.clear();
    const std::uint32_t stamp = grid.next_stamp();
    if (!grid.contains(start.x, start.y)) return anvil::unexpected(PathfindErr::OutOfBounds);
    if (!grid.contains(goal.x, goal.y)) return anvil::unexpected(PathfindErr::OutOfBounds);
    // Only the goal is refused when blocked; a blocked start is still searched from.
    if (grid.at(goal.x, goal.y).blocked) return anvil::unexpected(PathfindErr::InvalidEndUnit);

    // The start enters the list with f and g both 0 and marked as its own parent.
    open.push(OpenEntry{start.x, start.y, 0.0f, 0.0f});
    PathCell& first = grid.at(start.x, start.y);
    first.search_stamp = stamp;
    first.best_cost = 0.0f;
    first.parent = PathCell::kStartParent;

    const std::uint32_t width = grid.width();
    const std::uint32_t height = grid.height();
    // Cell offsets of the eight neighbours in direction order, for cells away from the border.
    std::ptrdiff_t offset[8];
    for (int code = 0; code < 8; ++code) {
        offset[code] = std::ptrdiff_t{kNeighbourDy[code]} * std::ptrdiff_t{width} + kNeighbourDx[code];
    }
    // Base pointer for the offset arithmetic in expand_interior.
    PathCell* const cells = &grid.cell(0);
    OpenEntry entry;
    while (open.pop(entry)) {
        if (entry.x == goal.x && entry.y == goal.y) {
            // The returned span points into the open list's path buffer, which the next trace with
            // this list clears and refills.
            std::vector<CellPos>& path = open.path_buffer();
            grid_trace_path(grid, start, goal, path);
            return GridPath{std::span<const CellPos>(path), entry.g};
        }
        const std::uint32_t index = grid.index_of(entry.x, entry.y);
        // A cell may be pushed several times. An entry whose g exceeds the cell's best is a
        // superseded duplicate and is skipped.
        if (entry.g > cells[index].best_cost) continue;
        // The entry now on top is most often the next one expanded: fetch its cell rows while this
        // one is worked on.
        if (const CellPos* const next = open.top_position();
            next && next->x > 0 && next->y > 0 && next->x + 1 < width && next->y + 1 < height) {
            const PathCell* const middle = cells + grid.index_of(next->x, next->y);
            __builtin_prefetch(middle - width - 1, 1);
            __builtin_prefetch(middle - width + 1, 1);
            __builtin_prefetch(middle - 1, 1);
            __builtin_prefetch(middle + 1, 1);
            __builtin_prefetch(middle + width - 1, 1);
            __builtin_prefetch(middle + width + 1, 1);
        }
        // The neighbours in direction order, as grid_neighbours gives them. Each neighbour is a
        // different cell, so they are priced without branches and the improved ones updated and
        // pushed afterwards, still in direction order; cells away from the border need no bounds
        // checks.
        if (entry.x > 0 && entry.y > 0 && entry.x + 1 < width && entry.y + 1 < height) {
            // All eight neighbours lie inside the grid here, since x and y are at least 1 and at
            // most size - 2.
            expand_interior(cells + index, offset, entry, goal, stamp, open);
            continue;
        }
        for (int code = 0; code < 8; ++code) {
            // At x = 0 or y = 0, adding a -1 step wraps to UINT32_MAX, which the contains check
            // below rejects.
            const std::uint32_t nx = entry.x + static_cast<std::uint32_t>(kNeighbourDx[code]);
            const std::uint32_t ny = entry.y + static_cast<std::uint32_t>(kNeighbourDy[code]);
            if (!grid.contains(nx, ny)) continue;
            PathCell& cell = grid.at(nx, ny);
            if (cell.blocked) continue;
            const float g = kStepCost[code & 1] * step_multiplier(cell.cost) + entry.g;
            // An equal cost does not replace the recorded parent; only a strictly cheaper one
            // does.
            if (cell.search_stamp == stamp && !(cell.best_cost > g)) continue;
            cell.best_cost = g;
            cell.parent = static_cast<std::uint8_t>(code);
            cell.search_stamp = stamp;
            open.push(OpenEntry{nx, ny, grid_heuristic(nx, ny, goal.x, goal.y) + g, g});
        }
    }
    // The open list ran empty without popping the goal.
    return anvil::unexpected(PathfindErr::NoAvailablePath);
}

anvil::Result<void, GridTooLarge> LocalGrid::init(std::uint32_t width, std::uint32_t height) {
    // ANVIL_TRY returns the GridTooLarge error before the assignment, so on failure the old grid
    // stays.
    grid = ANVIL_TRY(PathGrid::create(width, height));
    return {};
}

bool LocalGrid::set_blocked(std::uint32_t x, std::uint32_t y, bool value) {
    if (!grid.contains(x, y)) return false;
    grid.at(x, y).blocked = value;
    return true;
}

// Any float is stored. Pricing treats negative and NaN costs as a zero multiplier.
bool LocalGrid::set_cost(std::uint32_t x, std::uint32_t y, float value) {
    if (!grid.contains(x, y)) return false;
    grid.at(x, y).cost = value;
    return true;
}

std::optional<bool> LocalGrid::blocked(std::uint32_t x, std::uint32_t y) const {
    if (!grid.contains(x, y)) return std::nullopt;
    return grid.at(x, y).blocked;
}

std::optional<float> LocalGrid::cost(std::uint32_t x, std::uint32_t y) const {
    if (!grid.contains(x, y)) return std::nullopt;
    return grid.at(x, y).cost;
}

anvil::Result<LocalPath, PathfindErr> local_find_path(LocalGrid& local, float start_x, float start_y,
                                                      float goal_x, float goal_y) {
    const std::uint32_t sx = saturating_u32(start_x);
    const std::uint32_t sy = saturating_u32(start_y);
    const std::uint32_t gx = saturating_u32(goal_x);
    const std::uint32_t gy = saturating_u32(goal_y);
    // Each cell spans 8 pixels: a start at pixel x 21 is cell 2 (21 >> 3) with an in-cell offset
    // of 5 (21 & 7).
    const GridPath path = ANVIL_TRY(grid_find_path(local.grid, local.open, CellPos{sx >> 3, sy >> 3},
                                                   CellPos{gx >> 3, gy >> 3}));
    std::vector<PixelPoint>& pixels = local.pixels;
    pixels.clear();
    for (std::size_t i = 0; i < path.cells.size(); ++i) {
        const CellPos c = path.cells[i];
        // The first point keeps the start's offset within its cell, and every later point takes
        // the goal's. With a start at (21, 3) and a goal at (40, 17), cell (2, 0) becomes (21, 3),
        // and each later cell c becomes (8 * c.x, 8 * c.y + 1).
        const std::uint32_t rx = i == 0 ? (sx & 7u) : (gx & 7u);
        const std::uint32_t ry = i == 0 ? (sy & 7u) : (gy & 7u);
        pixels.push_back(PixelPoint{c.x * 8u + rx, c.y * 8u + ry});
    }
    float length = 0.0f;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const float dx = static_cast<float>(pixels[i].x) - static_cast<float>(pixels[i - 1].x);
        const float dy = static_cast<float>(pixels[i].y) - static_cast<float>(pixels[i - 1].y);
        length += std::sqrt(dx * dx + dy * dy);
    }
    // The length is the sum of straight segments between these points. The span borrows
    // local.pixels until the next call.
    return LocalPath{std::span<const PixelPoint>(pixels), static_cast<double>(length)};
}

GridPathCost grid_path_cost(PathGrid& grid, OpenList& open, std::uint32_t start_x,
                            std::uint32_t start_y, std::uint32_t goal_x, std::uint32_t goal_y) {
    const auto path =
        grid_find_path(grid, open, CellPos{start_x >> 3, start_y >> 3}, CellPos{goal_x >> 3, goal_y >> 3});
    // Out-of-bounds, blocked-goal and no-path failures all collapse into the default value.
    if (!path) return GridPathCost{};
    float length = 0.0f;
    for (std::size_t i = 1; i < path->cells.size(); ++i) {
        const CellPos a = path->cells[i - 1];
        const CellPos b = path->cells[i];
        const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
        const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
        // Orthogonal neighbours give dx + dy = 1 and count 8 pixels. A diagonal step counts 8 *
        // sqrt 2, about 11.31.
        length += dx + dy == 1 ? 8.0f : 11.313708f;
    }
    return GridPathCost{true, saturating_u32(path->cost), saturating_u32(length)};
}

}  // namespace hyperpath
