#pragma once
// The cell grid of a room's tile layer: width × height 4-byte cells, row by row. A cell word holds
// a frame offset in bits 0–7 (0 in room files), the flips in bits 8–15 (bit 8 horizontal, 9
// vertical, 10 diagonal) and the tile id in bits 16–31, 0xFFFF for an empty cell.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"

namespace velmora::assets {

// An empty cell: no tile, no flips.
inline constexpr uint32_t kEmptyTileCell = 0xFFFF0000u;

// Refused: a grid of more than `kMaxGridCells` cells.
struct GridTooLarge {
    uint32_t width = 0, height = 0;
    // "a grid of 70000 × 70000 cells is too large: at most 2147483648 cells"
    std::string message() const;
};

class Grid {
public:
    static constexpr uint64_t kMaxGridCells = uint64_t(1) << 31;

    Grid() = default;
    // A grid with every cell `fill`; an empty grid when width × height is 0. The cell count is
    // computed in 64 bits and capped, so no size wraps around.
    static anvil::Result<Grid, GridTooLarge> filled(uint32_t fill, uint32_t width, uint32_t height);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t cell_count() const { return cells_.size(); }
    std::span<uint32_t> cells() { return cells_; }
    std::span<const uint32_t> cells() const { return cells_; }
    // The cell (x, y); both must be inside.
    uint32_t& at(uint32_t x, uint32_t y) { return cells_[size_t(y) * width_ + x]; }
    uint32_t at(uint32_t x, uint32_t y) const { return cells_[size_t(y) * width_ + x]; }

    bool operator==(const Grid&) const = default;

private:
    std::vector<uint32_t> cells_;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace velmora::assets
