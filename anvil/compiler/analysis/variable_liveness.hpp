#pragma once
// Variable liveness: for every `Owned` variable of a function, the blocks and positions in which it
// is open, from its open_var along the control flow to its close_vars or the function's exits; and
// the check of the variable discipline, reporting the first violation.

#include <cstdint>
#include <string>

#include "anvil/compiler/analysis/scope_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

struct VariableLiveness {
    // For every `Owned` variable any reachable instruction names: the blocks where it is open.
    // (The variables open in each block are not tabled: for the function-wide variables of a
    // function without block scoping that table alone would be variables times blocks. Heap slot
    // assignment finds them through the ranges, which variables opened alike share.)
    util::SecondaryMap<ir::VarId, LiveRanges> live_ranges;
};

struct VariableVerificationError {
    enum class Kind : uint8_t {
        OpenCloseUnOwned,    // location
        BadOpen,             // no payload
        CloseNotDominated,   // location
        DeadClose,           // location
        IndeterminateState,  // block
        UseNotInRange,       // location
    };
    ir::VarId var_id;
    Kind kind;
    ir::InstLocation location;
    ir::BlockId block;

    // "variable V3 has close at B2:4 is not dominated by its open".
    std::string to_string() const;
    // "VariableVerificationError { var_id: VarId(..), kind: DeadClose(InstLocation { .. }) }".
    std::string debug() const;
};
std::ostream& operator<<(std::ostream& os, const VariableVerificationError& e);

Result<VariableLiveness, VariableVerificationError> variable_liveness(const ir::Function& f);

}  // namespace anvil::compiler::analysis
