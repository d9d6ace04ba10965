#include "anvil/compiler/analysis/types_and_effects.hpp"

#include <vector>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"

namespace anvil::compiler::analysis {

namespace {

ValueType constant_type(const compiler::Constant& c) {
    switch (c.kind()) {
        case compiler::Constant::Kind::Undefined: return ValueType::Undefined;
        case compiler::Constant::Kind::String: return ValueType::String;
        default: return ValueType::Number;
    }
}

ValueType join(std::optional<ValueType> so_far, ValueType t) {
    if (!so_far || *so_far == t) return t;
    return ValueType::Any;
}

bool is_arithmetic(ir::BinOp op) {
    switch (op) {
        case ir::BinOp::Equal:
        case ir::BinOp::NotEqual:
        case ir::BinOp::And:
        case ir::BinOp::Or:
        case ir::BinOp::Xor:
        case ir::BinOp::NullCoalesce:
            return false;
        default:
            return true;
    }
}

// Sweeps over the reachable blocks in reverse post-order. Only phis read facts that a sweep has not
// computed yet (values arriving over back edges); those come from the previous sweep. The facts
// are kept by instruction slot while sweeping and handed out at the end.
class Sweeper {
public:
    explicit Sweeper(const ir::Function& f) : f_(f) {
        po_ = block_post_order(f);
        const size_t slots = f.instructions.slot_count();
        facts_.resize(slots);
        ids_.resize(slots);
        for (ir::BlockId b : reverse_post_order(po_))
            for (ir::InstId id : f.blocks[b].instructions)
                if (auto* u = f.inst(id).get_if<ir::op::Upsilon>())
                    shadow_values_.get_or_insert_default(u->shadow).push_back(u->value);
    }

    // Returns whether any phi's type differs from the previous sweep's. After the first sweep:
    // whether a phi left out a value not typed yet. When none did, every fact was computed from
    // final facts, so a second sweep would compute the same facts again.
    bool sweep(bool phis_any) {
        const bool first = sweeps_++ == 0;
        missed_ = false;
        bool changed = false;
        for (ir::BlockId b : reverse_post_order(po_)) {
            const ir::Block& block = f_.blocks[b];
            for (ir::InstId id : block.instructions) {
                const ir::Instruction& inst = f_.inst(id);
                InstFacts facts = compute(inst, phis_any);
                if (inst.is<ir::op::Phi>()) {
                    const InstFacts* before = find(id);
                    if (!before || before->ty != facts.ty) changed = true;
                }
                if (facts.ty.has_value() != inst.has_value()) {
                    fatal("types and effects: instruction " + std::to_string(id.index) +
                          (facts.ty ? " has a value type but no value" : " has a value but no value type"));
                }
                facts_[id.index] = facts;
                ids_[id.index] = id;
            }
        }
        return first ? missed_ : changed;
    }

    // The facts of the last sweep, and each branch's may-fail flag from them.
    void finish(TypesAndEffects& out) const {
        // Highest slot first, so the map is sized once.
        for (size_t i = ids_.size(); i-- > 0;)
            if (ids_[i].generation != 0) out.facts.insert(ids_[i], facts_[i]);
        for (ir::BlockId b : reverse_post_order(po_))
            if (auto* br = f_.blocks[b].exit.get_if<ir::exit::Branch>())
                out.branch_may_fail.insert(b, branch_may_fail(out, br->condition));
    }

private:
    const InstFacts* find(ir::InstId id) const {
        return id.index < ids_.size() && ids_[id.index] == id ? &facts_[id.index] : nullptr;
    }

    ValueType ty(ir::InstId id) const {
        const InstFacts* facts = find(id);
        if (!facts) fatal("no such id in `SecondaryMap`");
        if (!facts->ty) fatal("types and effects: instruction " + std::to_string(id.index) + " has no value type");
        return *facts->ty;
    }

