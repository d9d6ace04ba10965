/*
 * Calls a script callable with the host state lent around the idle thread's call.
 */
#include "velmora/world/script_call.hpp"

#include "anvil/vm/thread/thread.hpp"
#include "kiln/kle/engine.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

anvil::Result<void, vm::ExternError> call(ScriptHost& host, World& world, const vm::Value& callable,
                                          std::optional<vm::Value> self, DrawState* draw_state) {
    return lend_host_state(host, world, draw_state, [&] {
        // The call's Result is what the lending helpers return, so a script failure reaches the
        // caller unchanged.
        return vm::call_on_idle_thread_no_results(host.cx, host.thread, callable, self, {});
    });
}

}  // namespace velmora::world
