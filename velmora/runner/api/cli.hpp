#pragma once
// The `cli` module: the run configuration given on the command line, as the World keeps it, and
// the test suite's arguments when the process runs the `test` subcommand.

#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::cli {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> cli_builtins();

}  // namespace velmora::runner::api::cli
