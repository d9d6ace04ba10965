#pragma once
// The `lifetime` module: ending the game after the current frame, and handing the host the
// callables it calls back at the end of every world frame and when a fatal script error is
// reported.

#include <span>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::lifetime {

// Sets the engine's quit flag: the frame runs on to its end, then the run loop stops.
void game_end(vm::Context& cx);
// Store a closure or callback in the frame-finish or exception-state slot, replacing the one held.
anvil::Result<void, vm::TypeError> frame_finish(vm::Context& cx, vm::Value f);
anvil::Result<void, vm::TypeError> exception_state(vm::Context& cx, vm::Value f);

std::span<const BuiltinRow> lifetime_builtins();

}  // namespace velmora::runner::api::lifetime
