/*
 * Checks how a function uses its variables and, for each Owned variable that passes, records the
 * blocks where it is open. A first walk over the reachable blocks in reverse post-order gathers
 * each variable's open, closes and uses. A second pass, in variable index order, checks each
 * record, has ScopeLivenessComputer derive the open ranges from the open and closes, and requires
 * every use to lie inside them. The first violation found stops the work and is returned instead
 * of any ranges.
 */
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/block_order.hpp"

#include <vector>

namespace anvil::compiler::analysis {

namespace {

// What the reachable instructions do with one variable. `open` holds at most one location, because
// a second open_var is rejected as soon as it is met.
struct VarRecord {
    std::optional<ir::InstLocation> open;
    std::vector<ir::InstLocation> closes;
    std::vector<ir::InstLocation> uses;
};

using Kind = VariableVerificationError::Kind;

// Errors tied to an instruction also carry that instruction's block, so `block` is set for them as
// well.
VariableVerificationError at(ir::VarId v, Kind k, ir::InstLocation loc) { return {v, k, loc, loc.block_id}; }

}  // namespace

std::string VariableVerificationError::to_string() const {
    std::string out = "variable " + ir::to_string(var_id) + " ";
    switch (kind) {
        case Kind::OpenCloseUnOwned:
            out += "is non-owned and has an open or close instruction at " + ir::to_string(location);
            break;
        case Kind::BadOpen:
            out += "is not opened exactly once";
            break;
        case Kind::CloseNotDominated:
            out += "has close at " + ir::to_string(location) + " is not dominated by its open";
            break;
        case Kind::DeadClose:
            out += "has close instruction at " + ir::to_string(location) + " which does not close an open variable";
            break;
        // Only this kind reports a block rather than an instruction location, and `location` is
        // left empty.
        case Kind::IndeterminateState:
            out += "has incoming edges for block " + ir::to_string(block) +
                   " that are not all open or all closed";
            break;
        case Kind::UseNotInRange:
            out += "has a use at " + ir::to_string(location) +
                   " which is not dominated by its open or may occur after a close";
            break;
    }
    return out;
}

std::string VariableVerificationError::debug() const {
    std::string k;
    switch (kind) {
        case Kind::OpenCloseUnOwned: k = "OpenCloseUnOwned(" + ir::debug(location) + ")"; break;
        case Kind::BadOpen: k = "BadOpen"; break;
        case Kind::CloseNotDominated: k = "CloseNotDominated(" + ir::debug(location) + ")"; break;
        case Kind::DeadClose: k = "DeadClose(" + ir::debug(location) + ")"; break;
        case Kind::IndeterminateState: k = "IndeterminateState(" + ir::debug(block) + ")"; break;
        case Kind::UseNotInRange: k = "UseNotInRange(" + ir::debug(location) + ")"; break;
    }
    return "VariableVerificationError { var_id: " + ir::debug(var_id) + ", kind: " + k + " }";
}

std::ostream& operator<<(std::ostream& os, const VariableVerificationError& e) { return os << e.to_string(); }

Result<VariableLiveness, VariableVerificationError> variable_liveness(const ir::Function& f) {
    // `doms_held` keeps the shared dominator data alive for as long as `doms` refers into it.
    const SharedDominators doms_held = shared_block_dominators(f);
    const BlockDominators& doms = *doms_held;

    // Collection over the reachable blocks in reverse post-order.
    util::SecondaryMap<ir::VarId, VarRecord> records;
    const auto& po = doms.post_order();
    // Counting down from the size visits the post-order backwards, and `k-- > 0` stops at zero
    // without the unsigned index wrapping.
    for (size_t k = po.size(); k-- > 0;) {
        ir::BlockId b = po[k];
        const ir::Block& block = f.blocks[b];
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            ir::InstLocation loc{b, i};
            const ir::Instruction& inst = f.inst(block.instructions[i]);
            switch (inst.kind()) {
                case ir::InstKind::OpenVar: {
                    ir::VarId v = inst.get_if<ir::op::OpenVar>()->var;
                    VarRecord& r = records.get_or_insert_default(v);
                    // A second open fails at once with BadOpen and no location. This holds even
                    // for a variable that is not Owned, before the kind check below could report
                    // it otherwise.
                    if (r.open) return unexpected(VariableVerificationError{v, Kind::BadOpen, {}, {}});
                    r.open = loc;
                    break;
                }
                case ir::InstKind::CloseVar:
                    records.get_or_insert_default(inst.get_if<ir::op::CloseVar>()->var).closes.push_back(loc);
                    break;
                case ir::InstKind::GetVar:
                    records.get_or_insert_default(inst.get_if<ir::op::GetVar>()->var).uses.push_back(loc);
                    break;
                // A write counts as a use, so it too must lie where the variable is open.
                case ir::InstKind::SetVar:
                    records.get_or_insert_default(inst.get_if<ir::op::SetVar>()->var).uses.push_back(loc);
                    break;
                // Creating a closure counts as a use, at the closure instruction, of every parent
                // variable the nested function reaches as Upper. Such a variable must therefore be
                // open where the closure is made.
                case ir::InstKind::Closure: {
                    const ir::Function& nested = f.functions[inst.get_if<ir::op::Closure>()->func];
                    for (const auto& [vid, var] : nested.variables)
                        if (var.kind == ir::Variable::Kind::Upper)
                            records.get_or_insert_default(var.parent).uses.push_back(loc);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Checks and ranges, variables in index order.
    VariableLiveness out;
    ScopeLivenessComputer ranges_of(f, doms);
    std::optional<VariableVerificationError> error;
    // for_each cannot be stopped, so once an error is set each later variable returns at once.
    records.for_each([&](ir::VarId v, const VarRecord& r) {
        if (error) return;
        // A non-Owned variable may be read and written but never opened or closed, and it gets no
        // range. Its open is reported before any of its closes.
        if (f.variables[v].kind != ir::Variable::Kind::Owned) {
            if (r.open) error = at(v, Kind::OpenCloseUnOwned, *r.open);
            else if (!r.closes.empty()) error = at(v, Kind::OpenCloseUnOwned, r.closes.front());
            return;
        }
        // An Owned variable that is closed or used but never opened fails here. An Owned variable
        // that no reachable instruction names has no record, and so gets no range.
        if (!r.open) {
            error = VariableVerificationError{v, Kind::BadOpen, {}, {}};
            return;
        }
        auto ranges = ranges_of.compute(*r.open, r.closes);
        if (!ranges.has_value()) {
            const ScopeLivenessError& e = ranges.error();
            switch (e.kind) {
                case ScopeLivenessError::Kind::CloseNotDominated:
                    error = at(v, Kind::CloseNotDominated, e.location);
                    break;
                case ScopeLivenessError::Kind::DeadClose:
                    error = at(v, Kind::DeadClose, e.location);
                    break;
                case ScopeLivenessError::Kind::IndeterminateState:
                    error = VariableVerificationError{v, Kind::IndeterminateState, {}, e.block};
                    break;
            }
            return;
        }
        // Each use must fall in a block the ranges cover, at a position inside that block's range;
        // the first use that does not is reported.
        for (const ir::InstLocation& use : r.uses) {
            auto range = ranges->find(use.block_id);
            if (!range || !range->contains(use.index)) {
                error = at(v, Kind::UseNotInRange, use);
                return;
            }
        }
        // Ranges are stored only for a variable that passed every check.
        out.live_ranges.insert(v, std::move(ranges).value());
    });
    if (error) return unexpected(*error);
    return out;
}

}  // namespace anvil::compiler::analysis
