#pragma once
// The script operators on values: truthiness, arithmetic, shifts, equality and ordering.
//
// This is the one implementation of what every operator computes. The dispatch loop calls it at
// run time and the compiler's constant evaluation and constant folding call it at compile time,
// so a folded constant can never differ from what the instruction would have produced.
//
// The functions here are pure: they read scalar payloads and heap identities, never allocate and
// never touch the heap. The single operator that needs the heap, `add` of two strings
// (concatenation interns a new string), is reported by `binary_op` as `BadOperands`; the run-time
// entry points `apply_unary` / `apply_binary` concatenate and turn a failed status into the
// script's runtime error. For the compiler a status other than `Ok` simply means "not constant,
// leave it to run time".
//
// Numeric kinds are boolean, integer and float. In arithmetic a boolean is the integer 0 or 1.
// Integer arithmetic wraps (two's complement); float to integer conversions truncate toward zero,
// saturate at the 64-bit limits and map NaN to 0. There are no greater-than operators: `a > b` is
// `IsLess(b, a)` and `a >= b` is `IsLessEq(b, a)`.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "anvil/util/result.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

enum class UnaryOp : uint8_t {
    IsDefined,
    IsUndefined,
    Test,  // truthiness as a boolean
    Not,
    Neg,
    BitNeg,
    Increment,
    Decrement,
};

enum class BinaryOp : uint8_t {
    Add,
    Sub,
    Mult,
    Div,     // always a float quotient
    Rem,     // truncating remainder, sign of the left operand
    IntDiv,  // both operands converted to integers, quotient truncated toward zero
    Equal,
    NotEqual,
    IsLess,
    IsLessEq,
    And,
    Or,
    Xor,
    BitAnd,
    BitOr,
    BitXor,
    BitShl,  // by the low six bits of the right operand
    BitShr,  // arithmetic, by the low six bits of the right operand
    NullCoalesce,
};

// The operator names that error messages print ("neg", "bit_neg", "inc", "dec", "add", "is_less",
// ...). They are the instruction names, except that increment and decrement print "inc" / "dec".
std::string_view op_name(UnaryOp op);
std::string_view op_name(BinaryOp op);

enum class OpStatus : uint8_t {
    Ok,
    // The operator does not take these operand kinds. At run time: `BadUnOp` / `BadBinOp`.
    BadOperands,
    // Integer `Rem` or `IntDiv` by zero. At run time an error; constant folding must not fold it.
    DivisionByZero,
};

// Float to integer: truncation toward zero, saturating at the 64-bit limits, NaN gives 0.
inline int64_t float_to_integer(double f) { return util::saturating_cast<int64_t>(f); }

inline bool is_numeric(const Value& v) {
    uint8_t t = uint8_t(v.tag());
    return t >= uint8_t(Tag::Boolean) && t <= uint8_t(Tag::Float);
}

// The integer a numeric value stands for (booleans 0 / 1, floats converted). Numeric values only.
inline int64_t numeric_to_integer(const Value& v) {
    switch (v.tag()) {
        case Tag::Boolean: return v.as_boolean() ? 1 : 0;
        case Tag::Integer: return v.as_integer();
        default: return float_to_integer(v.as_float());
    }
}

// The float a numeric value stands for (integers to the nearest double). Numeric values only.
inline double numeric_to_float(const Value& v) {
    switch (v.tag()) {
        case Tag::Boolean: return v.as_boolean() ? 1.0 : 0.0;
        case Tag::Integer: return static_cast<double>(v.as_integer());
        default: return v.as_float();
    }
}

// Undefined is false, a boolean itself, an integer true above 0, a float true above 0.5 (NaN
// false), every string and heap value true.
inline bool truthy(const Value& v) {
    switch (v.tag()) {
        case Tag::Undefined: return false;
        case Tag::Boolean: return v.as_boolean();
        case Tag::Integer: return v.as_integer() > 0;
        case Tag::Float: return v.as_float() > 0.5;
        default: return true;
    }
}

enum class Ordering : int8_t { Less, Equal, Greater, Unordered };

// Exact comparison of an integer with a float: no integer compares equal to a float that is not
// the same mathematical number, whatever the magnitudes. NaN is unordered.
inline Ordering compare_integer_float(int64_t i, double f) {
    if (std::isnan(f)) return Ordering::Unordered;
    constexpr int64_t exact = int64_t(1) << 53;
    if (i > -exact && i < exact) {
        double d = static_cast<double>(i);
        return d < f ? Ordering::Less : d > f ? Ordering::Greater : Ordering::Equal;
    }
    // |i| >= 2^53: every double of that size is whole, so comparing with the truncated float is
    // exact once the floats outside the integer range (infinities included) are settled.
    if (f >= 9223372036854775808.0) return Ordering::Less;
    if (f < -9223372036854775808.0) return Ordering::Greater;
    int64_t t = static_cast<int64_t>(f);
    return i < t ? Ordering::Less : i > t ? Ordering::Greater : Ordering::Equal;
}

