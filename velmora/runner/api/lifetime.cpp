/*
 * Implements the `lifetime` builtins. `game_end` sets the engine's quit flag. `frame_finish` and
 * `exception_state` each pass a member pointer to one shared `store` helper, which wraps the
 * script value in a `CallableSlot` and writes it into that member of the world's `CallbackState`,
 * replacing what was held. `lifetime_builtins` exposes all three as a table for registration.
 */
#include "velmora/runner/api/lifetime.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "kiln/kle/engine.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::lifetime {

namespace {

// The callable argument of the slot-filling builtins; anything else stores nothing.
anvil::Result<void, vm::TypeError> store(vm::Context& cx, const vm::Value& f,
                                         world::CallableSlot world::CallbackState::*slot) {
    // A value that is neither a closure nor a callback returns before anything is borrowed, so the
    // held slot stays as it was.
    if (!f.is_closure() && !f.is_callback()) return anvil::unexpected(anvil::stdlib::type_error("callback or closure", f));
    world::CallableSlot held = world::CallableSlot::holding(cx, f);
    borrow_mut<world::CallbackState>(cx).get().*slot = std::move(held);
    return {};
}

}  // namespace

void game_end(vm::Context& cx) { borrow_mut<kiln::kle::Engine>(cx)->quit = true; }

anvil::Result<void, vm::TypeError> frame_finish(vm::Context& cx, vm::Value f) {
    return store(cx, f, &world::CallbackState::frame_finish);
}

anvil::Result<void, vm::TypeError> exception_state(vm::Context& cx, vm::Value f) {
    return store(cx, f, &world::CallbackState::exception_state);
}

namespace {

const BuiltinRow kLifetimeBuiltins[] = {
    VELMORA_API_BUILTIN(lifetime, game_end),
    VELMORA_API_BUILTIN(lifetime, exception_state),
    VELMORA_API_BUILTIN(lifetime, frame_finish),
};

}  // namespace

std::span<const BuiltinRow> lifetime_builtins() { return kLifetimeBuiltins; }

}  // namespace velmora::runner::api::lifetime
