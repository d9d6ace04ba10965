#pragma once
// The math module: the constants NaN, infinity and pi, rounding, trigonometry (radians), angles
// and directions (degrees, y pointing down), interpolation and the variadic min / max; the random
// builtins are registered here too, in the module's one table order.

#include "anvil/vm/magic.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

void math_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