// Numeric ordering of two values; nothing when either is not numeric.
inline std::optional<Ordering> compare_numbers(const Value& a, const Value& b) {
    if (!is_numeric(a) || !is_numeric(b)) return std::nullopt;
    bool af = a.is_float(), bf = b.is_float();
    if (!af && !bf) {
        int64_t x = numeric_to_integer(a), y = numeric_to_integer(b);
        return x < y ? Ordering::Less : x > y ? Ordering::Greater : Ordering::Equal;
    }
    if (af && bf) {
        double x = a.as_float(), y = b.as_float();
        if (x < y) return Ordering::Less;
        if (x > y) return Ordering::Greater;
        if (x == y) return Ordering::Equal;
        return Ordering::Unordered;
    }
    if (bf) return compare_integer_float(numeric_to_integer(a), b.as_float());
    Ordering o = compare_integer_float(numeric_to_integer(b), a.as_float());
    if (o == Ordering::Less) return Ordering::Greater;
    if (o == Ordering::Greater) return Ordering::Less;
    return o;
}

// The script's `==`: undefined equals only undefined; numbers (booleans as 0 / 1) compare exactly
// as numbers; strings, being interned, and every heap kind compare by cell; every other pair is
// unequal (a string never equals a number, undefined never equals 0 or false).
inline bool equals(const Value& a, const Value& b) {
    if (a.tag() == Tag::Integer && b.tag() == Tag::Integer) return a.as_integer() == b.as_integer();
    if (is_numeric(a) && is_numeric(b)) return compare_numbers(a, b) == Ordering::Equal;
    return a.identical(b);
}

namespace op_detail {
// Wrapping integer arithmetic, done in unsigned types so overflow is defined.
inline int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
inline int64_t wrap_neg(int64_t a) { return int64_t(uint64_t(0) - uint64_t(a)); }
}  // namespace op_detail

// One operator with the operator fixed at compile time (what the dispatch loop inlines). On `Ok`,
// `out` holds the result; otherwise `out` is unchanged. `out` may alias the operand.
template <UnaryOp Op>
inline OpStatus unary(const Value& arg, Value& out) {
    using namespace op_detail;
    if constexpr (Op == UnaryOp::IsDefined) {
        out = Value::boolean(!arg.is_undefined());
    } else if constexpr (Op == UnaryOp::IsUndefined) {
        out = Value::boolean(arg.is_undefined());
    } else if constexpr (Op == UnaryOp::Test) {
        out = Value::boolean(truthy(arg));
    } else if constexpr (Op == UnaryOp::Not) {
        out = Value::boolean(!truthy(arg));
    } else {
        if (arg.is_integer()) {
            // The common case first; the general code below gives the same results.
            int64_t i = arg.as_integer();
            if constexpr (Op == UnaryOp::Neg) out = Value::integer(wrap_neg(i));
            else if constexpr (Op == UnaryOp::BitNeg) out = Value::integer(~i);
            else if constexpr (Op == UnaryOp::Increment) out = Value::integer(wrap_add(i, 1));
            else out = Value::integer(wrap_sub(i, 1));
            return OpStatus::Ok;
        }
        if (arg.is_float()) {
            double f = arg.as_float();
            if constexpr (Op == UnaryOp::Neg) out = Value::number(-f);  // flips the sign bit: 0.0 gives -0.0
            else if constexpr (Op == UnaryOp::BitNeg) out = Value::integer(~float_to_integer(f));
            else if constexpr (Op == UnaryOp::Increment) out = Value::number(f + 1.0);
            else out = Value::number(f - 1.0);
            return OpStatus::Ok;
        }
        if (!is_numeric(arg)) return OpStatus::BadOperands;
        int64_t i = numeric_to_integer(arg);
        if constexpr (Op == UnaryOp::Neg) out = Value::integer(wrap_neg(i));
        else if constexpr (Op == UnaryOp::BitNeg) out = Value::integer(~i);
        else if constexpr (Op == UnaryOp::Increment) out = Value::integer(wrap_add(i, 1));
        else out = Value::integer(wrap_sub(i, 1));
    }
    return OpStatus::Ok;
}

// The whole of `binary` below, every operand kind; the arithmetic and ordering forms stay out of
// line, so that the common operand kinds `binary` tests first inline into their callers small.
template <BinaryOp Op>
inline OpStatus binary_general(const Value& l, const Value& r, Value& out);

