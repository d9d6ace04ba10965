#pragma once
// The `assert` module: `assert`, `assert_eq`, `assert_neq` and `assert_defined` fail the calling
// script with a message when their condition does not hold. After the tested operands comes an
// optional message template and its arguments; a passing assertion leaves those arguments on the
// stack as the call's results (`assert_defined` all of its arguments, the value first).

#include <optional>
#include <span>
#include <string>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::assert {

// The failure message made of the thread's values at positions `first` .. `end`: nothing when
// there are none; else the first must be a string ("expected a string for error message"), which
// is formatted as a template with the others.
anvil::Result<std::optional<std::string>, vm::RuntimeError> assert_message(vm::Context& cx, vm::Thread& thread,
                                                                           size_t first, size_t end);

std::span<const BuiltinRow> assert_builtins();

}  // namespace velmora::runner::api::assert
