#pragma once
// A rectangular grid of 8x8-pixel cells for path searches: each cell has a cost multiplier, a
// blocked flag and the search state the last search that touched it left behind. The grid is never
// cleared between searches: a cell whose stamp is not the current search's counts as untouched.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"

namespace hyperpath {

// Grids larger than this are refused, so the cell count always fits 32 bits exactly.
inline constexpr std::uint64_t kMaxGridCells = std::uint64_t{1} << 24;

// One cell, 16 bytes so that four share a cache line. The parent is kept as the direction of the
// step that reached the cell (the neighbour code of grid_neighbours), `kStartParent` at the start
// of a search and `kNoParent` before any search reached it.
struct PathCell {
    static constexpr std::uint8_t kStartParent = 8;
    static constexpr std::uint8_t kNoParent = 0xFF;
    float cost = 0.0f;
    float best_cost = std::numeric_limits<float>::max();
    std::uint32_t search_stamp = 0;
    std::uint8_t parent = kNoParent;
    bool blocked = false;
};
static_assert(sizeof(PathCell) == 16, "path cells are 16 bytes");

struct CellPos {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(CellPos, CellPos) = default;
};

// A width x height request over the cell limit; the caller names whose grid it was.
struct GridTooLarge {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string message() const;
};

// width x height counted in 64 bits; nullopt above kMaxGridCells.
std::optional<std::uint32_t> checked_cell_count(std::uint32_t width, std::uint32_t height);

class PathGrid {
public:
    // The empty grid: no cells, width and height 0.
    PathGrid() = default;

    // width x height cells in their initial state, counted in 64 bits and refused above
    // kMaxGridCells. A side of 0 gives an empty grid that keeps the other side.
    static anvil::Result<PathGrid, GridTooLarge> create(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t cell_count() const { return cell_count_; }
    std::uint32_t stamp() const { return stamp_; }

    bool contains(std::uint32_t x, std::uint32_t y) const {
        return x < width_ && y < height_ && index_of(x, y) < cell_count_;
    }
    // Index of an in-grid cell; callers check `contains` first.
    std::uint32_t index_of(std::uint32_t x, std::uint32_t y) const { return y * width_ + x; }

    PathCell& cell(std::uint32_t index) { return cells_[index]; }
    const PathCell& cell(std::uint32_t index) const { return cells_[index]; }
    PathCell& at(std::uint32_t x, std::uint32_t y) { return cells_[index_of(x, y)]; }
    const PathCell& at(std::uint32_t x, std::uint32_t y) const { return cells_[index_of(x, y)]; }

    // Advances the stamp (wrapping) and returns the new value: the stamp of the next search.
    std::uint32_t next_stamp() { return ++stamp_; }

private:
    std::vector<PathCell> cells_;
    std::uint32_t cell_count_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t stamp_ = 0;
};

// One of the eight neighbours of a cell. `code` is the direction, 0 to the right and counting
// anticlockwise (y grows downwards), or kClosed for a neighbour outside the grid or blocked.
struct GridNeighbour {
    static constexpr std::int8_t kClosed = -1;
    float cost = 0.0f;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::int8_t code = kClosed;
    bool open() const { return code != kClosed; }
};

using GridNeighbours = std::array<GridNeighbour, 8>;

// The eight neighbours in direction order. Coordinates wrap in 32 bits, so x-1 at column 0 falls
// outside. Diagonal steps ignore the two cells beside them.
inline constexpr std::int32_t kNeighbourDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr std::int32_t kNeighbourDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

inline GridNeighbours grid_neighbours(const PathGrid& grid, std::uint32_t x, std::uint32_t y) {
    GridNeighbours out;
    for (int code = 0; code < 8; ++code) {
        GridNeighbour& n = out[code];
        n.x = x + static_cast<std::uint32_t>(kNeighbourDx[code]);
        n.y = y + static_cast<std::uint32_t>(kNeighbourDy[code]);
        if (!grid.contains(n.x, n.y)) continue;
        const PathCell& c = grid.at(n.x, n.y);
        if (c.blocked) continue;
        n.cost = c.cost;
        n.code = static_cast<std::int8_t>(code);
    }
    return out;
}

// Sets the cost multiplier of the 3x3 block around every blocked cell (the blocked cell included)
// to `value`, clipped to the grid. Blocked flags are unchanged.
void grid_surround_blocked(PathGrid& grid, float value);

}  // namespace hyperpath
