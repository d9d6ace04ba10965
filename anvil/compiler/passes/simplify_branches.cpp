// Branch simplification: a side-effect-free comparison or test whose only use is one `is_true` or
// `is_false` branch moves into the branch condition, and a `null_coalesce` whose left operand is
// known to be defined becomes a copy of it.

#include <algorithm>
#include <optional>
#include <vector>

#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/compiler/passes/round_analyses.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::compiler::passes {

namespace {

using ir::BinOp;
using ir::UnOp;
using Cond = ir::BranchCondition::Kind;

// The condition that branching on `x` with `is_true` (or `is_false` when `negated`) becomes. An
// ordering comparison has no exact negation (with a NaN operand none of the four holds): it keeps
// its own condition, and the caller exchanges the branch targets instead.
std::optional<Cond> fused(const ir::Instruction& x, bool negated) {
    if (const auto* u = x.get_if<ir::op::Unary>()) {
        switch (u->op) {
            case UnOp::IsDefined: return negated ? Cond::IsUndefined : Cond::IsDefined;
            case UnOp::IsUndefined: return negated ? Cond::IsDefined : Cond::IsUndefined;
            case UnOp::Test: return negated ? Cond::IsFalse : Cond::IsTrue;
            case UnOp::Not: return negated ? Cond::IsTrue : Cond::IsFalse;
            default: return std::nullopt;
        }
    }
    if (const auto* b = x.get_if<ir::op::Binary>()) {
        switch (b->op) {
            case BinOp::Equal: return negated ? Cond::NotEqual : Cond::Equal;
            case BinOp::NotEqual: return negated ? Cond::Equal : Cond::NotEqual;
            case BinOp::LessThan: return Cond::LessThan;
            case BinOp::LessEqual: return Cond::LessEqual;
            case BinOp::GreaterThan: return Cond::GreaterThan;
            case BinOp::GreaterEqual: return Cond::GreaterEqual;
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

void simplify_branches(ir::Function& f) {
    analysis::TypesAndEffects te = analysis::types_and_effects(f);
    const bool hand_on = detail::round_active();

    // By instruction slot: a flag tested by exactly one branch (its block) and read by nothing else.
    struct Candidate {
        enum class State : uint8_t { None, Tested, Out };
        ir::InstId id;
        ir::BlockId block;
        State state = State::None;
    };
    std::vector<Candidate> candidates(f.instructions.slot_count());
    auto slot = [&](ir::InstId id) -> Candidate& {
        Candidate& c = candidates.at(id.index);
        if (c.state != Candidate::State::None && !(c.id == id)) fatal("simplify branches: stale instruction id");
        return c;
    };
    auto exclude = [&](ir::InstId id) {
        Candidate& c = slot(id);
        c.id = id;
        c.state = Candidate::State::Out;
    };
    for (const auto& [b, block] : f.blocks) {
        if (const auto* br = block.exit.get_if<ir::exit::Branch>()) {
            const ir::BranchCondition& c = br->condition;
            if (c.kind == Cond::IsTrue || c.kind == Cond::IsFalse) {
                const analysis::InstFacts* facts = te.facts.get(c.left);
                if (facts && !facts->has_effect()) {
                    Candidate& cand = slot(c.left);
                    if (cand.state == Candidate::State::None) cand = {c.left, b, Candidate::State::Tested};
                    else exclude(c.left);  // tested by a second branch
                }
            } else {
                c.for_each_operand(exclude);
            }
        } else if (block.exit.ends_function()) {
            block.exit.for_each_source(exclude);
        }
    }
    for (const auto& [b, block] : f.blocks) {
        for (ir::InstId id : block.instructions)
            f.inst(id).for_each_source([&](ir::InstId s) {
                Candidate& c = candidates.at(s.index);
                if (c.state == Candidate::State::Tested && c.id == s) c.state = Candidate::State::Out;
            });
    }

    // In slot order, so the result does not depend on the order the blocks were visited.
    std::vector<std::pair<ir::InstId, ir::BlockId>> fusions;
    for (const Candidate& c : candidates)
        if (c.state == Candidate::State::Tested) fusions.emplace_back(c.id, c.block);
    for (const auto& [x, b] : fusions) {
        ir::Block& block = f.blocks[b];
        auto* br = block.exit.get_if<ir::exit::Branch>();
        if (!br || (br->condition.kind != Cond::IsTrue && br->condition.kind != Cond::IsFalse))
            fatal("assertion failed: fused branch tests a flag");
        ir::Instruction& inst = f.inst(x);
        std::optional<Cond> c = fused(inst, br->condition.kind == Cond::IsFalse);
        if (!c) continue;
        if (const auto* u = inst.get_if<ir::op::Unary>()) {
            br->condition = ir::BranchCondition::unary(*c, u->source);
        } else if (const auto* bin = inst.get_if<ir::op::Binary>()) {
            const bool ordering = *c == Cond::LessThan || *c == Cond::LessEqual || *c == Cond::GreaterThan ||
                                  *c == Cond::GreaterEqual;
            if (ordering && br->condition.kind == Cond::IsFalse) std::swap(br->if_true, br->if_false);
            br->condition = ir::BranchCondition::binary(*c, bin->left, bin->right);
        }
        inst = ir::op::NoOp{};
        if (hand_on) {
            // The fused instruction is now a no-op and the branch tests its operands; no other
            // instruction read it, so every other fact stays as it was.
            if (te.facts.get(x)) te.facts.insert(x, analysis::InstFacts{});
            if (bool* fails = te.branch_may_fail.get(b)) *fails = analysis::branch_may_fail(te, br->condition);
        }
    }

    for (auto [id, entry] : f.instructions) {
        const auto* b = entry.instruction.get_if<ir::op::Binary>();
        if (!b || b->op != BinOp::NullCoalesce) continue;
        const analysis::InstFacts* facts = te.facts.get(b->left);
        if (!facts) continue;
        if (!facts->ty) fatal("assertion failed: null_coalesce operand has a value");
        switch (*facts->ty) {
            case analysis::ValueType::Number:
            case analysis::ValueType::String:
            case analysis::ValueType::Object:
            case analysis::ValueType::Array:
            case analysis::ValueType::Closure: {
                // A copy has the facts the coalescing had: its operand's type and no effect.
                const ir::InstId left = b->left;
                entry.instruction = ir::op::Copy{left};
                if (hand_on && te.facts.get(id)) {
                    analysis::InstFacts copy;
                    copy.ty = te.facts[left].ty;
                    te.facts.insert(id, copy);
                }
                break;
            }
            default: break;
        }
    }
    if (hand_on) detail::hand_on_types_and_effects(f, std::move(te));
}

}  // namespace anvil::compiler::passes
