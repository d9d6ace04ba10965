#pragma once
// The `checksum` module: the process-wide checksum status as scripts see it (whether the assets
// are the archive this build expects, whether the process got command-line arguments) and the
// save-tamper flag that scripts set for crash reports.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::checksum {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> checksum_builtins();

}  // namespace velmora::runner::api::checksum
