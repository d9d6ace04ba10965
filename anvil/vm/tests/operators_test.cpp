/*
 * Table tests for the value operators, plus a check that the inline operator template agrees with
 * the general one. Each row names an operator, its operands, the expected status and the expected
 * result. A row runs through binary_op or unary_op with a sentinel already in the output, so a
 * failing operator must leave that sentinel untouched. Results are compared with same(), which is
 * stricter than the language's Equal: it checks the tag, treats NaN as equal to NaN, and tells
 * -0.0 from 0.0. Further tests cover float_to_integer saturation, identity equality of strings,
 * operator names, and binary<Op> against binary_general<Op> over every pair of a fixed value set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anvil/vm/context.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/tests/vm_fixture.hpp"

using namespace anvil::vm;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using test::I;
Value F(double f) { return Value::number(f); }
Value B(bool b) { return Value::boolean(b); }
// A default-constructed Value; the tables treat it as undefined (IsUndefined U gives true).
const Value U;

// Same kind and same payload, with NaN equal to NaN and -0.0 distinct from 0.0.
bool same(const Value& a, const Value& b) {
    // The tag is compared first, so I(1) and F(1.0) differ here even though Equal calls them
    // equal.
    if (a.tag() != b.tag()) return false;
    if (a.is_float()) {
        double x = a.as_float(), y = b.as_float();
        // NaN never compares equal with ==, so NaN-ness is matched explicitly; without this no NaN
        // expectation could ever pass.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        // signbit separates -0.0 from 0.0, which == treats as equal; Neg F(0.0) depends on this
        // check to prove it gives F(-0.0).
        return x == y && std::signbit(x) == std::signbit(y);
    }
    // Values other than floats must be identical, which for heap values means the same cell.
    return a.identical(b);
}

// One row of the binary table; result is checked only when status is Ok.
struct BinCase {
    BinaryOp op;
    Value l, r;
    OpStatus status;
    Value result;
};

}  // namespace

TEST(Operators, BinaryTable) {
    const OpStatus ok = OpStatus::Ok, bad = OpStatus::BadOperands, zero = OpStatus::DivisionByZero;
    Interpreter interp;
    // A one-character numeric string; rows using it show that strings are never coerced to
    // numbers, e.g. Equal s I(1) is false and BitAnd s I(1) is refused.
    Value s = Value::new_string(interp.context(), "1");
    Value arr_like = Value::new_string(interp.context(), "ab");
    // Worked rules the rows fix. IntDiv truncates each operand toward zero first, so 7.9 / 2.9
    // becomes 7 / 2 = 3, and a 0.9 or false divisor becomes 0 and gives DivisionByZero. Rem takes
    // the dividend's sign, and a float zero divisor gives NaN with Ok. Shift counts act modulo 64:
    // 64 gives 0, -1 gives 63, and 65.7 gives 65, then 1, so 3 << 1 = 6. Integer-to-float equality
    // is exact: 9007199254740993 has no exact double, so rounding it would wrongly match
    // 9007199254740992.0. NullCoalesce replaces only an undefined left operand.
    const BinCase cases[] = {
        {BinaryOp::Div, I(7), I(2), ok, F(3.5)},
        {BinaryOp::Div, I(1), I(0), ok, F(kInf)},
        {BinaryOp::Div, I(0), I(0), ok, F(kNaN)},
        {BinaryOp::IntDiv, I(7), I(2), ok, I(3)},
        {BinaryOp::IntDiv, I(-7), I(2), ok, I(-3)},
        {BinaryOp::IntDiv, F(7.9), I(2), ok, I(3)},
        {BinaryOp::IntDiv, F(7.9), F(2.9), ok, I(3)},
        {BinaryOp::IntDiv, I(INT64_MIN), I(-1), ok, I(INT64_MIN)},
        {BinaryOp::IntDiv, I(5), I(0), zero, U},
        {BinaryOp::IntDiv, I(5), F(0.9), zero, U},
        {BinaryOp::IntDiv, I(5), B(false), zero, U},
        {BinaryOp::Rem, I(-7), I(2), ok, I(-1)},
        {BinaryOp::Rem, I(7), I(-2), ok, I(1)},
        {BinaryOp::Rem, I(7), I(-3), ok, I(1)},
        {BinaryOp::Rem, F(7.5), I(2), ok, F(1.5)},
        {BinaryOp::Rem, F(-7.5), I(2), ok, F(-1.5)},
        {BinaryOp::Rem, I(INT64_MIN), I(-1), ok, I(0)},
        {BinaryOp::Rem, I(5), I(0), zero, U},
        {BinaryOp::Rem, I(5), F(0.0), ok, F(kNaN)},
        {BinaryOp::Rem, F(kInf), I(2), ok, F(kNaN)},
        {BinaryOp::Add, I(INT64_MAX), I(1), ok, I(INT64_MIN)},
        {BinaryOp::Sub, I(INT64_MIN), I(1), ok, I(INT64_MAX)},
        {BinaryOp::Mult, I(INT64_MAX), I(2), ok, I(-2)},
        {BinaryOp::Add, B(true), B(true), ok, I(2)},
        {BinaryOp::Add, B(true), F(0.5), ok, F(1.5)},
        {BinaryOp::Add, I(1), F(2.5), ok, F(3.5)},
        {BinaryOp::Add, arr_like, I(1), bad, U},
        {BinaryOp::Add, arr_like, arr_like, bad, U},  // concatenation is the run time's business
        {BinaryOp::Sub, U, I(1), bad, U},
        {BinaryOp::BitShl, I(1), I(64), ok, I(1)},
        {BinaryOp::BitShl, I(1), I(63), ok, I(INT64_MIN)},
        {BinaryOp::BitShl, I(1), I(-1), ok, I(INT64_MIN)},
        {BinaryOp::BitShl, I(3), F(65.7), ok, I(6)},
        {BinaryOp::BitShr, I(-8), I(1), ok, I(-4)},
        {BinaryOp::BitShr, I(INT64_MIN), I(63), ok, I(-1)},
        {BinaryOp::BitAnd, F(5.9), I(3), ok, I(1)},
        {BinaryOp::BitOr, F(5.9), I(0), ok, I(5)},
        {BinaryOp::BitXor, B(true), I(3), ok, I(2)},
        {BinaryOp::BitAnd, s, I(1), bad, U},
        {BinaryOp::Equal, B(true), I(1), ok, B(true)},
        {BinaryOp::Equal, B(true), F(1.0), ok, B(true)},
        {BinaryOp::Equal, I(0), B(false), ok, B(true)},
        {BinaryOp::Equal, F(0.0), B(false), ok, B(true)},
        {BinaryOp::Equal, I(0), U, ok, B(false)},
        {BinaryOp::Equal, U, U, ok, B(true)},
        {BinaryOp::Equal, s, I(1), ok, B(false)},
        {BinaryOp::Equal, F(kNaN), F(kNaN), ok, B(false)},
        {BinaryOp::NotEqual, F(kNaN), F(kNaN), ok, B(true)},
        {BinaryOp::Equal, F(-0.0), I(0), ok, B(true)},
        {BinaryOp::Equal, I(9007199254740993), F(9007199254740992.0), ok, B(false)},
        {BinaryOp::Equal, I(9007199254740992), F(9007199254740992.0), ok, B(true)},
        {BinaryOp::Equal, I(INT64_MAX), F(9223372036854775808.0), ok, B(false)},
        {BinaryOp::Equal, I(INT64_MIN), F(-9223372036854775808.0), ok, B(true)},
        {BinaryOp::Equal, I(INT64_MAX), F(kInf), ok, B(false)},
        {BinaryOp::IsLess, I(1), s, bad, U},
        {BinaryOp::IsLess, U, I(0), bad, U},
        {BinaryOp::IsLess, I(-1), B(false), ok, B(true)},
        {BinaryOp::IsLessEq, F(0.5), B(true), ok, B(true)},
        {BinaryOp::IsLess, I(1), F(2.5), ok, B(true)},
        {BinaryOp::IsLess, F(9007199254740992.0), I(9007199254740993), ok, B(true)},
        {BinaryOp::IsLess, I(9007199254740993), F(9007199254740992.0), ok, B(false)},
        {BinaryOp::IsLess, I(INT64_MAX), F(9223372036854775808.0), ok, B(true)},
        {BinaryOp::IsLess, I(INT64_MIN), F(-kInf), ok, B(false)},
        {BinaryOp::IsLess, F(-kInf), I(INT64_MIN), ok, B(true)},
        {BinaryOp::IsLess, I(1 + (int64_t(1) << 60)), F(kNaN), ok, B(false)},
        {BinaryOp::IsLessEq, F(kNaN), F(kNaN), ok, B(false)},
        {BinaryOp::IsLessEq, I(3), I(3), ok, B(true)},
        {BinaryOp::And, I(1), s, ok, B(true)},
        {BinaryOp::Or, U, F(0.5), ok, B(false)},
        {BinaryOp::Xor, I(1), I(2), ok, B(false)},
        {BinaryOp::Or, B(false), s, ok, B(true)},
        {BinaryOp::NullCoalesce, U, I(3), ok, I(3)},
        {BinaryOp::NullCoalesce, I(0), I(3), ok, I(0)},
    };
    for (const BinCase& c : cases) {
        // The sentinel lets the else branch detect a failing operator that wrote its output
        // anyway.
        Value out = Value::integer(-12345);
        OpStatus st = binary_op(c.op, c.l, c.r, out);
        std::string what = std::string(op_name(c.op)) + " " + c.l.quoted() + " " + c.r.quoted();
        EXPECT_EQ(st, c.status) << what;
        // When the status is Ok, the result must match exactly under same(); otherwise the
        // sentinel must still be there.
        if (st == OpStatus::Ok) EXPECT_TRUE(same(out, c.result)) << what << " gave " << out.quoted();
        else EXPECT_TRUE(same(out, I(-12345))) << what << ": a failed operator must leave the output alone";
    }
}

TEST(Operators, UnaryTable) {
    struct Case {
        UnaryOp op;
        Value arg;
        OpStatus status;
        Value result;
    };
    Interpreter interp;
    Value empty = Value::new_string(interp.context(), "");
    const OpStatus ok = OpStatus::Ok, bad = OpStatus::BadOperands;
    // Floats convert by truncation, so BitNeg F(2.5) is ~2 = -3. Truthiness holds only above 0.5:
    // Test F(0.5) is false and F(0.6) is true, while an empty string tests true.
    const Case cases[] = {
        {UnaryOp::Neg, F(0.0), ok, F(-0.0)},
        {UnaryOp::Neg, F(kNaN), ok, F(kNaN)},
        {UnaryOp::Neg, I(INT64_MIN), ok, I(INT64_MIN)},
        {UnaryOp::Neg, B(true), ok, I(-1)},
        {UnaryOp::Neg, U, bad, U},
        {UnaryOp::Neg, empty, bad, U},
        {UnaryOp::BitNeg, B(false), ok, I(-1)},
        {UnaryOp::BitNeg, B(true), ok, I(-2)},
        {UnaryOp::BitNeg, F(2.7), ok, I(-3)},
        {UnaryOp::BitNeg, F(2.5), ok, I(-3)},
        {UnaryOp::BitNeg, I(0), ok, I(-1)},
        {UnaryOp::Increment, I(INT64_MAX), ok, I(INT64_MIN)},
        {UnaryOp::Increment, B(true), ok, I(2)},
        {UnaryOp::Increment, F(0.5), ok, F(1.5)},
        {UnaryOp::Decrement, I(INT64_MIN), ok, I(INT64_MAX)},
        {UnaryOp::Decrement, U, bad, U},
        {UnaryOp::Test, I(-1), ok, B(false)},
        {UnaryOp::Test, I(0), ok, B(false)},
        {UnaryOp::Test, F(0.5), ok, B(false)},
        {UnaryOp::Test, F(0.6), ok, B(true)},
        {UnaryOp::Test, F(kNaN), ok, B(false)},
        {UnaryOp::Test, empty, ok, B(true)},
        {UnaryOp::Not, I(0), ok, B(true)},
        {UnaryOp::Not, I(-1), ok, B(true)},
        {UnaryOp::Not, F(0.51), ok, B(false)},
        {UnaryOp::Not, U, ok, B(true)},
        {UnaryOp::IsDefined, B(false), ok, B(true)},
        {UnaryOp::IsUndefined, U, ok, B(true)},
        {UnaryOp::IsUndefined, I(0), ok, B(false)},
    };
    for (const Case& c : cases) {
        // The same sentinel rule as the binary table applies here.
        Value out = Value::integer(-12345);
        OpStatus st = unary_op(c.op, c.arg, out);
        std::string what = std::string(op_name(c.op)) + " " + c.arg.quoted();
        EXPECT_EQ(st, c.status) << what;
        if (st == OpStatus::Ok) EXPECT_TRUE(same(out, c.result)) << what << " gave " << out.quoted();
        else EXPECT_TRUE(same(out, I(-12345))) << what;
    }
}

// float_to_integer truncates toward zero, maps NaN to 0 and clamps out-of-range values.
// 9223372036854775808.0 is 2^63, one past INT64_MAX, so it clamps; 9223372036854774784.0 is the
// largest double below 2^63 and converts exactly.
TEST(Operators, FloatToIntegerSaturatesAndMapsNaNToZero) {
    struct Case {
        double f;
        int64_t i;
    };
    const Case cases[] = {
        {2.9, 2}, {-2.9, -2}, {kNaN, 0}, {kInf, INT64_MAX}, {-kInf, INT64_MIN},
        {1e300, INT64_MAX}, {-1e300, INT64_MIN}, {9223372036854775808.0, INT64_MAX},
        {-9223372036854775808.0, INT64_MIN}, {9223372036854774784.0, 9223372036854774784},
    };
    for (const Case& c : cases) EXPECT_EQ(float_to_integer(c.f), c.i) << c.f;
}

TEST(Operators, EqualityOfHeapValuesIsIdentity) {
    Interpreter interp;
    Context& cx = interp.context();
    Value ab = Value::new_string(cx, "ab");
    // ab2 is built from two pieces at run time; equals still holds because equality of heap values
    // is identity and both texts intern to one cell.
    Value ab2 = Value::new_string(cx, std::string("a") + "b");
    Value cd = Value::new_string(cx, "cd");
    EXPECT_TRUE(equals(ab, ab2));
    EXPECT_FALSE(equals(ab, cd));
    EXPECT_FALSE(equals(ab, U));
}

// The names are the instruction texts that appear in runtime error messages, such as "int_div".
TEST(Operators, NamesAreTheInstructionTexts) {
    EXPECT_EQ(op_name(UnaryOp::Increment), "inc");
    EXPECT_EQ(op_name(UnaryOp::Decrement), "dec");
    EXPECT_EQ(op_name(UnaryOp::BitNeg), "bit_neg");
    EXPECT_EQ(op_name(BinaryOp::IntDiv), "int_div");
    EXPECT_EQ(op_name(BinaryOp::IsLessEq), "is_less_eq");
    EXPECT_EQ(op_name(BinaryOp::BitShr), "bit_shr");
}

namespace {

// Runs every ordered pair through both forms. Each output starts at -777, so a write on one path
// but not the other shows up alongside any status mismatch.
template <BinaryOp Op>
void expect_inline_form_matches_general(const std::vector<Value>& values) {
    for (const Value& l : values) {
        for (const Value& r : values) {
            Value fast = Value::integer(-777), general = Value::integer(-777);
            OpStatus a = binary<Op>(l, r, fast);
            OpStatus b = binary_general<Op>(l, r, general);
            std::string what = std::string(op_name(Op)) + " " + l.quoted() + " " + r.quoted();
            EXPECT_EQ(a, b) << what;
            EXPECT_TRUE(same(fast, general)) << what << ": " << fast.quoted() << " vs " << general.quoted();
        }
    }
}

}  // namespace

// The operators decide two integers (and, for arithmetic and ordering, two floats) inline; the
// general form handles every pair. Both must agree on every pair of the kinds the inline form takes.
TEST(Operators, InlineFormsAgreeWithTheGeneralForm) {
    const int64_t min = std::numeric_limits<int64_t>::min(), max = std::numeric_limits<int64_t>::max();
    // The set covers both sides of each edge: the integer extremes and max-1, 2^63 as a float,
    // signed zeros, NaN, infinities, booleans and undefined. Pairs the inline form does not decide
    // therefore fall through to the general form too.
    std::vector<Value> values = {I(0), I(1), I(-1), I(2), I(-7), I(7), I(min), I(max), I(max - 1),
                                 F(0.0), F(-0.0), F(0.5), F(-2.5), F(3.0), F(kNaN), F(kInf), F(-kInf),
                                 F(9223372036854775808.0), B(true), B(false), U};
    expect_inline_form_matches_general<BinaryOp::Add>(values);
    expect_inline_form_matches_general<BinaryOp::Sub>(values);
    expect_inline_form_matches_general<BinaryOp::Mult>(values);
    expect_inline_form_matches_general<BinaryOp::Div>(values);
    expect_inline_form_matches_general<BinaryOp::Rem>(values);
    expect_inline_form_matches_general<BinaryOp::IntDiv>(values);
    expect_inline_form_matches_general<BinaryOp::IsLess>(values);
    expect_inline_form_matches_general<BinaryOp::IsLessEq>(values);
    expect_inline_form_matches_general<BinaryOp::BitAnd>(values);
    expect_inline_form_matches_general<BinaryOp::BitOr>(values);
    expect_inline_form_matches_general<BinaryOp::BitXor>(values);
    expect_inline_form_matches_general<BinaryOp::BitShl>(values);
    expect_inline_form_matches_general<BinaryOp::BitShr>(values);
}
