#pragma once
// Heap slots: every variable that survives to code generation lives in a heap slot of its
// function's call: function statics, variables captured from the enclosing function, and own
// variables still standing in the IR (those SSA conversion kept: captured ones). Statics and
// captures come first, in variable order, and are never reused; own variables whose lifetimes
// never overlap share a slot.

#include <cstdint>
#include <string>
#include <vector>

#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::code_gen {

using HeapIdx = uint16_t;

// A heap-variable descriptor in the compiler's form; its position in the list is its `HeapIdx`.
struct HeapVar {
    enum class Kind : uint8_t {
        Owned,    // `index`: own slot number, counted from 0 among the Owned descriptors
        Static,   // `initial`: the static's starting value
        UpValue,  // `index`: the captured variable's HeapIdx in the enclosing function
    };
    Kind kind = Kind::Owned;
    HeapIdx index = 0;
    compiler::Constant initial;
};

struct HeapAllocation {
    std::vector<HeapVar> heap_vars;
    util::SecondaryMap<ir::VarId, HeapIdx> heap_indexes;  // every variable given a slot
};

// More than 65,536 slots would be needed.
struct TooManyHeapVariables {
    std::string to_string() const { return "too many heap variables used"; }
};

// `parent_indexes`: the enclosing function's `heap_indexes` (empty at top level). An `Upper`
// variable whose parent variable has no slot there is a broken invariant.
Result<HeapAllocation, TooManyHeapVariables> heap_alloc(const ir::Function& f,
                                                        const analysis::VariableLiveness& liveness,
                                                        const util::SecondaryMap<ir::VarId, HeapIdx>& parent_indexes);

}  // namespace anvil::compiler::code_gen
