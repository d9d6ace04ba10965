#include "hyperpath/grid_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace hyperpath {

namespace {

// The multiplier a step is priced with: negative values and NaN count as 0, so no cost ever
// decreases along a path and the parents always lead back to the start.
inline float step_multiplier(float cost) { return cost > 0.0f ? cost : 0.0f; }

}  // namespace

std::uint32_t saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

void grid_trace_path(const PathGrid& grid, CellPos start, CellPos goal, std::vector<CellPos>& out) {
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
        if (parent < PathCell::kStartParent) {
            current = CellPos{current.x - static_cast<std::uint32_t>(kNeighbourDx[parent]),
                              current.y - static_cast<std::uint32_t>(kNeighbourDy[parent])};
        } else if (parent != PathCell::kStartParent) {
            current = CellPos{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};
        }
        out.push_back(current);
        if (current == start) break;
    }
    std::reverse(out.begin(), out.end());
}

anvil::Result<GridPath, PathfindErr> grid_find_path(PathGrid& grid, OpenList& open, CellPos start,
                                                    CellPos goal) {
    open.clear();
    const std::uint32_t stamp = grid.next_stamp();
    if (!grid.contains(start.x, start.y)) return anvil::unexpected(PathfindErr::OutOfBounds);
    if (!grid.contains(goal.x, goal.y)) return anvil::unexpected(PathfindErr::OutOfBounds);
    if (grid.at(goal.x, goal.y).blocked) return anvil::unexpected(PathfindErr::InvalidEndUnit);

    open.push(OpenEntry{start.x, start.y, 0.0f, 0.0f});
    PathCell& first = grid.at(start.x, start.y);
    first.search_stamp = stamp;
    first.best_cost = 0.0f;
    first.parent = PathCell::kStartParent;

    const std::uint32_t width = grid.width();
    const std::uint32_t height = grid.height();
    // Index offsets of the eight neighbours in direction order (u32 wrapping, like the coordinates).
    std::uint32_t offset[8];
    for (int code = 0; code < 8; ++code) {
        offset[code] = static_cast<std::uint32_t>(kNeighbourDy[code]) * width +
                       static_cast<std::uint32_t>(kNeighbourDx[code]);
    }
    PathCell* const cells = &grid.cell(0);
    OpenEntry entry;
    while (open.pop(entry)) {
        if (entry.x == goal.x && entry.y == goal.y) {
            std::vector<CellPos>& path = open.path_buffer();
            grid_trace_path(grid, start, goal, path);
            return GridPath{std::span<const CellPos>(path), entry.g};
        }
        const std::uint32_t index = grid.index_of(entry.x, entry.y);
        if (entry.g > cells[index].best_cost) continue;
        // The entry now on top is most often the next one expanded: fetch its cell rows while this
        // one is worked on.
        if (const auto next = open.top_position();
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
        // different cell, so they are priced and updated without branches and the improved ones
        // are pushed afterwards, still in direction order; cells away from the border need no
        // bounds checks.
        const bool interior = entry.x > 0 && entry.y > 0 && entry.x + 1 < width && entry.y + 1 < height;
        std::uint8_t improved[8];
        float improved_g[8];
        unsigned count = 0;
        if (interior) {
            for (int code = 0; code < 8; ++code) {
                PathCell& cell = cells[index + offset[code]];
                const float g = kStepCost[code & 1] * step_multiplier(cell.cost) + entry.g;
                const bool better = !cell.blocked & ((cell.search_stamp != stamp) | (cell.best_cost > g));
                improved[count] = static_cast<std::uint8_t>(code);
                improved_g[count] = g;
                count += better;
            }
        } else {
            for (int code = 0; code < 8; ++code) {
                const std::uint32_t nx = entry.x + static_cast<std::uint32_t>(kNeighbourDx[code]);
                const std::uint32_t ny = entry.y + static_cast<std::uint32_t>(kNeighbourDy[code]);
                if (!grid.contains(nx, ny)) continue;
                const PathCell& cell = grid.at(nx, ny);
                if (cell.blocked) continue;
                const float g = kStepCost[code & 1] * step_multiplier(cell.cost) + entry.g;
                if (cell.search_stamp == stamp && !(cell.best_cost > g)) continue;
                improved[count] = static_cast<std::uint8_t>(code);
                improved_g[count] = g;
                ++count;
            }
        }
        for (unsigned i = 0; i < count; ++i) {
            const int code = improved[i];
            const float g = improved_g[i];
            const std::uint32_t nx = entry.x + static_cast<std::uint32_t>(kNeighbourDx[code]);
            const std::uint32_t ny = entry.y + static_cast<std::uint32_t>(kNeighbourDy[code]);
            PathCell& cell = cells[index + offset[code]];
            cell.best_cost = g;
            cell.parent = static_cast<std::uint8_t>(code);
            cell.search_stamp = stamp;
            open.push(OpenEntry{nx, ny, grid_heuristic(nx, ny, goal.x, goal.y) + g, g});
        }
    }
    return anvil::unexpected(PathfindErr::NoAvailablePath);
}

anvil::Result<void, GridTooLarge> LocalGrid::init(std::uint32_t width, std::uint32_t height) {
    grid = ANVIL_TRY(PathGrid::create(width, height));
    return {};
}

bool LocalGrid::set_blocked(std::uint32_t x, std::uint32_t y, bool value) {
    if (!grid.contains(x, y)) return false;
    grid.at(x, y).blocked = value;
    return true;
}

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
    const GridPath path = ANVIL_TRY(grid_find_path(local.grid, local.open, CellPos{sx >> 3, sy >> 3},
                                                   CellPos{gx >> 3, gy >> 3}));
    std::vector<PixelPoint>& pixels = local.pixels;
    pixels.clear();
    for (std::size_t i = 0; i < path.cells.size(); ++i) {
        const CellPos c = path.cells[i];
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
    return LocalPath{std::span<const PixelPoint>(pixels), static_cast<double>(length)};
}

GridPathCost grid_path_cost(PathGrid& grid, OpenList& open, std::uint32_t start_x,
                            std::uint32_t start_y, std::uint32_t goal_x, std::uint32_t goal_y) {
    const auto path =
        grid_find_path(grid, open, CellPos{start_x >> 3, start_y >> 3}, CellPos{goal_x >> 3, goal_y >> 3});
    if (!path) return GridPathCost{};
    float length = 0.0f;
    for (std::size_t i = 1; i < path->cells.size(); ++i) {
        const CellPos a = path->cells[i - 1];
        const CellPos b = path->cells[i];
        const std::uint32_t dx = a.x > b.x ? a.x - b.x : b.x - a.x;
        const std::uint32_t dy = a.y > b.y ? a.y - b.y : b.y - a.y;
        length += dx + dy == 1 ? 8.0f : 11.313708f;
    }
    return GridPathCost{true, saturating_u32(path->cost), saturating_u32(length)};
}

}  // namespace hyperpath
