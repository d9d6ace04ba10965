/*
 * Tests folding of constant expressions by the front end, and the formatting of floats in debug
 * output. value_of turns each case text into the statement `x = <text>`, tokenizes and parses it,
 * and folds the right-hand side. The result is compared as its debug form, or as "not constant"
 * when folding declines. The cases spell out the run-time arithmetic, comparison and truthiness
 * rules that folding must reproduce exactly.
 */
#include "anvil/compiler/front_end/constant_evaluation.hpp"

#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

class ConstantEvaluationTest : public testing::CompilerTest {
protected:
    // The Debug form of the value of `x = <text>`, or "not constant".
    std::string value_of(const std::string& text) {
        // The `x = ` prefix makes a bare expression parse as a statement. Statement 0 is then
        // always that assignment.
        auto tokens = tokenize("x = " + text, names);
        if (!tokens) return "lex error";
        auto block = parse_tokens(ParseSettings{}, std::move(tokens).value());
        if (!block) return "parse error: " + block.error().display();
        // The cast is unchecked, so every case text must parse as a single expression; a text that
        // ends the statement early would leave no assignment to read.
        auto* assignment = block->statements.at(0).as<ast::stmt::Assignment>();
        // An empty result means the expression is left for run time; any case not shown to fold
        // must expect "not constant".
        auto value = evaluate_constant_expression(*assignment->value);
        return value ? value->debug() : "not constant";
    }
};

// Integer arithmetic wraps: max + 1 gives min. `/` always gives a float. `%` and `mod` take the
// sign of the dividend, so 7 % -3 = 1 and -7 % 3 = -1. `div` truncates toward zero, so -7 div 2 =
// -3, and min div -1 wraps back to min.
TEST_F(ConstantEvaluationTest, ValuesFollowTheRunTimeOperators) {
    struct Case {
        const char* text;
        const char* value;
    };
    // Shift counts are taken modulo 64, so 1 << 64 = 1 and 1 << -1 = 1 << 63. Bitwise operators
    // truncate floats first: ~2.5 is ~2, which is -3. Integer-to-float comparison is exact, so
    // 2^53 + 1 is greater than 2^53 as a double. NaN is unequal to everything, itself included.
    // `!` counts values above 0.5 as true, and the empty string is true. Only `?:` folds with one
    // arm unknown; `||` needs both sides.
    const Case cases[] = {
        {"(((5)))", "Integer(5)"},
        {"-(3)", "Integer(-3)"},
        {"- true", "Integer(-1)"},
        {"-\"a\"", "not constant"},
        {"-undefined", "not constant"},
        {"-0.0", "Float(-0.0)"},
        {"1 + 2.5", "Float(3.5)"},
        {"true + true", "Integer(2)"},
        {"9223372036854775807 + 1", "Integer(-9223372036854775808)"},
        {"-9223372036854775807 - 1 - 1", "Integer(9223372036854775807)"},
        {"7 / 2", "Float(3.5)"},
        {"1 / 0", "Float(inf)"},
        {"0 / 0", "Float(NaN)"},
        {"7 mod -3", "Integer(1)"},
        {"7 % -3", "Integer(1)"},
        {"-7 % 3", "Integer(-1)"},
        {"7.5 % 2", "Float(1.5)"},
        {"(-9223372036854775807 - 1) % -1", "Integer(0)"},
        {"7 div 2", "Integer(3)"},
        {"-7 div 2", "Integer(-3)"},
        {"7.9 div 2.9", "Integer(3)"},
        {"(-9223372036854775807 - 1) div -1", "Integer(-9223372036854775808)"},
        // Integer division by zero is left to fail at run time.
        {"1 div 0", "not constant"},
        {"1 % 0", "not constant"},
        {"1 mod false", "not constant"},
        {"1.5 % 0", "Float(NaN)"},
        {"1 << 64", "Integer(1)"},
        {"1 << 63", "Integer(-9223372036854775808)"},
        {"1 << -1", "Integer(-9223372036854775808)"},
        {"-8 >> 1", "Integer(-4)"},
        {"5.9 | 0", "Integer(5)"},
        {"~0", "Integer(-1)"},
        {"~2.5", "Integer(-3)"},
        {"1 == 1.0", "Boolean(true)"},
        {"true == 1", "Boolean(true)"},
        {"false == 0.0", "Boolean(true)"},
        {"undefined == undefined", "Boolean(true)"},
        {"undefined == 0", "Boolean(false)"},
        {"\"1\" == 1", "Boolean(false)"},
        {"\"a\" == \"a\"", "Boolean(true)"},
        {"\"a\" != \"b\"", "Boolean(true)"},
        {"0 / 0 == 0 / 0", "Boolean(false)"},
        {"0 / 0 != 0 / 0", "Boolean(true)"},
        {"\"a\" < \"b\"", "not constant"},
        {"undefined < 1", "not constant"},
        {"1 < 2.5", "Boolean(true)"},
        {"9007199254740993 > 9007199254740992.0", "Boolean(true)"},
        {"9007199254740993 == 9007199254740992.0", "Boolean(false)"},
        {"2 >= 2", "Boolean(true)"},
        {"1 > 0 / 0", "Boolean(false)"},
        {"!0", "Boolean(true)"},
        {"!-1", "Boolean(true)"},
        {"!0.5", "Boolean(true)"},
        {"!0.51", "Boolean(false)"},
        {"!\"\"", "Boolean(false)"},
        {"!undefined", "Boolean(true)"},
        {"undefined ?? 3", "Integer(3)"},
        {"0 ?? 3", "Integer(0)"},
        {"false || \"x\"", "Boolean(true)"},
        {"1 xor 2", "Boolean(false)"},
        {"true ? 1 : f()", "Integer(1)"},
        {"false ? f() : 2", "Integer(2)"},
        {"x ? 1 : 2", "not constant"},
        {"1 + x", "not constant"},
        {"true || x", "not constant"},
        {"\"a\" + \"b\"", "not constant"},
        {"\"s\"", "String(\"s\")"},
        {"1e16", "Float(1e16)"},
        {"0.0001", "Float(0.0001)"},
        {"0.00001", "Float(1e-5)"},
        {"[1]", "not constant"},
        {"E.A", "not constant"},
    };
    // The case text is printed with any mismatch, since one loop runs every case.
    for (const Case& c : cases) EXPECT_EQ(value_of(c.text), c.value) << c.text;
}

// A float always shows either a fraction or an exponent. Positional notation reaches up to 1e15;
// from the earlier cases, 1e16 already takes an exponent. Small values switch between 0.0001 and
// 0.00001, which is shown as 1e-5. Exponents carry no plus sign or leading zeros.
TEST(FloatDebug, ShortestFormsWithAFractionOrAnExponent) {
    EXPECT_EQ(float_debug(1.0), "1.0");
    EXPECT_EQ(float_debug(0.1), "0.1");
    EXPECT_EQ(float_debug(123.456), "123.456");
    EXPECT_EQ(float_debug(1e15), "1000000000000000.0");
    EXPECT_EQ(float_debug(1.5e-7), "1.5e-7");
    EXPECT_EQ(float_debug(-2.5e300), "-2.5e300");
    EXPECT_EQ(float_debug(-1.0 / 0.0), "-inf");
}

}  // namespace
}  // namespace anvil::compiler
