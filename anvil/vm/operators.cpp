#include "anvil/vm/operators.hpp"

#include <string>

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

namespace {

// Wrapping integer arithmetic, done in unsigned types so overflow is defined.
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
int64_t wrap_neg(int64_t a) { return int64_t(uint64_t(0) - uint64_t(a)); }

}  // namespace

OpStatus unary_op(UnaryOp op, const Value& arg, Value& out) {
    switch (op) {
        case UnaryOp::IsDefined: out = Value::boolean(!arg.is_undefined()); return OpStatus::Ok;
        case UnaryOp::IsUndefined: out = Value::boolean(arg.is_undefined()); return OpStatus::Ok;
        case UnaryOp::Test: out = Value::boolean(truthy(arg)); return OpStatus::Ok;
        case UnaryOp::Not: out = Value::boolean(!truthy(arg)); return OpStatus::Ok;
        default: break;
    }
    if (!is_numeric(arg)) return OpStatus::BadOperands;
    if (arg.is_float()) {
        double f = arg.as_float();
        switch (op) {
            case UnaryOp::Neg: out = Value::number(-f); break;  // flips the sign bit: 0.0 gives -0.0
            case UnaryOp::BitNeg: out = Value::integer(~float_to_integer(f)); break;
            case UnaryOp::Increment: out = Value::number(f + 1.0); break;
            default: out = Value::number(f - 1.0); break;
        }
        return OpStatus::Ok;
    }
    int64_t i = numeric_to_integer(arg);
    switch (op) {
        case UnaryOp::Neg: out = Value::integer(wrap_neg(i)); break;
        case UnaryOp::BitNeg: out = Value::integer(~i); break;
        case UnaryOp::Increment: out = Value::integer(wrap_add(i, 1)); break;
        default: out = Value::integer(wrap_sub(i, 1)); break;
    }
    return OpStatus::Ok;
}

OpStatus binary_op(BinaryOp op, const Value& l, const Value& r, Value& out) {
    switch (op) {
        case BinaryOp::Equal: out = Value::boolean(equals(l, r)); return OpStatus::Ok;
        case BinaryOp::NotEqual: out = Value::boolean(!equals(l, r)); return OpStatus::Ok;
        case BinaryOp::And: out = Value::boolean(truthy(l) && truthy(r)); return OpStatus::Ok;
        case BinaryOp::Or: out = Value::boolean(truthy(l) || truthy(r)); return OpStatus::Ok;
        case BinaryOp::Xor: out = Value::boolean(truthy(l) != truthy(r)); return OpStatus::Ok;
        case BinaryOp::NullCoalesce: out = l.is_undefined() ? r : l; return OpStatus::Ok;
        case BinaryOp::IsLess:
        case BinaryOp::IsLessEq: {
            std::optional<Ordering> o = compare_numbers(l, r);
            if (!o) return OpStatus::BadOperands;
            bool less = *o == Ordering::Less;
            out = Value::boolean(op == BinaryOp::IsLess ? less : (less || *o == Ordering::Equal));
            return OpStatus::Ok;
        }
        default: break;
    }
    if (!is_numeric(l) || !is_numeric(r)) return OpStatus::BadOperands;
    bool any_float = l.is_float() || r.is_float();
    switch (op) {
        case BinaryOp::Add:
        case BinaryOp::Sub:
        case BinaryOp::Mult: {
            if (any_float) {
                double a = numeric_to_float(l), b = numeric_to_float(r);
                double v = op == BinaryOp::Add ? a + b : op == BinaryOp::Sub ? a - b : a * b;
                out = Value::number(v);
            } else {
                int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
                int64_t v = op == BinaryOp::Add ? wrap_add(a, b) : op == BinaryOp::Sub ? wrap_sub(a, b) : wrap_mul(a, b);
                out = Value::integer(v);
            }
            return OpStatus::Ok;
        }
        case BinaryOp::Div:
            out = Value::number(numeric_to_float(l) / numeric_to_float(r));
            return OpStatus::Ok;
        case BinaryOp::Rem: {
            if (any_float) {
                out = Value::number(std::fmod(numeric_to_float(l), numeric_to_float(r)));
                return OpStatus::Ok;
            }
            int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
            if (b == 0) return OpStatus::DivisionByZero;
            out = Value::integer(b == -1 ? 0 : a % b);
            return OpStatus::Ok;
        }
        case BinaryOp::IntDiv: {
            int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
            if (b == 0) return OpStatus::DivisionByZero;
            out = Value::integer(b == -1 ? wrap_neg(a) : a / b);
            return OpStatus::Ok;
        }
        case BinaryOp::BitAnd: out = Value::integer(numeric_to_integer(l) & numeric_to_integer(r)); return OpStatus::Ok;
        case BinaryOp::BitOr: out = Value::integer(numeric_to_integer(l) | numeric_to_integer(r)); return OpStatus::Ok;
        case BinaryOp::BitXor: out = Value::integer(numeric_to_integer(l) ^ numeric_to_integer(r)); return OpStatus::Ok;
        case BinaryOp::BitShl: {
            unsigned n = unsigned(numeric_to_integer(r)) & 63u;
            out = Value::integer(int64_t(uint64_t(numeric_to_integer(l)) << n));
            return OpStatus::Ok;
        }
        case BinaryOp::BitShr: {
            unsigned n = unsigned(numeric_to_integer(r)) & 63u;
            out = Value::integer(numeric_to_integer(l) >> n);  // arithmetic in C++20
            return OpStatus::Ok;
        }
        default: return OpStatus::BadOperands;
    }
}

Result<Value, RuntimeError> apply_unary(UnaryOp op, const Value& arg) {
    Value out;
    if (unary_op(op, arg, out) != OpStatus::Ok) return unexpected(RuntimeError(OpError::bad_un_op(op_name(op), arg)));
    return out;
}

Result<Value, RuntimeError> apply_binary(Context& cx, BinaryOp op, const Value& l, const Value& r) {
    Value out;
    switch (binary_op(op, l, r, out)) {
        case OpStatus::Ok: return out;
        case OpStatus::DivisionByZero:
            return unexpected(RuntimeError(OpError::division_by_zero(op_name(op), l, r)));
        case OpStatus::BadOperands: break;
    }
    if (op == BinaryOp::Add && l.is_string() && r.is_string()) {
        std::string joined;
        std::string_view a = l.as_string()->view(), b = r.as_string()->view();
        joined.reserve(a.size() + b.size());
        joined.append(a).append(b);
        return intern_value(cx, joined);
    }
    return unexpected(RuntimeError(OpError::bad_bin_op(op_name(op), l, r)));
}

}  // namespace anvil::vm