// Arithmetic and ordering, whose general forms are large.
template <BinaryOp Op>
inline constexpr bool kNumericBinary = Op != BinaryOp::Equal && Op != BinaryOp::NotEqual && Op != BinaryOp::And &&
                                       Op != BinaryOp::Or && Op != BinaryOp::Xor && Op != BinaryOp::NullCoalesce;

template <BinaryOp Op>
[[gnu::noinline]] OpStatus binary_out_of_line(const Value& l, const Value& r, Value& out) {
    return binary_general<Op>(l, r, out);
}

// Two operands, the operator fixed at compile time. `Add` of two strings answers `BadOperands`
// (concatenation needs the heap; see the header comment). `out` may alias either operand.
// Two integers, and for arithmetic and ordering two floats, are decided inline; every other pair
// goes to the general form, which gives the same results for these pairs too.
template <BinaryOp Op>
[[gnu::always_inline]] inline OpStatus binary(const Value& l, const Value& r, Value& out) {
    using namespace op_detail;
    if constexpr (!kNumericBinary<Op>) {
        return binary_general<Op>(l, r, out);
    } else {
        if (l.is_integer() && r.is_integer()) [[likely]] {
            const int64_t a = l.as_integer(), b = r.as_integer();
            if constexpr (Op == BinaryOp::Add) out = Value::integer(wrap_add(a, b));
            else if constexpr (Op == BinaryOp::Sub) out = Value::integer(wrap_sub(a, b));
            else if constexpr (Op == BinaryOp::Mult) out = Value::integer(wrap_mul(a, b));
            else if constexpr (Op == BinaryOp::IsLess) out = Value::boolean(a < b);
            else if constexpr (Op == BinaryOp::IsLessEq) out = Value::boolean(a <= b);
            else if constexpr (Op == BinaryOp::Rem || Op == BinaryOp::IntDiv) {
                if (b == 0) return OpStatus::DivisionByZero;
                if constexpr (Op == BinaryOp::Rem) out = Value::integer(b == -1 ? 0 : a % b);
                else out = Value::integer(b == -1 ? wrap_neg(a) : a / b);
            } else if constexpr (Op == BinaryOp::BitAnd) out = Value::integer(a & b);
            else if constexpr (Op == BinaryOp::BitOr) out = Value::integer(a | b);
            else if constexpr (Op == BinaryOp::BitXor) out = Value::integer(a ^ b);
            else return binary_out_of_line<Op>(l, r, out);
            return OpStatus::Ok;
        }
        if constexpr (Op == BinaryOp::Add || Op == BinaryOp::Sub || Op == BinaryOp::Mult || Op == BinaryOp::Div ||
                      Op == BinaryOp::IsLess || Op == BinaryOp::IsLessEq) {
            if (l.is_float() && r.is_float()) {
                const double a = l.as_float(), b = r.as_float();
                if constexpr (Op == BinaryOp::Add) out = Value::number(a + b);
                else if constexpr (Op == BinaryOp::Sub) out = Value::number(a - b);
                else if constexpr (Op == BinaryOp::Mult) out = Value::number(a * b);
                else if constexpr (Op == BinaryOp::Div) out = Value::number(a / b);
                else if constexpr (Op == BinaryOp::IsLess) out = Value::boolean(a < b);
                else out = Value::boolean(a <= b);  // false with a NaN, as the general form
                return OpStatus::Ok;
            }
        }
        return binary_out_of_line<Op>(l, r, out);
    }
}

