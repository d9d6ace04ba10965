#pragma once
// Type tests and conversions, struct and global reflection, indirect calls, `array_concat` and
// `debug_get_callstack`: the types-and-structs module.

#include "anvil/vm/magic.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

// Registers `pointer_null` and the module's builtins, in table order.
void types_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
