/*
 * Gives the operators their printed names, runs an operator chosen at run time by switching to the
 * template instantiation for it, and turns statuses into runtime errors. `binary_op` answers
 * `BadOperands` for two strings under `add`; `apply_binary` catches that case and joins them
 * through `join_strings`, which interns the result and checks the string length and the heap.
 */
#include "anvil/vm/operators.hpp"

#include <cstring>
#include <string>

#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

std::string_view op_name(UnaryOp op) {
    switch (op) {
        case UnaryOp::IsDefined: return "is_defined";
        case UnaryOp::IsUndefined: return "is_undefined";
        case UnaryOp::Test: return "test";
        case UnaryOp::Not: return "not";
        case UnaryOp::Neg: return "neg";
        case UnaryOp::BitNeg: return "bit_neg";
        case UnaryOp::Increment: return "inc";
        case UnaryOp::Decrement: return "dec";
    }
    // Reached only for a byte that names no enumerator; the switch covers each one.
    return "?";
}

std::string_view op_name(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add: return "add";
        case BinaryOp::Sub: return "sub";
        case BinaryOp::Mult: return "mult";
        case BinaryOp::Div: return "div";
        case BinaryOp::Rem: return "rem";
        case BinaryOp::IntDiv: return "int_div";
        case BinaryOp::Equal: return "equal";
        case BinaryOp::NotEqual: return "not_equal";
        case BinaryOp::IsLess: return "is_less";
        case BinaryOp::IsLessEq: return "is_less_eq";
        case BinaryOp::And: return "and";
        case BinaryOp::Or: return "or";
        case BinaryOp::Xor: return "xor";
        case BinaryOp::BitAnd: return "bit_and";
        case BinaryOp::BitOr: return "bit_or";
        case BinaryOp::BitXor: return "bit_xor";
        case BinaryOp::BitShl: return "bit_shl";
        case BinaryOp::BitShr: return "bit_shr";
        case BinaryOp::NullCoalesce: return "null_coalesce";
    }
    return "?";
}

// The macro emits one case per operator, each calling the template with the operator fixed at
// compile time, so every case runs the inlined form the dispatch loop uses.
OpStatus unary_op(UnaryOp op, const Value& arg, Value& out) {
    switch (op) {
#define ANVIL_UNARY_CASE(Name) \
    case UnaryOp::Name: return unary<UnaryOp::Name>(arg, out);
        ANVIL_UNARY_CASE(IsDefined)
        ANVIL_UNARY_CASE(IsUndefined)
        ANVIL_UNARY_CASE(Test)
        ANVIL_UNARY_CASE(Not)
        ANVIL_UNARY_CASE(Neg)
        ANVIL_UNARY_CASE(BitNeg)
        ANVIL_UNARY_CASE(Increment)
        ANVIL_UNARY_CASE(Decrement)
#undef ANVIL_UNARY_CASE
    }
    // A value outside the enumerators is treated as taking no operands.
    return OpStatus::BadOperands;
}

OpStatus binary_op(BinaryOp op, const Value& l, const Value& r, Value& out) {
    switch (op) {
#define ANVIL_BINARY_CASE(Name) \
    case BinaryOp::Name: return binary<BinaryOp::Name>(l, r, out);
        ANVIL_BINARY_CASE(Add)
        ANVIL_BINARY_CASE(Sub)
        ANVIL_BINARY_CASE(Mult)
        ANVIL_BINARY_CASE(Div)
        ANVIL_BINARY_CASE(Rem)
        ANVIL_BINARY_CASE(IntDiv)
        ANVIL_BINARY_CASE(Equal)
        ANVIL_BINARY_CASE(NotEqual)
        ANVIL_BINARY_CASE(IsLess)
        ANVIL_BINARY_CASE(IsLessEq)
        ANVIL_BINARY_CASE(And)
        ANVIL_BINARY_CASE(Or)
        ANVIL_BINARY_CASE(Xor)
        ANVIL_BINARY_CASE(BitAnd)
        ANVIL_BINARY_CASE(BitOr)
        ANVIL_BINARY_CASE(BitXor)
        ANVIL_BINARY_CASE(BitShl)
        ANVIL_BINARY_CASE(BitShr)
        ANVIL_BINARY_CASE(NullCoalesce)
#undef ANVIL_BINARY_CASE
    }
    return OpStatus::BadOperands;
}

Result<Value, RuntimeError> apply_unary(UnaryOp op, const Value& arg) {
    Value out;
    // `unary` never answers `DivisionByZero`, so every failure here is a bad operand kind.
    if (unary_op(op, arg, out) != OpStatus::Ok) return unexpected(RuntimeError(OpError::bad_un_op(op_name(op), arg)));
    return out;
}

Result<Value, RuntimeError> join_strings(Context& cx, const Value& l, const Value& r) {
    const String& a = *l.as_string();
    const String& b = *r.as_string();
    // Short joins are far below the length limit; the heap check below covers their bytes.
    if (a.size() + b.size() > 256) ANVIL_TRY(check_string_length(cx.arena(), uint64_t(a.size()) + b.size()));
    Value joined = Value::string(intern_joined(cx, a, b));
    // Checked after the join, so the bytes of a newly interned string are counted.
    ANVIL_TRY(check_heap(cx.arena()));
    return joined;
}

Result<Value, RuntimeError> apply_binary(Context& cx, BinaryOp op, const Value& l, const Value& r) {
    Value out;
    switch (binary_op(op, l, r, out)) {
        case OpStatus::Ok: return out;
        case OpStatus::DivisionByZero:
            return unexpected(RuntimeError(OpError::division_by_zero(op_name(op), l, r)));
        // Bad operands fall through: two strings under `add` are concatenated, every other pair is
        // an error.
        case OpStatus::BadOperands: break;
    }
    if (op == BinaryOp::Add && l.is_string() && r.is_string()) return join_strings(cx, l, r);
    return unexpected(RuntimeError(OpError::bad_bin_op(op_name(op), l, r)));
}

}  // namespace anvil::vm
