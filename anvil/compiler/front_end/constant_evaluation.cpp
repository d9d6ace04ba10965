/*
 * Folds an expression tree to a value by recursing on its nodes. Each parser operator is turned
 * into the virtual machine's operator and applied to operands that are already folded. A failure
 * anywhere, from an unsupported node or from an operator that refuses its operands, makes the
 * whole result empty. The final value becomes a Constant only if it has a constant form.
 */
#include "anvil/compiler/front_end/constant_evaluation.hpp"

#include "anvil/vm/operators.hpp"

namespace anvil::compiler {

namespace {

std::optional<vm::Value> evaluate(const ast::Expression& e);

std::optional<vm::Value> unary(ast::UnaryOp op, const vm::Value& operand) {
    // Every operator other than Not and Negate is taken as bitwise negation.
    vm::UnaryOp vm_op = op == ast::UnaryOp::Not      ? vm::UnaryOp::Not
                        : op == ast::UnaryOp::Negate ? vm::UnaryOp::Neg
                                                     : vm::UnaryOp::BitNeg;
    vm::Value out;
    if (vm::unary_op(vm_op, operand, out) != vm::OpStatus::Ok) return std::nullopt;
    return out;
}

std::optional<vm::Value> binary(ast::BinaryOp op, const vm::Value& left, const vm::Value& right) {
    using A = ast::BinaryOp;
    using V = vm::BinaryOp;
    // There are no greater-than operators: `a > b` is `b < a`.
    bool swap = op == A::GreaterThan || op == A::GreaterEqual;
    V vm_op;
    // Rem and Mod share one operator. GreaterThan and GreaterEqual reuse the less-than operators
    // with their operands swapped, so `3 > 2` runs IsLess(2, 3).
    switch (op) {
    case A::Add: vm_op = V::Add; break;
    case A::Sub: vm_op = V::Sub; break;
    case A::Mult: vm_op = V::Mult; break;
    case A::Div: vm_op = V::Div; break;
    case A::Rem:
    case A::Mod: vm_op = V::Rem; break;
    case A::IDiv: vm_op = V::IntDiv; break;
    case A::Equal: vm_op = V::Equal; break;
    case A::NotEqual: vm_op = V::NotEqual; break;
    case A::LessThan:
    case A::GreaterThan: vm_op = V::IsLess; break;
    case A::LessEqual:
    case A::GreaterEqual: vm_op = V::IsLessEq; break;
    case A::And: vm_op = V::And; break;
    case A::Or: vm_op = V::Or; break;
    case A::Xor: vm_op = V::Xor; break;
    case A::BitAnd: vm_op = V::BitAnd; break;
    case A::BitOr: vm_op = V::BitOr; break;
    case A::BitXor: vm_op = V::BitXor; break;
    case A::BitShiftLeft: vm_op = V::BitShl; break;
    case A::BitShiftRight: vm_op = V::BitShr; break;
    case A::NullCoalesce: vm_op = V::NullCoalesce; break;
    // Parser operators without a virtual machine counterpart are not folded.
    default: return std::nullopt;
    }
    vm::Value out;
    vm::OpStatus status = swap ? vm::binary_op(vm_op, right, left, out) : vm::binary_op(vm_op, left, right, out);
    if (status != vm::OpStatus::Ok) return std::nullopt;
    return out;
}

// Recursion follows the tree, whose height the parser bounds; operator chains are walked in a loop.
std::optional<vm::Value> evaluate(const ast::Expression& e) {
    if (auto* c = e.as<ast::expr::Constant>()) return c->value.to_value();
    if (auto* g = e.as<ast::expr::Group>()) return evaluate(*g->inner);
    if (auto* u = e.as<ast::expr::Unary>()) {
        auto operand = evaluate(*u->target);
        if (!operand) return std::nullopt;
        return unary(u->op, *operand);
    }
    if (auto* b = e.as<ast::expr::Binary>()) {
        // Both operands are evaluated first, the logical operators' too; a chain from its first
        // operand on, in a loop.
        const std::vector<const ast::expr::Binary*> chain = ast::binary_chain(*b);
        // The chain's last entry is its innermost link, so its left operand is the first operand.
        // For `1 - 2 - 3` the value starts at 1, becomes -1 and then -4. A failed step leaves the
        // value empty and ends the loop.
        auto value = evaluate(*chain.back()->left);
        for (auto link = chain.rbegin(); value && link != chain.rend(); ++link) {
            auto right = evaluate(*(*link)->right);
            if (!right) return std::nullopt;
            value = binary((*link)->op, *value, *right);
        }
        return value;
    }
    if (auto* t = e.as<ast::expr::Ternary>()) {
        auto condition = evaluate(*t->condition);
        if (!condition) return std::nullopt;
        // Only the chosen branch is evaluated, so the other branch may hold names or calls.
        return evaluate(vm::truthy(*condition) ? *t->if_true : *t->if_false);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Constant> evaluate_constant_expression(const ast::Expression& expression) {
    auto value = evaluate(expression);
    if (!value) return std::nullopt;
    // A value with no constant form also gives nothing.
    return Constant::from_value(*value);
}

}  // namespace anvil::compiler
