#pragma once
// Building a closure frame: inline, for the run loop and the dispatch loop's own calls.

#include "anvil/vm/closure.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::vm {

inline Frame Frame::for_closure(Closure* closure, size_t register_base, size_t stack_bottom, size_t boundary_bottom) {
    Frame f;
    f.closure = closure;
    f.pc = closure->prototype()->decoded().steps();
    f.register_base = uint32_t(register_base);
    f.stack_bottom = uint32_t(stack_bottom);
    f.boundary_bottom = uint32_t(boundary_bottom);
    return f;
}

}  // namespace anvil::vm
