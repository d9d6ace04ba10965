// Constant folding: instructions and branch conditions whose operands are constants are computed
// at compile time through the virtual machine's own operator functions, so a folded value is
// exactly what the instruction would produce. Anything an operator refuses (wrong kinds, integer
// division by zero, `+` of two strings) is left to run time, where it keeps its error or its heap
// effect.
//
// One sweep over the reachable blocks in reverse post-order: every operand is visited (and folded
// if it can be) before its users, so a chain of constant operations folds completely.

#include <optional>

#include "anvil/compiler/analysis/block_order.hpp"
#include "anvil/compiler/graph/dfs.hpp"
#include "anvil/compiler/passes/passes.hpp"
#include "anvil/vm/operators.hpp"

namespace anvil::compiler::passes {

namespace {

using ir::BinOp;
using ir::InstId;
using ir::UnOp;
using Cond = ir::BranchCondition::Kind;

// Maps each compiler unary operator to the virtual machine's operator of the same meaning, so
// folding runs exactly the code the instruction would run.
vm::UnaryOp vm_op(UnOp op) {
    switch (op) {
        case UnOp::IsDefined: return vm::UnaryOp::IsDefined;
        case UnOp::IsUndefined: return vm::UnaryOp::IsUndefined;
        case UnOp::Test: return vm::UnaryOp::Test;
        case UnOp::Not: return vm::UnaryOp::Not;
        case UnOp::Neg: return vm::UnaryOp::Neg;
        case UnOp::BitNeg: return vm::UnaryOp::BitNeg;
        case UnOp::Increment: return vm::UnaryOp::Increment;
        case UnOp::Decrement: return vm::UnaryOp::Decrement;
    }
    // Reached only when `op` holds a value outside the enumerators, since the switch returns for
    // every one of them.
    return vm::UnaryOp::Test;
}

// The VM operator and whether the operands are exchanged (it has no greater-than forms).
std::pair<vm::BinaryOp, bool> vm_op(BinOp op) {
    // Greater-than forms become the less-than operator with the operands exchanged: `5 > 3` is
    // computed as `3 < 5`, which gives true.
    switch (op) {
        case BinOp::Add: return {vm::BinaryOp::Add, false};
        case BinOp::Sub: return {vm::BinaryOp::Sub, false};
        case BinOp::Mult: return {vm::BinaryOp::Mult, false};
        case BinOp::Div: return {vm::BinaryOp::Div, false};
        case BinOp::Rem: return {vm::BinaryOp::Rem, false};
        case BinOp::IDiv: return {vm::BinaryOp::IntDiv, false};
        case BinOp::Equal: return {vm::BinaryOp::Equal, false};
        case BinOp::NotEqual: return {vm::BinaryOp::NotEqual, false};
        case BinOp::LessThan: return {vm::BinaryOp::IsLess, false};
        case BinOp::LessEqual: return {vm::BinaryOp::IsLessEq, false};
        case BinOp::GreaterThan: return {vm::BinaryOp::IsLess, true};
        case BinOp::GreaterEqual: return {vm::BinaryOp::IsLessEq, true};
        case BinOp::And: return {vm::BinaryOp::And, false};
        case BinOp::Or: return {vm::BinaryOp::Or, false};
        case BinOp::Xor: return {vm::BinaryOp::Xor, false};
        case BinOp::BitAnd: return {vm::BinaryOp::BitAnd, false};
        case BinOp::BitOr: return {vm::BinaryOp::BitOr, false};
        case BinOp::BitXor: return {vm::BinaryOp::BitXor, false};
        case BinOp::BitShiftLeft: return {vm::BinaryOp::BitShl, false};
        case BinOp::BitShiftRight: return {vm::BinaryOp::BitShr, false};
        case BinOp::NullCoalesce: return {vm::BinaryOp::NullCoalesce, false};
    }
    // Reached only for a value outside the enumerators.
    return {vm::BinaryOp::Equal, false};
}

// Runs the VM operator on the constant's value; any status other than `Ok` gives no result, so the
// instruction stays and fails or acts at run time.
std::optional<Constant> fold(UnOp op, const Constant& a) {
    vm::Value out;
    if (vm::unary_op(vm_op(op), a.to_value(), out) != vm::OpStatus::Ok) return std::nullopt;
    return Constant::from_value(out);
}

std::optional<Constant> fold(BinOp op, const Constant& a, const Constant& b) {
    auto [vop, swapped] = vm_op(op);
    vm::Value out;
    vm::Value l = a.to_value(), r = b.to_value();
    // The exchange must happen before the call, because the VM operator only knows the less-than
    // direction.
    if (swapped) std::swap(l, r);
    if (vm::binary_op(vop, l, r, out) != vm::OpStatus::Ok) return std::nullopt;
    return Constant::from_value(out);
}

// The value of a branch condition, when the tables give one.
std::optional<bool> fold(const ir::BranchCondition& c, const Constant& a, const std::optional<Constant>& b) {
    // `IsTrue` folds through `Test` and `IsFalse` through `Not`; the two-operand kinds dereference
    // `b`, so the caller must supply it exactly when the condition has two operands.
    std::optional<Constant> v;
    switch (c.kind) {
        case Cond::IsDefined: v = fold(UnOp::IsDefined, a); break;
        case Cond::IsUndefined: v = fold(UnOp::IsUndefined, a); break;
        case Cond::IsTrue: v = fold(UnOp::Test, a); break;
        case Cond::IsFalse: v = fold(UnOp::Not, a); break;
        case Cond::Equal: v = fold(BinOp::Equal, a, *b); break;
        case Cond::NotEqual: v = fold(BinOp::NotEqual, a, *b); break;
        case Cond::LessThan: v = fold(BinOp::LessThan, a, *b); break;
        case Cond::LessEqual: v = fold(BinOp::LessEqual, a, *b); break;
        case Cond::GreaterThan: v = fold(BinOp::GreaterThan, a, *b); break;
        case Cond::GreaterEqual: v = fold(BinOp::GreaterEqual, a, *b); break;
    }
    // An operator result that is not a boolean gives no decision, and the branch is kept.
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->as_boolean();
}

// An absent or non-integer constant never matches, so these checks are false whenever the operand
// is not known at compile time.
bool is_integer(const std::optional<Constant>& c, int64_t v) { return c && c->is_integer() && c->as_integer() == v; }
bool is_undefined(const std::optional<Constant>& c) { return c && c->is_undefined(); }

// Rewrites the instructions and branch exits of one function in place, keeping every instruction
// id, so users of a folded value need no update.
class Folder {
public:
    explicit Folder(ir::Function& f) : f_(f) {}

