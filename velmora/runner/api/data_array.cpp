/*
 * Implements the `data_array` builtins on the World's grid store. Each call borrows the World from
 * the context (shared for reads, mutable for writes) and looks the grid up by its id bits. A call
 * fails with InvalidGridId when no grid has that id, and cell reads and writes also fail with
 * InvalidGridCoordinate outside the grid. kDataArrayBuiltins lists the builtins for
 * data_array_builtins.
 */
#include "velmora/runner/api/data_array.hpp"

#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::data_array {

namespace {

using anvil::unexpected;
using world::World;

// The out-of-bounds error: the InvalidGridCoordinate variant of GridAccessErr, selected by its
// tag.
GridAccessErr outside() { return GridAccessErr(tag<"InvalidGridCoordinate">); }

}  // namespace

anvil::Result<uint64_t, vm::RuntimeError> da_grid_create(vm::Context& cx, Xy<uint32_t> size, uint32_t fill) {
    // Width and height come from the size pair; the id the store returns, or its error, is passed
    // straight back to the script.
    return borrow_mut<World>(cx)->stores->grids.create(size.x, size.y, fill);
}

anvil::Result<void, InvalidGridId> da_grid_destroy(vm::Context& cx, GridId id) {
    // A false result from the store, meaning the id names no live grid, becomes InvalidGridId.
    if (!borrow_mut<World>(cx)->stores->grids.destroy(id.to_bits())) return unexpected(InvalidGridId{});
    return {};
}

anvil::Result<int64_t, InvalidGridId> da_grid_width(vm::Context& cx, GridId id) {
    const world::DataGrid* grid = borrow<World>(cx)->stores->grids.find(id.to_bits());
    if (!grid) return unexpected(InvalidGridId{});
    return int64_t(grid->width);
}

anvil::Result<int64_t, InvalidGridId> da_grid_height(vm::Context& cx, GridId id) {
    const world::DataGrid* grid = borrow<World>(cx)->stores->grids.find(id.to_bits());
    if (!grid) return unexpected(InvalidGridId{});
    return int64_t(grid->height);
}

anvil::Result<int64_t, GridAccessErr> da_grid_get(vm::Context& cx, GridId id, Xy<uint32_t> at) {
    auto world = borrow<World>(cx);
    const world::DataGrid* grid = world->stores->grids.find(id.to_bits());
    if (!grid) return unexpected(GridAccessErr(InvalidGridId{}));
    if (at.x >= grid->width || at.y >= grid->height) return unexpected(outside());
    // Cells are stored row by row: in a grid 4 wide, (1, 2) is cell 2 × 4 + 1 = 9. The product is
    // taken in size_t, after both coordinates have been bounds-checked.
    return int64_t(grid->cells[size_t(at.y) * grid->width + at.x]);
}

anvil::Result<void, GridAccessErr> da_grid_set(vm::Context& cx, GridId id, Xy<uint32_t> at, uint32_t value) {
    auto world = borrow_mut<World>(cx);
    world::DataGrid* grid = world->stores->grids.find(id.to_bits());
    if (!grid) return unexpected(GridAccessErr(InvalidGridId{}));
    // at returns null for a coordinate outside the grid, which becomes the out-of-bounds error.
    uint32_t* cell = grid->at(at.x, at.y);
    if (!cell) return unexpected(outside());
    *cell = value;
    return {};
}

namespace {

const BuiltinRow kDataArrayBuiltins[] = {
    VELMORA_API_BUILTIN(data_array, da_grid_create),
    VELMORA_API_BUILTIN(data_array, da_grid_destroy),
    VELMORA_API_BUILTIN(data_array, da_grid_width),
    VELMORA_API_BUILTIN(data_array, da_grid_height),
    VELMORA_API_BUILTIN(data_array, da_grid_get),
    VELMORA_API_BUILTIN(data_array, da_grid_set),
};

}  // namespace

std::span<const BuiltinRow> data_array_builtins() { return kDataArrayBuiltins; }

}  // namespace velmora::runner::api::data_array
