/*
 * Builds a slot from a script value, recording whether it is a closure or a callback and rooting
 * its cell.
 */
#include "velmora/world/callable_slot.hpp"

namespace velmora::world {

CallableSlot CallableSlot::holding(vm::Context& cx, const vm::Value& callable) {
    CallableSlot slot;
    if (callable.is_closure()) {
        slot.kind_ = Kind::Closure;
    } else if (callable.is_callback()) {
        slot.kind_ = Kind::Callback;
    } else {
        // Any other value gives an empty slot that takes no root.
        return slot;
    }
    slot.cell_ = callable.cell();
    slot.root_ = cx.roots().stash(slot.cell_);
    return slot;
}

}  // namespace velmora::world
