/*
 * Instantiates the non-counting dispatch loop from the shared loop source and defines the support
 * routines that the loops call out to. `make_closure` builds the list of heap variables for a new
 * closure, and `error_outcome` wraps a failure for the run loop.
 */
#include "anvil/vm/thread/dispatch.hpp"

#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/dispatch_support.hpp"

#include "anvil/vm/thread/dispatch_loop.inc"

namespace anvil::vm {

namespace dispatch_support {

// The `closure` instruction: binds sub-prototype `proto_index` to the running call's variables.
Closure* make_closure(Context& cx, const Closure* running, HeapSlot* slots, uint16_t proto_index,
                      const Value& this_value) {
    Prototype* sub = running->prototype()->prototypes()[proto_index];
    // These are the running closure's own heap variables, which `UpValue` descriptors index.
    const std::vector<HeapVar>& outer = running->heap_vars()->vars;
    std::vector<HeapVar> vars;
    vars.reserve(sub->heap_vars().size());
    for (const HeapVarDescriptor& d : sub->heap_vars()) {
        switch (d.kind) {
            // An owned variable gets no cell yet; only its slot index within the new closure's
            // future frame is recorded, and `heap_get` resolves it through that frame's
            // `heap_base`.
            case HeapVarKind::Owned: vars.push_back({nullptr, d.index}); break;
            case HeapVarKind::Static: vars.push_back({sub->static_vars().at(d.index), 0}); break;
            case HeapVarKind::UpValue: {
                const HeapVar& up = outer.at(d.index);
                // If the outer variable is already in a cell, the new closure shares that cell.
                if (up.cell) {
                    vars.push_back({up.cell, 0});
                    break;
                }
                // Otherwise the variable is one of the running frame's own slots, and `slots` is
                // that frame's slot base.
                HeapSlot& slot = slots[up.owned];
                if (!slot.cell) {
                    // First capture: the variable moves into a cell the slot now refers to.
                    slot.cell = HeapCell::create(cx, slot.value);
                    // The slot now holds only the cell, and `heap_get` and `heap_set` go through
                    // the cell whenever it is set. From then on, the running frame and the new
                    // closure see the same variable.
                    slot.value = Value();
                }
                vars.push_back({slot.cell, 0});
                break;
            }
        }
    }
    HeapVarList* list = cx.arena().make<HeapVarList>(std::move(vars));
    return Closure::from_parts(cx, sub, list, this_value);
}

// Packs the error into an outcome of kind `Error`; the other fields keep their defaults.
DispatchOutcome error_outcome(VmError e) {
    DispatchOutcome o(DispatchOutcome::Kind::Error);
    o.error.emplace(std::move(e));
    return o;
}

}  // namespace dispatch_support

// Only the non-counting loop is instantiated here; `dispatch<true>` is instantiated in the
// counting source.
template DispatchOutcome dispatch<false>(Context&, Thread&, Frame&, uint32_t&);

}  // namespace anvil::vm
