/*
 * Backs the `ds_grid` builtins and the grid[x, y] index access of grid user data. Each grid's
 * cells are laid out row-major, so every access goes through the same y * width + x arithmetic
 * after a bounds check. A grid's size is fixed when it is created, which is why its memory is
 * reported to the arena only once. Region fills and clears check their arguments first, then call
 * the arena's write barrier, and only then store values.
 */
#include "anvil/stdlib/ds_grid.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/id_methods.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;

// Process-wide id counter starting at 0; each new grid takes the next value atomically.
std::atomic<uint64_t> g_next_grid_id{0};

// The cell index of grid[x, y] from two index values.
Result<size_t, vm::RuntimeError> cell_index(const DsGrid& grid, std::span<const Value> indexes) {
    // Exactly two indexes are required, and both are converted before any bounds check.
    if (indexes.size() != 2) return unexpected(vm::RuntimeError(vm::MessageError{"expected 2 indexes for ds_grid"}));
    uint64_t x = ANVIL_TRY(vm::from_value_usize(indexes[0]));
    uint64_t y = ANVIL_TRY(vm::from_value_usize(indexes[1]));
    // Each coordinate is checked against its own dimension, so an x past the width is rejected
    // even when y * width + x would still land inside the vector.
    if (x >= grid.width || y >= grid.height) {
        return unexpected(vm::RuntimeError(OutOfGridRangeError{x, y, grid.width, grid.height}));
    }
    // For example, in a 4-wide grid the cell (1, 2) lies at 2 * 4 + 1 = 9.
    return size_t(y * grid.width + x);
}

class DsGridMethods final : public IdMethods<DsGrid> {
public:
    Result<Value, vm::RuntimeError> get_index(vm::Context&, vm::UserData& ud, std::span<const Value> indexes) override {
        const DsGrid* grid = ud.payload_if<DsGrid>();
        size_t i = ANVIL_TRY(cell_index(*grid, indexes));
        return grid->cells[i];
    }
    Result<void, vm::RuntimeError> set_index(vm::Context& cx, vm::UserData& ud, std::span<const Value> indexes,
                                             const Value& value) override {
        DsGrid* grid = ud.payload_if<DsGrid>();
        size_t i = ANVIL_TRY(cell_index(*grid, indexes));
        // The barrier comes only after the index is accepted, so a rejected index leaves the grid
        // untouched.
        cx.arena().write_barrier(&ud);
        grid->cells[i] = value;
        return {};
    }
};

// Formats the four coordinates as they were given, e.g. "grid region [1, 2, 3, 4]".
std::string region_text(const uint64_t (&r)[4]) {
    std::string text = "grid region [";
    for (int i = 0; i < 4; ++i) {
        if (i) text += ", ";
        append_uint(text, r[i]);
    }
    return text + "]";
}

Outcome builtin_ds_grid_create(vm::Context& cx, Execution& ex) {
    auto [width_arg, height_arg] = take_args<2>(ex);
    uint64_t width = ANVIL_TRY(vm::from_value_usize(width_arg));
    uint64_t height = ANVIL_TRY(vm::from_value_usize(height_arg));
    uint64_t cells;
    // An overflowing product saturates instead of wrapping, so the length check sees an oversized
    // count rather than a small wrapped one.
    if (__builtin_mul_overflow(width, height, &cells)) cells = UINT64_MAX;
    ANVIL_TRY(vm::check_array_length(cx.arena(), cells, cells, "grid cell count"));
    DsGrid grid{g_next_grid_id.fetch_add(1, std::memory_order_seq_cst), width, height, std::vector<Value>(size_t(cells)), {}};
    vm::UserData* ud = vm::UserData::create(cx, std::move(grid), vm::methods_singleton<DsGridMethods>(cx));
    // Nothing in the shown code resizes a grid, so the cells' bytes are reported once here and
    // released by `finalize`.
    ud->payload_if<DsGrid>()->external.update(cx.arena(), size_t(cells) * sizeof(Value));
    ex.push(Value::user_data(ud));
    return {};
}

Outcome builtin_ds_grid_set_region(vm::Context& cx, Execution& ex) {
    auto [grid_value, x1_arg, y1_arg, x2_arg, y2_arg, value] = take_args<6>(ex);
    DsGrid* grid = ANVIL_TRY(arg_payload<DsGrid>(grid_value));
    uint64_t r[4];
    const Value* coordinates[4] = {&x1_arg, &y1_arg, &x2_arg, &y2_arg};
    for (int i = 0; i < 4; ++i) r[i] = ANVIL_TRY(vm::from_value_usize(*coordinates[i]));
    const uint64_t x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
    // Both corners are inclusive, so x1 == x2 selects a single column; all checks run before the
    // barrier, so a failing call changes nothing.
    if (x1 > x2 || y1 > y2) return unexpected(vm::MessageError{region_text(r) + " is invalid"});
    // Only the far corner needs checking because the near corner is already known to be no larger.
    if (x2 >= grid->width || y2 >= grid->height) {
        std::string text = region_text(r) + " is out of range of size ";
        append_uint(text, grid->width);
        text += 'x';
        append_uint(text, grid->height);
        return unexpected(vm::MessageError{std::move(text)});
    }
    cx.arena().write_barrier(grid_value.as_user_data());
    // Row by row, as the cells lie in memory.
    for (uint64_t y = y1; y <= y2; ++y) {
        auto row = grid->cells.begin() + ptrdiff_t(y * grid->width);
        // The end iterator is x2 + 1 because x2 itself is filled.
        std::fill(row + ptrdiff_t(x1), row + ptrdiff_t(x2) + 1, value);
    }
    return {};
}

Outcome builtin_ds_grid_clear(vm::Context& cx, Execution& ex) {
    auto [grid_value, value] = take_args<2>(ex);
    DsGrid* grid = ANVIL_TRY(arg_payload<DsGrid>(grid_value));
    cx.arena().write_barrier(grid_value.as_user_data());
    std::fill(grid->cells.begin(), grid->cells.end(), value);
    return {};
}

// `Width` picks whether the builtin reports the width or the height, so one body serves both
// names.
template <bool Width>
Outcome builtin_ds_grid_size(vm::Context&, Execution& ex) {
    auto [grid_value] = take_args<1>(ex);
    DsGrid* grid = ANVIL_TRY(arg_payload<DsGrid>(grid_value));
    ex.push(Value::integer(int64_t(Width ? grid->width : grid->height)));
    return {};
}

// Registered as a whole by `ds_grid_lib`.
constexpr BuiltinEntry kDsGridBuiltins[] = {
    {"ds_grid_create", builtin_ds_grid_create},
    {"ds_grid_set_region", builtin_ds_grid_set_region},
    {"ds_grid_clear", builtin_ds_grid_clear},
    {"ds_grid_width", builtin_ds_grid_size<true>},
    {"ds_grid_height", builtin_ds_grid_size<false>},
};

}  // namespace

void ds_grid_lib(vm::Context& cx, vm::MagicSet& set) { register_builtins(set, cx, kDsGridBuiltins); }

}  // namespace anvil::stdlib
