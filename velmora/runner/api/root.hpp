#pragma once
// The builtins declared in the API root itself rather than in a module: `asset_to_string`, the
// name of any registered asset by its id.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api {

// The builtins of the API root, in registration order.
std::span<const BuiltinRow> root_builtins();

}  // namespace velmora::runner::api
