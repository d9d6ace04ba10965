/*
 * Builds grids of one fill value, refusing any size above kMaxGridCells, and formats that refusal.
 */
#include "velmora/assets/grid.hpp"

#include <fmt/format.h>

namespace velmora::assets {

std::string GridTooLarge::message() const {
    return fmt::format("a grid of {} × {} cells is too large: at most {} cells", width, height, Grid::kMaxGridCells);
}

anvil::Result<Grid, GridTooLarge> Grid::filled(uint32_t fill, uint32_t width, uint32_t height) {
    const uint64_t count = uint64_t(width) * uint64_t(height);  // at most (2^32 - 1)^2: no overflow
    // 65536 × 32768 is exactly 2^31 cells and passes; 70000 × 70000 is about 4.9 billion and is
    // refused.
    if (count > kMaxGridCells) return anvil::unexpected(GridTooLarge{width, height});
    Grid grid;
    grid.cells_.assign(size_t(count), fill);
    grid.width_ = width;
    grid.height_ = height;
    return grid;
}

}  // namespace velmora::assets
