#pragma once
// SSA conversion: takes the variables that need no storage of their own out of the variable scheme.
// Every `Owned` variable that no nested function captures is converted: each read becomes a copy of
// the instruction whose value reaches it (or a constant undefined when none does), each write and
// each open and close becomes no_op, and where different values meet a phi of a fresh shadow
// variable heads the meeting block, with an upsilon to it at the end of every reachable
// predecessor. Phis are placed at the iterated dominance frontier of the writes (minimal, not
// pruned, form: shadow reduction drops the useless ones). Nested functions are left alone.
//
// The renaming walk goes down the dominator tree keeping a stack of reaching definitions per
// variable; each block's pushes are undone when the walk leaves it, through a log of the pushes
// rather than a record of every stack height, so the walk stays linear in the function's size.

#include "anvil/compiler/lowering/ir.hpp"

namespace anvil::compiler::analysis {

void ssa_conversion(ir::Function& f);

}  // namespace anvil::compiler::analysis
