#pragma once
// A slot that may hold one script callable, a closure or a native callback, for the host to call
// later: the event handlers of objects and instances and the host's callback slots. The callable
// is kept alive through the heap's dynamic root set; copying a slot shares the root, so the
// callable lives while any copy holds it.

#include <array>
#include <cstdint>

#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/world/object_event.hpp"

namespace velmora::world {

namespace vm = anvil::vm;

class CallableSlot {
public:
    enum class Kind : uint8_t { Closure = 0, Callback = 1, Empty = 2 };

    CallableSlot() = default;
    // A slot holding `callable` when it is a closure or a callback; an empty slot otherwise.
    static CallableSlot holding(vm::Context& cx, const vm::Value& callable);

    Kind kind() const { return kind_; }
    bool empty() const { return kind_ == Kind::Empty; }
    // The callable as a script value; undefined for an empty slot.
    vm::Value value() const {
        switch (kind_) {
        case Kind::Closure: return vm::Value::closure(static_cast<vm::Closure*>(cell_));
        case Kind::Callback: return vm::Value::callback(static_cast<vm::Callback*>(cell_));
        case Kind::Empty: break;
        }
        return vm::Value();
    }
    // Empties the slot, releasing its share of the root.
    void clear() { *this = CallableSlot(); }

private:
    Kind kind_ = Kind::Empty;
    // Valid while `root_` is held: the collector never moves cells and never frees a rooted one.
    anvil::gc::Cell* cell_ = nullptr;
    anvil::gc::DynamicRoot<anvil::gc::Cell> root_;
};

// One handler slot per object event, indexed by the event's value.
using EventSlots = std::array<CallableSlot, kObjectEventCount>;

}  // namespace velmora::world
