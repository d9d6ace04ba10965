/*
 * Verifies one kind of bracketing scope in a function and computes where each scope is open.
 * Opens, uses and closes are first collected from the reachable blocks. Each scope's open and
 * closes then go to one shared ScopeLivenessComputer for its per-block ranges, and every use is
 * checked against them. A depth-first walk with a stack of open scopes then gives each scope its
 * depth and inner scopes, and a last pass rejects any use that falls inside one of its inner
 * scopes; the first error found stops the analysis.
 */
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/block_order.hpp"

#include <optional>

#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {

enum class Role : uint8_t { Open, Use, Close };

template <class ScopeId>
struct Scoped {
    Role role;
    ScopeId scope;
};

// Maps an instruction to its role and scope for one scope kind, or nullopt for an instruction of
// no scope of that kind; only the two specializations below are defined.
template <class ScopeId>
std::optional<Scoped<ScopeId>> classify(const ir::Instruction& inst);

template <>
std::optional<Scoped<ir::ThisScope>> classify(const ir::Instruction& inst) {
    if (auto* o = inst.get_if<ir::op::OpenThisScope>()) return Scoped<ir::ThisScope>{Role::Open, o->scope};
    if (auto* s = inst.get_if<ir::op::SetThis>()) return Scoped<ir::ThisScope>{Role::Use, s->scope};
    if (auto* c = inst.get_if<ir::op::CloseThisScope>()) return Scoped<ir::ThisScope>{Role::Close, c->scope};
    return std::nullopt;
}

template <>
std::optional<Scoped<ir::CallScope>> classify(const ir::Instruction& inst) {
    if (auto* o = inst.get_if<ir::op::OpenCall>()) return Scoped<ir::CallScope>{Role::Open, o->scope};
    if (auto* g = inst.get_if<ir::op::GetReturn>()) return Scoped<ir::CallScope>{Role::Use, g->scope};
    if (auto* c = inst.get_if<ir::op::CloseCall>()) return Scoped<ir::CallScope>{Role::Close, c->scope};
    return std::nullopt;
}

// Where one scope's instructions sit, over reachable blocks only; instructions in unreachable
// blocks are never recorded.
struct ScopeRecord {
    std::optional<ir::InstLocation> open;
    std::vector<ir::InstLocation> closes;
    std::vector<ir::InstLocation> uses;
};