    void run() {
        // Reverse post-order over reachable blocks puts each operand before its users: with `a =
        // 2`, `b = 3`, `c = a + b`, `d = c * 4`, `c` becomes constant 5 first, and `d` then folds
        // to 20.
        const analysis::BlockOrder po = analysis::block_post_order(f_);
        for (ir::BlockId b : analysis::reverse_post_order(po)) {
            ir::Block& block = f_.blocks[b];
            for (InstId id : block.instructions) instruction(id);
            exit(block);
        }
    }

private:
    // Only a `Constant` instruction counts; a `Copy` of one counts only once it has itself been
    // rewritten earlier in the sweep.
    std::optional<Constant> constant(InstId id) const {
        if (const auto* c = f_.inst(id).get_if<ir::op::Constant>()) return c->value;
        return std::nullopt;
    }

    // Replaces the instruction under the same id, so every operand that names it now sees the new
    // form.
    void set(InstId id, ir::Instruction replacement) { f_.inst(id) = std::move(replacement); }

    void instruction(InstId id) {
        ir::Instruction& inst = f_.inst(id);
        if (const auto* o = inst.get_if<ir::op::Copy>()) {
            if (auto c = constant(o->source)) set(id, ir::op::Constant{*c});
        } else if (const auto* o = inst.get_if<ir::op::GetField>()) {
            // A constant key that is not a string stays in a register: the VM's constant-key forms
            // hold strings only, and the run-time error of a bad key must stay.
            if (auto c = constant(o->key); c && c->is_string()) set(id, ir::op::GetFieldConst{o->object, *c});
        } else if (const auto* o = inst.get_if<ir::op::SetField>()) {
            // Only a string key moves into the constant form, for the same reason as the read
            // above.
            if (auto c = constant(o->key); c && c->is_string()) set(id, ir::op::SetFieldConst{o->object, *c, o->value});
        } else if (const auto* o = inst.get_if<ir::op::GetIndex>()) {
            // Only single-index accesses have a constant form; accesses with several indexes are
            // left as they are.
            if (o->indexes.size() == 1) {
                if (auto c = constant(o->indexes[0])) set(id, ir::op::GetIndexConst{o->array, *c});
            }
        } else if (const auto* o = inst.get_if<ir::op::SetIndex>()) {
            if (o->indexes.size() == 1) {
                if (auto c = constant(o->indexes[0])) set(id, ir::op::SetIndexConst{o->array, o->value, *c});
            }
        } else if (const auto* o = inst.get_if<ir::op::Unary>()) {
            if (auto c = constant(o->source)) {
                // When the operator refuses the value, the `Unary` is kept.
                if (auto v = fold(o->op, *c)) set(id, ir::op::Constant{*v});
            }
        } else if (const auto* o = inst.get_if<ir::op::Binary>()) {
            binary(id, *o);
        }
    }

