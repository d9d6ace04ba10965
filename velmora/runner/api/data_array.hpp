#pragma once
// The `data_array` module: scripts' two-dimensional grids of unsigned 32-bit numbers, held by the
// World's grid store under generational ids.

#include <cstdint>
#include <span>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::data_array {

// A grid id argument is a `GenerationalIndex` (conversion.hpp): generation 1 or more.
using GridId = anvil::util::GenerationalIndex;

anvil::Result<uint64_t, vm::RuntimeError> da_grid_create(vm::Context& cx, Xy<uint32_t> size, uint32_t fill);
anvil::Result<void, InvalidGridId> da_grid_destroy(vm::Context& cx, GridId id);
anvil::Result<int64_t, InvalidGridId> da_grid_width(vm::Context& cx, GridId id);
anvil::Result<int64_t, InvalidGridId> da_grid_height(vm::Context& cx, GridId id);
anvil::Result<int64_t, GridAccessErr> da_grid_get(vm::Context& cx, GridId id, Xy<uint32_t> at);
anvil::Result<void, GridAccessErr> da_grid_set(vm::Context& cx, GridId id, Xy<uint32_t> at, uint32_t value);

std::span<const BuiltinRow> data_array_builtins();

}  // namespace velmora::runner::api::data_array