template <class ScopeId>
Result<NestedScopeLiveness<ScopeId>, ScopeVerificationError<ScopeId>> nested_scope_liveness(const ir::Function& f) {
    using Error = ScopeVerificationError<ScopeId>;
    using Kind = typename Error::Kind;
    const SharedDominators doms_held = shared_block_dominators(f);
    const BlockDominators& doms = *doms_held;

    // Collection over the reachable blocks in reverse post-order.
    util::SecondaryMap<ScopeId, ScopeRecord> records;
    const auto& po = doms.post_order();
    // Reverse post-order fixes the order of the uses and closes lists, and with it which use or
    // close is reported first when several are wrong.
    for (size_t k = po.size(); k-- > 0;) {
        ir::BlockId b = po[k];
        const ir::Block& block = f.blocks[b];
        for (size_t i = 0; i < block.instructions.size(); ++i) {
            auto s = classify<ScopeId>(f.inst(block.instructions[i]));
            if (!s) continue;
            ScopeRecord& r = records.get_or_insert_default(s->scope);
            ir::InstLocation loc{b, i};
            switch (s->role) {
                case Role::Open:
                    // A second open found for a scope is reported at once, before any range is
                    // computed.
                    if (r.open) return unexpected(Error{s->scope, Kind::BadOpen, {}, {}, {}});
                    r.open = loc;
                    break;
                case Role::Use: r.uses.push_back(loc); break;
                case Role::Close: r.closes.push_back(loc); break;
            }
        }
    }

    // Ranges, scopes in index order.
    NestedScopeLiveness<ScopeId> out;
    // One computer for all scopes, so scopes whose open and close blocks coincide reuse the same
    // walk.
    ScopeLivenessComputer ranges_of(f, doms);
    std::optional<Error> error;
    records.for_each([&](ScopeId s, const ScopeRecord& r) {
        if (error) return;
        // A scope that is used or closed in reachable blocks but opened in none.
        if (!r.open) {
            error = Error{s, Kind::BadOpen, {}, {}, {}};
            return;
        }
        auto ranges = ranges_of.compute(*r.open, r.closes);
        if (!ranges.has_value()) {
            const ScopeLivenessError& e = ranges.error();
            // Only CloseNotDominated and DeadClose carry an instruction location;
            // IndeterminateState is reported by block alone.
            switch (e.kind) {
                case ScopeLivenessError::Kind::CloseNotDominated:
                    error = Error{s, Kind::CloseNotDominated, e.location, e.location.block_id, {}};
                    break;
                case ScopeLivenessError::Kind::DeadClose:
                    error = Error{s, Kind::DeadClose, e.location, e.location.block_id, {}};
                    break;
                case ScopeLivenessError::Kind::IndeterminateState:
                    error = Error{s, Kind::IndeterminateState, {}, e.block, {}};
                    break;
            }
            return;
        }
        for (const ir::InstLocation& use : r.uses) {
            auto range = ranges->find(use.block_id);
            // A use must lie in a block the range covers and be contained in that block's bounds.
            if (!range || !range->contains(use.index)) {
                error = Error{s, Kind::UseNotInRange, use, use.block_id, {}};
                return;
            }
        }
        // block_scopes lists, for each block, every scope live anywhere in it.
        ranges->for_each([&](ir::BlockId b, const ScopeBlockLiveness&) { out.block_scopes.get_or_insert_default(b).insert(s); });
        ScopeLiveness<ScopeId> rec;
        rec.live_ranges = std::move(ranges).value();
        out.scopes.insert(s, std::move(rec));
    });
    if (error) return unexpected(*error);

    // Nesting.
    std::vector<ScopeId> stack;
    // Runs only after every scope has a record in out.scopes, which walk_scopes indexes for each
    // open and each enclosing scope.
    auto walked = walk_scopes<ScopeId>(f, out.scopes, stack);
    if (!walked.has_value()) return unexpected(walked.error());

    out.scopes.for_each([&](ScopeId, const ScopeLiveness<ScopeId>& rec) {
        // depth counts the scopes already open, so one more level is needed; a lone scope has
        // depth 0 and gives max_depth 1.
        out.max_depth = std::max(out.max_depth, rec.depth + 1);
    });

    // A scope's uses must not fall inside a scope opened within it.
    records.for_each([&](ScopeId s, const ScopeRecord& r) {
        if (error) return;
        for (const ir::InstLocation& use : r.uses) {
            for (ScopeId inner : out.scopes[s].inner_scopes) {
                auto range = out.scopes[inner].live_ranges.find(use.block_id);
                if (!range) continue;
                // An absent start means the inner scope is live on entry, so nothing counts as
                // before it; with an inner range of 3 to 7 in the block, uses at 2 or 8 pass and
                // one at 5 fails.
                bool before = range->start && use.index < *range->start;
                bool after = range->end && use.index > *range->end;
                if (!before && !after) {
                    error = Error{s, Kind::UseInInnerScope, use, use.block_id, inner};
                    return;
                }
            }
        }
    });
    if (error) return unexpected(*error);
    return out;
}

}  // namespace

template <class ScopeId>
std::string ScopeVerificationError<ScopeId>::to_string() const {
    // The message leads with the scope's name, then appends the wording for its kind with the
    // location, block or other scope that kind carries.
    std::string out = "scope " + ir::to_string(scope) + " ";
    switch (kind) {
        case Kind::BadOpen:
            out += "is not opened exactly once";
            break;
        case Kind::CloseNotDominated:
            out += "has close at " + ir::to_string(location) + " is not dominated by its open";
            break;
        case Kind::DeadClose:
            out += "has close instruction at " + ir::to_string(location) + " does not close an open variable";
            break;
        case Kind::IndeterminateState:
            out += "has incoming edges for block " + ir::to_string(block) + " that are not all open or all closed";
            break;
        case Kind::UseNotInRange:
            out += "has use at " + ir::to_string(location) +
                   " is not dominated by its open or may occur after a close";
            break;
        case Kind::NotStrictlyNested:
            out += "is not strictly nested within scope " + ir::to_string(other);
            break;
        case Kind::UseInInnerScope:
            out += "use is within an inner scope " + ir::to_string(other) + " at location " + ir::to_string(location);
            break;
    }
    return out;
}

