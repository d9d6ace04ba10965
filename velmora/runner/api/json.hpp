#pragma once
// The `json` module: any script value as JSON text, indented (`json_stringify_pretty`, which
// refuses numbers JSON cannot hold) or compact (`json_stringify_handle_numbers`, which writes them
// as 0.0 and logs an error for each under "velmora::runner::api::json"). Object members are
// written in byte order of their keys; a positive exponent has no sign ("1e16").

#include <span>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::json {

anvil::Result<vm::Value, vm::RuntimeError> json_stringify_pretty(vm::Context& cx, vm::Value value);
anvil::Result<vm::Value, vm::RuntimeError> json_stringify_handle_numbers(vm::Context& cx, vm::Value value);

std::span<const BuiltinRow> json_builtins();

}  // namespace velmora::runner::api::json
