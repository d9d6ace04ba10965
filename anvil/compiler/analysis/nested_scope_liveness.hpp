#pragma once
// Nested scope liveness: checks the bracketing scopes of a function, one kind at a time: call
// scopes (open_call, get_return, close_call) and this-scopes (open_this_scope, set_this,
// close_this_scope). Each scope is opened exactly once, is open wherever it is used, and nests
// strictly within the other scopes of its kind along the control flow.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "anvil/compiler/analysis/scope_liveness.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

template <class ScopeId>
struct ScopeLiveness {
    std::vector<ScopeId> inner_scopes;  // opened while this one was innermost, in walk order
    LiveRanges live_ranges;
    uint64_t depth = 0;  // scopes of the same kind already open at the open
};

template <class ScopeId>
struct NestedScopeLiveness {
    util::SecondaryMap<ScopeId, ScopeLiveness<ScopeId>> scopes;
    util::SecondaryMap<ir::BlockId, std::unordered_set<ScopeId, util::IdHash>> block_scopes;
    uint64_t max_depth = 0;  // nesting levels the function needs; 0 without scopes
};

template <class ScopeId>
struct ScopeVerificationError {
    enum class Kind : uint8_t {
        BadOpen,
        CloseNotDominated,   // location
        DeadClose,           // location
        IndeterminateState,  // block
        UseNotInRange,       // location
        NotStrictlyNested,   // other: the scope being closed
        UseInInnerScope,     // other: the inner scope; location: the use
    };
    ScopeId scope;
    Kind kind;
    ir::InstLocation location;
    ir::BlockId block;
    ScopeId other;

    // "scope Cs1 is not strictly nested within scope Cs0".
    std::string to_string() const;
};
template <class ScopeId>
std::ostream& operator<<(std::ostream& os, const ScopeVerificationError<ScopeId>& e) {
    return os << e.to_string();
}

using ThisScopeLiveness = NestedScopeLiveness<ir::ThisScope>;
using CallScopeLiveness = NestedScopeLiveness<ir::CallScope>;
using ThisScopeError = ScopeVerificationError<ir::ThisScope>;
using CallScopeError = ScopeVerificationError<ir::CallScope>;

Result<ThisScopeLiveness, ThisScopeError> this_scope_liveness(const ir::Function& f);
Result<CallScopeLiveness, CallScopeError> call_scope_liveness(const ir::Function& f);

// The nesting walk alone: depth-first from the start block with a stack of open scopes that each
// block's opens and closes change on entry and that is restored when the walk leaves the block.
// Sets `depth` and `inner_scopes` in `table`, which must hold a record for every scope met.
template <class ScopeId>
Result<void, ScopeVerificationError<ScopeId>> walk_scopes(const ir::Function& f,
                                                          util::SecondaryMap<ScopeId, ScopeLiveness<ScopeId>>& table,
                                                          std::vector<ScopeId>& stack);

}  // namespace anvil::compiler::analysis
