#pragma once
// The `profile` module: profiler hooks. This build has no profiler, so each only checks its
// arguments.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::profile {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> profile_builtins();

}  // namespace velmora::runner::api::profile
