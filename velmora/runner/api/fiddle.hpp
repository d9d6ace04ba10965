#pragma once
// The `fiddle` module: the designers' tunable values read by "/" path from the table the World
// holds (`World::tunable_values`). Every call converts afresh, so scripts get new arrays and
// structs each time and changing them leaves the table as it is.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::fiddle {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> fiddle_builtins();

}  // namespace velmora::runner::api::fiddle
