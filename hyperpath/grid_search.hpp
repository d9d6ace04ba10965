#pragma once
// A* over the eight neighbours of a PathGrid cell with the octile heuristic, and its two front
// ends: the scripts' local grid (pixel positions as f32, returns the pixel path) and the room grids
// of the route-graph build (pixel positions as u32, returns cost and length only).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "anvil/util/result.hpp"
#include "hyperpath/open_list.hpp"
#include "hyperpath/path_grid.hpp"
#include "hyperpath/pathfind_err.hpp"

namespace hyperpath {

// Base step costs of straight and diagonal moves.
inline constexpr float kStepCost[2] = {1.0f, 1.4142135f};

// The octile distance in cells from (x, y) to the goal, unscaled by any multiplier.
inline float grid_heuristic(std::uint32_t x, std::uint32_t y, std::uint32_t gx, std::uint32_t gy) {
    const float dx = static_cast<float>(x > gx ? x - gx : gx - x);
    const float dy = static_cast<float>(y > gy ? y - gy : gy - y);
    return (dx + dy) + (dx < dy ? dx : dy) * -0.58578646f;
}

// The path found: the cells from the start up to the one the goal was reached from (the goal
// itself is left out; a start equal to the goal gives that one cell), and the goal's cost. The
// cells live in the open list's path buffer until its next search.
struct GridPath {
    std::span<const CellPos> cells;
    float cost = 0.0f;
};

// Searches from `start` to `goal`. Every search, failed ones included, uses up one grid stamp.
// Negative and NaN multipliers are priced as 0, so every search ends.
anvil::Result<GridPath, PathfindErr> grid_find_path(PathGrid& grid, OpenList& open, CellPos start,
                                                    CellPos goal);

// Follows parents from `goal` back to `start` and writes the cells from the start on, without the
// goal, into `out` (cleared first). Needs the parents of the search that just reached `goal`.
void grid_trace_path(const PathGrid& grid, CellPos start, CellPos goal, std::vector<CellPos>& out);

// f32 to u32 by truncation, saturating; NaN and negatives give 0.
std::uint32_t saturating_u32(float v);

struct PixelPoint {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(PixelPoint, PixelPoint) = default;
};

// The World's local grid: the open list, the grid, and the buffer the pixel path is written to.
// A new one is empty (no cells) until `init`.
struct LocalGrid {
    OpenList open;
    PathGrid grid;
    std::vector<PixelPoint> pixels;

    // Replaces the cells with width x height cells in their initial state and resets the stamp;
    // the open list is kept. Over the cell limit the grid is left as it was.
    anvil::Result<void, GridTooLarge> init(std::uint32_t width, std::uint32_t height);

    // Cell accessors for the builtins: false or nullopt when (x, y) lies outside the grid.
    bool set_blocked(std::uint32_t x, std::uint32_t y, bool blocked);
    bool set_cost(std::uint32_t x, std::uint32_t y, float cost);
    std::optional<bool> blocked(std::uint32_t x, std::uint32_t y) const;
    std::optional<float> cost(std::uint32_t x, std::uint32_t y) const;
};

// The local front end's result: pixel points (in the LocalGrid's pixel buffer until its next
// search) and the Euclidean length of the polyline through them.
struct LocalPath {
    std::span<const PixelPoint> points;
    double length = 0.0;
};

// Searches the local grid between two pixel positions. Positions are truncated to u32 with
// saturation; the first point is the start pixel, the others carry the goal pixel's offset inside
// its cell.
anvil::Result<LocalPath, PathfindErr> local_find_path(LocalGrid& local, float start_x, float start_y,
                                                      float goal_x, float goal_y);

struct GridPathCost {
    bool found = false;
    std::uint32_t cost = 0;    // the goal's cost, truncated and saturated
    std::uint32_t length = 0;  // 8 per straight and 11.313708 per diagonal step, in pixels
};

// The room-grid front end: prices the walk between two pixel positions. The length leaves out the
// last step into the goal cell, which the cost includes.
GridPathCost grid_path_cost(PathGrid& grid, OpenList& open, std::uint32_t start_x,
                            std::uint32_t start_y, std::uint32_t goal_x, std::uint32_t goal_y);

}  // namespace hyperpath
