/*
 * Builds path grids with a checked cell count and marks the neighbourhood of blocked cells with a
 * fixed cost. Grid creation fails with a GridTooLarge that reports the requested size.
 */
#include "hyperpath/path_grid.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace hyperpath {

std::string GridTooLarge::message() const {
    return fmt::format("a path grid of {} x {} cells is too large (at most {} cells)", width, height,
                       kMaxGridCells);
}

std::optional<std::uint32_t> checked_cell_count(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits, so a large side cannot wrap under the limit: 65536 x 256 is
    // exactly 2^24 and is accepted, while 65537 x 256 is refused.
    const std::uint64_t count = std::uint64_t{width} * std::uint64_t{height};
    if (count > kMaxGridCells) return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

anvil::Result<PathGrid, GridTooLarge> PathGrid::create(std::uint32_t width, std::uint32_t height) {
    const auto count = checked_cell_count(width, height);
    if (!count) return anvil::unexpected(GridTooLarge{width, height});
    PathGrid grid;
    // Every cell starts with PathCell's defaults, so a fresh grid is unblocked with cost 0
    // everywhere.
    grid.cells_.assign(*count, PathCell{});
    grid.cell_count_ = *count;
    grid.width_ = width;
    grid.height_ = height;
    return grid;
}

void grid_surround_blocked(PathGrid& grid, float value) {
    const std::uint32_t width = grid.width();
    const std::uint32_t height = grid.height();
    if (grid.cell_count() == 0) return;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (!grid.at(x, y).blocked) continue;
            // Bounds in 64 bits: x+1 at the last column must not wrap back into the grid.
            const std::uint64_t x_end = std::min<std::uint64_t>(std::uint64_t{x} + 1, width - 1);
            const std::uint64_t y_end = std::min<std::uint64_t>(std::uint64_t{y} + 1, height - 1);
            // A blocked cell at column 0 covers only columns 0 and 1. Overlapping blocks simply
            // write the same value again.
            for (std::uint64_t yy = y == 0 ? 0 : y - 1; yy <= y_end; ++yy) {
                for (std::uint64_t xx = x == 0 ? 0 : x - 1; xx <= x_end; ++xx) {
                    grid.at(static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy)).cost = value;
                }
            }
        }
    }
}

}  // namespace hyperpath
