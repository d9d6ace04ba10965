/*
 * Creates, inserts, finds and destroys data-array grids held in a generational arena, handing out
 * the arena's indices as 64-bit ids. Both creating paths check the cell count with
 * checked_grid_cells first and the arena's fullness second. Either refusal returns before anything
 * is inserted, so a refused grid leaves the arena as it was.
 */
#include "velmora/world/grid_store.hpp"

#include <new>
#include <string>

#include "velmora/host/host_error.hpp"

namespace velmora::world {

namespace {

using anvil::unexpected;

vm::RuntimeError store_full() {
    return vm::RuntimeError(host::MessageError{"too many data-array grids: 4294967295 are alive"});
}

vm::RuntimeError no_memory(uint64_t cells) {
    return vm::RuntimeError(
        host::MessageError{"could not allocate a data-array grid of " + std::to_string(cells) + " cells"});
}

}  // namespace

anvil::Result<uint64_t, vm::RuntimeError> checked_grid_cells(uint32_t width, uint32_t height) {
    // Widening before the multiplication keeps the product exact: 65536 × 65536 = 2^32 fits in 64
    // bits and is then refused as above 2^29.
    const uint64_t cells = uint64_t(width) * height;
    if (cells > GridStore::kMaxCells) return unexpected(vm::RuntimeError(vm::TooLarge{"grid cell count", cells, GridStore::kMaxCells}));
    return cells;
}

anvil::Result<uint64_t, vm::RuntimeError> GridStore::create(uint32_t width, uint32_t height, uint32_t fill) {
    const uint64_t cells = ANVIL_TRY(checked_grid_cells(width, height));
    if (grids_.full()) return unexpected(store_full());
    DataGrid grid{width, height, {}};
    // A failed allocation becomes a script-visible error instead of an escaping exception; the
    // grid is not inserted yet, so the arena is unchanged.
    try {
        grid.cells.assign(size_t(cells), fill);
    } catch (const std::bad_alloc&) {
        return unexpected(no_memory(cells));
    }
    return grids_.insert(std::move(grid)).to_bits();
}

anvil::Result<uint64_t, vm::RuntimeError> GridStore::insert(DataGrid grid) {
    const uint64_t cells = ANVIL_TRY(checked_grid_cells(grid.width, grid.height));
    // A mismatch is not reported to the script: the process ends.
    if (grid.cells.size() != cells) anvil::fatal("a data-array grid's cells do not match its size");
    if (grids_.full()) return unexpected(store_full());
    return grids_.insert(std::move(grid)).to_bits();
}

DataGrid* GridStore::find(uint64_t id) {
    const auto index = anvil::util::GenerationalIndex::from_bits(id);
    // An id that does not decode to an arena index gives null, the same as an id whose grid was
    // destroyed.
    return index ? grids_.get(*index) : nullptr;
}

bool GridStore::destroy(uint64_t id) {
    const auto index = anvil::util::GenerationalIndex::from_bits(id);
    return index && grids_.remove(*index).has_value();
}

}  // namespace velmora::world