    // `o` is a copy because `set` overwrites the instruction that the caller's pointer refers to.
    void binary(InstId id, ir::op::Binary o) {
        std::optional<Constant> a = constant(o.left), b = constant(o.right);
        if (a && b) {
            // When both sides are constant there is nothing else to try: a fold the VM refuses
            // leaves the instruction untouched.
            if (auto v = fold(o.op, *a, *b)) set(id, ir::op::Constant{*v});
            return;
        }
        switch (o.op) {
            case BinOp::Add:
                // Only the right operand is checked, so `x + 1` becomes an increment of `x` while
                // `1 + x` stays a binary addition.
                if (is_integer(b, 1)) set(id, ir::op::Unary{UnOp::Increment, o.left});
                else if (is_integer(b, -1)) set(id, ir::op::Unary{UnOp::Decrement, o.left});
                break;
            case BinOp::Sub:
                // Subtracting `-1` adds one, so `x - -1` becomes an increment of `x`.
                if (is_integer(b, -1)) set(id, ir::op::Unary{UnOp::Increment, o.left});
                else if (is_integer(b, 1)) set(id, ir::op::Unary{UnOp::Decrement, o.left});
                break;
            case BinOp::Equal:
                // A comparison with the undefined constant on either side becomes a one-operand
                // test of the other side.
                if (is_undefined(b)) set(id, ir::op::Unary{UnOp::IsUndefined, o.left});
                else if (is_undefined(a)) set(id, ir::op::Unary{UnOp::IsUndefined, o.right});
                break;
            case BinOp::NotEqual:
                if (is_undefined(b)) set(id, ir::op::Unary{UnOp::IsDefined, o.left});
                else if (is_undefined(a)) set(id, ir::op::Unary{UnOp::IsDefined, o.right});
                break;
            case BinOp::NullCoalesce:
                // Only an undefined left side is settled: the result is then always the right
                // operand.
                if (is_undefined(a)) set(id, ir::op::Copy{o.right});
                break;
            default: break;
        }
    }

    // A branch whose condition operands are all constant becomes a jump to the chosen target; the
    // target not taken loses this edge.
    void exit(ir::Block& block) {
        const auto* br = block.exit.get_if<ir::exit::Branch>();
        if (!br) return;
        std::optional<Constant> a = constant(br->condition.left);
        if (!a) return;
        std::optional<Constant> b;
        // A one-operand condition needs only `left`; a two-operand one with a non-constant side is
        // kept.
        if (br->condition.operand_count() == 2) {
            b = constant(br->condition.right);
            if (!b) return;
        }
        // Example: a `LessThan` condition on constants 1 and 2 yields true, so the exit becomes a
        // jump to `if_true`.
        if (auto v = fold(br->condition, *a, b)) block.exit = ir::exit::Jump{*v ? br->if_true : br->if_false};
    }

    ir::Function& f_;
};

}  // namespace

// Each call builds a fresh folder and makes one sweep over the function.
void constant_folding(ir::Function& f) { Folder(f).run(); }

}  // namespace anvil::compiler::passes
