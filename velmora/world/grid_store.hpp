#pragma once
// The World's data-array grids: two-dimensional grids of unsigned 32-bit cells that scripts hold
// by generational id (generation × 2^32 + slot, the first grid 4294967296). Room changes never
// touch them; a grid lives until a script destroys it or the World ends.

#include <cstdint>
#include <optional>
#include <vector>

#include "anvil/util/generational_arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"

namespace velmora::world {

namespace vm = anvil::vm;

struct DataGrid {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> cells;  // row-major: cell (x, y) is y × width + x

    // The cell (x, y), or null outside the grid.
    uint32_t* at(uint32_t x, uint32_t y) {
        if (x >= width || y >= height) return nullptr;
        return &cells[size_t(y) * width + x];
    }
};

class GridStore {
public:
    // The most cells one grid may hold: 2 GiB of cells, which also keeps the count below 2^32.
    static constexpr uint64_t kMaxCells = uint64_t(1) << 29;

    // A grid of width × height cells, each `fill`. Refused, with nothing inserted, beyond
    // `kMaxCells` (`TooLarge` "grid cell count"), when its memory cannot be had, or when
    // 4294967295 grids are alive.
    anvil::Result<uint64_t, vm::RuntimeError> create(uint32_t width, uint32_t height, uint32_t fill);
    // Inserts a finished grid (its cells width × height, checked as `create` does) and gives its id.
    anvil::Result<uint64_t, vm::RuntimeError> insert(DataGrid grid);

    // The grid an id names, or null (also for ids of generation 0).
    DataGrid* find(uint64_t id);
    const DataGrid* find(uint64_t id) const { return const_cast<GridStore*>(this)->find(id); }
    // Removes the grid an id names; false when it names none.
    bool destroy(uint64_t id);

    size_t size() const { return grids_.size(); }
    // Tests: the arena, to reach a generation's wrap.
    anvil::util::GenerationalArena<DataGrid>& arena_for_tests() { return grids_; }

private:
    anvil::util::GenerationalArena<DataGrid> grids_;
};

// The cell count of a width × height grid, or `TooLarge` beyond `GridStore::kMaxCells`.
anvil::Result<uint64_t, vm::RuntimeError> checked_grid_cells(uint32_t width, uint32_t height);

}  // namespace velmora::world