template <class ScopeId>
Result<void, ScopeVerificationError<ScopeId>> walk_scopes(const ir::Function& f,
                                                          util::SecondaryMap<ScopeId, ScopeLiveness<ScopeId>>& table,
                                                          std::vector<ScopeId>& stack) {
    using Error = ScopeVerificationError<ScopeId>;
    // Each block is visited once, so its opens and closes are applied to the stack left by the
    // tree path that first reached it.
    return graph::try_dfs_walk(
        f.start_block,
        [&](ir::BlockId b) -> Result<ir::Successors, Error> {
            const ir::Block& block = f.blocks[b];
            for (ir::InstId id : block.instructions) {
                auto s = classify<ScopeId>(f.inst(id));
                if (!s) continue;
                if (s->role == Role::Open) {
                    ScopeLiveness<ScopeId>& rec = table[s->scope];
                    // depth is the number of scopes open at the open, and the scope on top, if
                    // any, gains this one as an inner scope.
                    rec.depth = stack.size();
                    if (!stack.empty()) table[stack.back()].inner_scopes.push_back(s->scope);
                    stack.push_back(s->scope);
                } else if (s->role == Role::Close) {
                    if (stack.empty()) fatal("assertion failed: a scope closes with no scope open");
                    ScopeId top = stack.back();
                    stack.pop_back();
                    // The scope on top must be the one closed; the error names the top scope and,
                    // as other, the scope being closed.
                    if (!(top == s->scope))
                        return unexpected(Error{top, Error::Kind::NotStrictlyNested, {}, {}, s->scope});
                }
            }
            return block.exit.successors();
        },
        [&](ir::BlockId b) {
            // On leaving the block its effect is undone in reverse: an open is popped again and a
            // close pushes its scope back, so blocks visited next see the stack the parent left.
            const auto& list = f.blocks[b].instructions;
            for (size_t i = list.size(); i-- > 0;) {
                auto s = classify<ScopeId>(f.inst(list[i]));
                if (!s) continue;
                if (s->role == Role::Open) {
                    if (stack.empty() || !(stack.back() == s->scope))
                        fatal("assertion failed: scope_stack.pop() == Some(scope)");
                    stack.pop_back();
                } else if (s->role == Role::Close) {
                    stack.push_back(s->scope);
                }
            }
        });
}

// Explicit instantiations for the two scope kinds, since to_string and walk_scopes are defined
// only in this file.
template struct ScopeVerificationError<ir::ThisScope>;
template struct ScopeVerificationError<ir::CallScope>;
template Result<void, ThisScopeError> walk_scopes(const ir::Function&,
                                                  util::SecondaryMap<ir::ThisScope, ScopeLiveness<ir::ThisScope>>&,
                                                  std::vector<ir::ThisScope>&);
template Result<void, CallScopeError> walk_scopes(const ir::Function&,
                                                  util::SecondaryMap<ir::CallScope, ScopeLiveness<ir::CallScope>>&,
                                                  std::vector<ir::CallScope>&);

// Entry points that fix the scope kind.
Result<ThisScopeLiveness, ThisScopeError> this_scope_liveness(const ir::Function& f) {
    return nested_scope_liveness<ir::ThisScope>(f);
}
Result<CallScopeLiveness, CallScopeError> call_scope_liveness(const ir::Function& f) {
    return nested_scope_liveness<ir::CallScope>(f);
}

}  // namespace anvil::compiler::analysis