template <BinaryOp Op>
inline OpStatus binary_general(const Value& l, const Value& r, Value& out) {
    using namespace op_detail;
    if constexpr (Op == BinaryOp::Equal) {
        out = Value::boolean(equals(l, r));
    } else if constexpr (Op == BinaryOp::NotEqual) {
        out = Value::boolean(!equals(l, r));
    } else if constexpr (Op == BinaryOp::And) {
        out = Value::boolean(truthy(l) && truthy(r));
    } else if constexpr (Op == BinaryOp::Or) {
        out = Value::boolean(truthy(l) || truthy(r));
    } else if constexpr (Op == BinaryOp::Xor) {
        out = Value::boolean(truthy(l) != truthy(r));
    } else if constexpr (Op == BinaryOp::NullCoalesce) {
        out = l.is_undefined() ? r : l;
    } else if constexpr (Op == BinaryOp::IsLess || Op == BinaryOp::IsLessEq) {
        if (l.is_integer() && r.is_integer()) {
            out = Value::boolean(Op == BinaryOp::IsLess ? l.as_integer() < r.as_integer()
                                                        : l.as_integer() <= r.as_integer());
            return OpStatus::Ok;
        }
        std::optional<Ordering> o = compare_numbers(l, r);
        if (!o) return OpStatus::BadOperands;
        bool less = *o == Ordering::Less;
        out = Value::boolean(Op == BinaryOp::IsLess ? less : (less || *o == Ordering::Equal));
    } else {
        if (l.is_integer() && r.is_integer()) {
            // The common case first; the general code below gives the same results.
            int64_t a = l.as_integer(), b = r.as_integer();
            if constexpr (Op == BinaryOp::Add) {
                out = Value::integer(wrap_add(a, b));
                return OpStatus::Ok;
            } else if constexpr (Op == BinaryOp::Sub) {
                out = Value::integer(wrap_sub(a, b));
                return OpStatus::Ok;
            } else if constexpr (Op == BinaryOp::Mult) {
                out = Value::integer(wrap_mul(a, b));
                return OpStatus::Ok;
            } else if constexpr (Op == BinaryOp::Rem || Op == BinaryOp::IntDiv) {
                if (b == 0) return OpStatus::DivisionByZero;
                if constexpr (Op == BinaryOp::Rem) out = Value::integer(b == -1 ? 0 : a % b);
                else out = Value::integer(b == -1 ? wrap_neg(a) : a / b);
                return OpStatus::Ok;
            }
        }
        if (!is_numeric(l) || !is_numeric(r)) return OpStatus::BadOperands;
        const bool any_float = l.is_float() || r.is_float();
        if constexpr (Op == BinaryOp::Add || Op == BinaryOp::Sub || Op == BinaryOp::Mult) {
            if (any_float) {
                double a = numeric_to_float(l), b = numeric_to_float(r);
                out = Value::number(Op == BinaryOp::Add ? a + b : Op == BinaryOp::Sub ? a - b : a * b);
            } else {
                int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
                out = Value::integer(Op == BinaryOp::Add   ? wrap_add(a, b)
                                     : Op == BinaryOp::Sub ? wrap_sub(a, b)
                                                           : wrap_mul(a, b));
            }
        } else if constexpr (Op == BinaryOp::Div) {
            out = Value::number(numeric_to_float(l) / numeric_to_float(r));
        } else if constexpr (Op == BinaryOp::Rem) {
            if (any_float) {
                out = Value::number(std::fmod(numeric_to_float(l), numeric_to_float(r)));
                return OpStatus::Ok;
            }
            int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
            if (b == 0) return OpStatus::DivisionByZero;
            out = Value::integer(b == -1 ? 0 : a % b);
        } else if constexpr (Op == BinaryOp::IntDiv) {
            int64_t a = numeric_to_integer(l), b = numeric_to_integer(r);
            if (b == 0) return OpStatus::DivisionByZero;
            out = Value::integer(b == -1 ? wrap_neg(a) : a / b);
        } else if constexpr (Op == BinaryOp::BitAnd) {
            out = Value::integer(numeric_to_integer(l) & numeric_to_integer(r));
        } else if constexpr (Op == BinaryOp::BitOr) {
            out = Value::integer(numeric_to_integer(l) | numeric_to_integer(r));
        } else if constexpr (Op == BinaryOp::BitXor) {
            out = Value::integer(numeric_to_integer(l) ^ numeric_to_integer(r));
        } else if constexpr (Op == BinaryOp::BitShl) {
            unsigned n = unsigned(numeric_to_integer(r)) & 63u;
            out = Value::integer(int64_t(uint64_t(numeric_to_integer(l)) << n));
        } else {
            static_assert(Op == BinaryOp::BitShr);
            unsigned n = unsigned(numeric_to_integer(r)) & 63u;
            out = Value::integer(numeric_to_integer(l) >> n);  // arithmetic in C++20
        }
    }
    return OpStatus::Ok;
}

// The same with the operator chosen at run time (what constant evaluation calls).
OpStatus unary_op(UnaryOp op, const Value& arg, Value& out);
OpStatus binary_op(BinaryOp op, const Value& left, const Value& right, Value& out);

// The operators as instructions run them: `BadUnOp` / `BadBinOp` (with the operator's name and the
// operands) for kinds the operator does not take, `OpError::DivisionByZero` for integer `rem` /
// `int_div` by zero, and string concatenation for `add` of two strings.
Result<Value, RuntimeError> apply_unary(UnaryOp op, const Value& arg);
Result<Value, RuntimeError> apply_binary(Context& cx, BinaryOp op, const Value& left, const Value& right);
// `add` of two strings: the interned concatenation (what `apply_binary` gives for them).
Result<Value, RuntimeError> join_strings(Context& cx, const Value& left, const Value& right);

}  // namespace anvil::vm
