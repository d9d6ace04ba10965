#include "anvil/vm/thread/dispatch_loop.inc"

// The counting variant of the plain loop (debug hooks and budgets), apart from the other so that
// each large function is one compile step.

namespace anvil::vm {

template DispatchOutcome dispatch<true>(Context&, Thread&, Frame&, uint32_t&);

}  // namespace anvil::vm
