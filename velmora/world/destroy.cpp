/*
 * Runs an instance's Destroy and then its Cleanup handler with the instance as `this`, and marks
 * it Destroyed only if both succeed. The World is borrowed only around the handlers, never during
 * them, because handlers may borrow it themselves.
 */
#include "velmora/world/destroy.hpp"

#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

anvil::Result<void, vm::RuntimeError> call_with_self(vm::Context& cx, vm::Execution& ex, const vm::Value& callable,
                                                     const vm::Value& self) {
    vm::Thread& thread = ex.thread();
    const size_t this_len = thread.this_stack.size();
    // Tells the collector the thread is about to hold a new value, before `self` is pushed onto
    // its stack.
    cx.arena().write_barrier(&thread);
    thread.this_stack.push_back(self);
    auto r = ex.call(cx, callable, {});
    // Resizing back to the saved length, rather than popping once, restores the stack whether the
    // call failed or left extra entries behind.
    thread.this_stack.resize(this_len);
    return r;
}

namespace {

// Clears the mark of an instance whose handler failed; it may have been removed meanwhile only
// if the frame collected, which cannot happen inside a script call, so a stale id is a no-op.
void clear_mark(vm::Context& cx, InstanceId id) {
    auto world = host::borrow_mut<World>(cx);
    if (Instance* inst = world->find_instance(id)) inst->under_destruction = false;
}

}  // namespace

anvil::Result<void, vm::RuntimeError> destroy_instance(vm::Context& cx, vm::Execution& ex, InstanceId id) {
    // The handler slots are copied so their roots keep the callables alive after the World borrow
    // ends.
    CallableSlot on_destroy, on_cleanup;
    vm::Value self;
    {
        auto world = host::borrow_mut<World>(cx);
        Instance* inst = world->find_instance(id);
        if (!inst || inst->is_destroyed() || inst->under_destruction)
            return anvil::unexpected(vm::RuntimeError(host::AlreadyDead{}));
        on_destroy = inst->events[slot_of(ObjectEvent::Destroy)];
        on_cleanup = inst->events[slot_of(ObjectEvent::Cleanup)];
        self = vm::Value::user_data(inst->user_data.get());
        // Set before any handler runs, so a handler that destroys the same instance again gets
        // AlreadyDead instead of recursing.
        inst->under_destruction = true;
    }
    for (const CallableSlot* handler : {&on_destroy, &on_cleanup}) {
        if (handler->empty()) continue;
        if (auto r = call_with_self(cx, ex, handler->value(), self); !r) {
            // Clears the mark so the surviving instance can be destroyed again later.
            clear_mark(cx, id);
            return r;
        }
    }
    auto world = host::borrow_mut<World>(cx);
    Instance& inst = world->instance(id);
    inst.under_destruction = false;
    inst.state = InstanceState::Destroyed;
    return {};
}

}  // namespace velmora::world
