#pragma once
// Destroying an instance from a builtin: its Destroy and then its Cleanup handler run at once on
// the calling script thread, with the instance as `this`; then it is marked destroyed, to be
// removed at the end of the frame.

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/world/instance_id.hpp"

namespace velmora::world {

namespace vm = anvil::vm;

// Fails with `AlreadyDead` for a stale id, an instance already destroyed or one whose destruction
// is under way (its handlers destroying it again). A failing handler ends the destruction with its
// error: the instance stays alive and a Cleanup handler not yet run is skipped. Needs the World
// lent; borrows it only between the handlers.
anvil::Result<void, vm::RuntimeError> destroy_instance(vm::Context& cx, vm::Execution& ex, InstanceId id);

// Calls `callable` on the calling thread with `self` as `this` and no arguments; its results are
// dropped. A failure comes back with the script's backtrace.
anvil::Result<void, vm::RuntimeError> call_with_self(vm::Context& cx, vm::Execution& ex, const vm::Value& callable,
                                                     const vm::Value& self);

}  // namespace velmora::world