    InstFacts compute(const ir::Instruction& inst, bool phis_any) {
        namespace op = ir::op;
        InstFacts r;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, op::Copy>) {
                    r.ty = ty(o.source);
                } else if constexpr (std::is_same_v<T, op::Constant>) {
                    r.ty = constant_type(o.value);
                } else if constexpr (std::is_same_v<T, op::Closure> || std::is_same_v<T, op::CurrentClosure>) {
                    r.ty = ValueType::Closure;
                } else if constexpr (std::is_same_v<T, op::OpenVar> || std::is_same_v<T, op::SetVar> ||
                                     std::is_same_v<T, op::CloseVar>) {
                    r.variable_effect = {VariableEffect::Kind::Write, o.var};
                } else if constexpr (std::is_same_v<T, op::GetVar> || std::is_same_v<T, op::This> ||
                                     std::is_same_v<T, op::Other> || std::is_same_v<T, op::FixedArgument> ||
                                     std::is_same_v<T, op::Argument> || std::is_same_v<T, op::GetReturn>) {
                    r.ty = ValueType::Any;
                } else if constexpr (std::is_same_v<T, op::GetMagic>) {
                    r.ty = ValueType::Any;
                    r.may_fail = true;
                    r.state_effect = StateEffect::Read;
                } else if constexpr (std::is_same_v<T, op::SetMagic>) {
                    r.may_fail = true;
                    r.state_effect = StateEffect::Write;
                } else if constexpr (std::is_same_v<T, op::Globals> || std::is_same_v<T, op::NewObject>) {
                    r.ty = ValueType::Object;
                } else if constexpr (std::is_same_v<T, op::OpenThisScope> || std::is_same_v<T, op::SetThis> ||
                                     std::is_same_v<T, op::CloseThisScope> || std::is_same_v<T, op::CloseCall>) {
                    r.state_effect = StateEffect::Write;
                } else if constexpr (std::is_same_v<T, op::NewArray>) {
                    r.ty = ValueType::Array;
                } else if constexpr (std::is_same_v<T, op::ArgumentCount>) {
                    r.ty = ValueType::Number;
                } else if constexpr (std::is_same_v<T, op::GetField> || std::is_same_v<T, op::GetFieldConst> ||
                                     std::is_same_v<T, op::GetIndex> || std::is_same_v<T, op::GetIndexConst>) {
                    r.ty = ValueType::Any;
                    r.may_fail = true;
                    r.state_effect = StateEffect::Read;
                } else if constexpr (std::is_same_v<T, op::SetField> || std::is_same_v<T, op::SetFieldConst> ||
                                     std::is_same_v<T, op::SetIndex> || std::is_same_v<T, op::SetIndexConst>) {
                    r.may_fail = true;
                    r.state_effect = StateEffect::Write;
                } else if constexpr (std::is_same_v<T, op::Phi>) {
                    r.shadow_effect = {ShadowEffect::Kind::Read, o.shadow};
                    r.ty = phis_any ? ValueType::Any : phi_type(o.shadow);
                } else if constexpr (std::is_same_v<T, op::Upsilon>) {
                    r.shadow_effect = {ShadowEffect::Kind::Write, o.shadow};
                } else if constexpr (std::is_same_v<T, op::Unary>) {
                    r.ty = ValueType::Number;
                    switch (o.op) {
                        case ir::UnOp::Neg:
                        case ir::UnOp::BitNeg:
                        case ir::UnOp::Increment:
                        case ir::UnOp::Decrement:
                            r.may_fail = ty(o.source) != ValueType::Number;
                            break;
                        default:
                            break;
                    }
                } else if constexpr (std::is_same_v<T, op::Binary>) {
                    if (o.op == ir::BinOp::NullCoalesce) {
                        ValueType left = ty(o.left);
                        r.ty = left == ValueType::Undefined ? ty(o.right) : left;
                    } else {
                        r.ty = ValueType::Number;
                        if (is_arithmetic(o.op))
                            r.may_fail = !(ty(o.left) == ValueType::Number && ty(o.right) == ValueType::Number);
                    }
                } else if constexpr (std::is_same_v<T, op::OpenCall>) {
                    r.may_fail = true;
                    r.state_effect = StateEffect::Write;
                    r.variable_effect.kind = VariableEffect::Kind::Any;
                }
            },
            inst.op);
        return r;
    }

    // The join of the types of every value an upsilon of the shadow variable stores. Values not
    // typed yet in the first sweep are left out; the sweeps repeat until the joins settle.
    ValueType phi_type(ir::ShadowVar s) {
        const auto* values = shadow_values_.get(s);
        if (!values || values->empty()) fatal("no entry found for key");
        std::optional<ValueType> t;
        for (ir::InstId v : *values) {
            const InstFacts* facts = find(v);
            if (!facts || !facts->ty) {
                missed_ = true;
                continue;
            }
            t = join(t, *facts->ty);
        }
        return t.value_or(ValueType::Any);
    }

    const ir::Function& f_;
    BlockOrder po_;
    std::vector<InstFacts> facts_;  // by instruction slot
    std::vector<ir::InstId> ids_;   // by slot: the instruction whose facts are there, or none
    util::SecondaryMap<ir::ShadowVar, std::vector<ir::InstId>> shadow_values_;
    int sweeps_ = 0;
    bool missed_ = false;  // in this sweep, a phi left out a value not typed yet
};

}  // namespace

bool branch_may_fail(const TypesAndEffects& te, const ir::BranchCondition& condition) {
    auto ty = [&](ir::InstId id) {
        const InstFacts& facts = te.facts[id];
        if (!facts.ty) fatal("types and effects: instruction " + std::to_string(id.index) + " has no value type");
        return *facts.ty;
    };
    using K = ir::BranchCondition::Kind;
    switch (condition.kind) {
        case K::LessThan:
        case K::LessEqual:
        case K::GreaterThan:
        case K::GreaterEqual:
            return !(ty(condition.left) == ValueType::Number && ty(condition.right) == ValueType::Number);
        default:
            return false;
    }
}

TypesAndEffects types_and_effects(const ir::Function& f) {
    Sweeper sweeper(f);
    // The lattice is shallow (no type, one type, any), so the joins settle in a few sweeps; should
    // they not, a last sweep types every phi as any value, which is always safe.
    constexpr int kMaxSweeps = 8;
    for (int i = 0;; ++i) {
        if (!sweeper.sweep(false)) break;
        if (i + 1 == kMaxSweeps) {
            sweeper.sweep(true);
            break;
        }
    }
    TypesAndEffects out;
    sweeper.finish(out);
    return out;
}

}  // namespace anvil::compiler::analysis
