#pragma once
// Building a closure frame: inline, for the run loop and the dispatch loop's own calls.

#include "anvil/vm/closure.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::vm {

inline Frame Frame::for_closure(Closure* closure, size_t register_base, size_t stack_bottom, size_t boundary_bottom,
                                size_t this_bottom, size_t heap_base) {
    Frame f;
    f.closure = closure;
    f.register_base = uint32_t(register_base);
    f.stack_bottom = uint32_t(stack_bottom);
    f.boundary_bottom = uint32_t(boundary_bottom);
    f.this_bottom = uint32_t(this_bottom);
    f.heap_base = uint32_t(heap_base);
    const Prototype* proto = closure->prototype();
    f.code = proto->bytecode().bytes().data();
    f.constants = proto->constants().data();
    f.heap_vars = closure->heap_vars()->vars.data();
    f.magic = proto->magic();
    return f;
}

}  // namespace anvil::vm
