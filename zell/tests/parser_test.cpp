/*
 * Checks the parser by turning each source into a compact text and comparing it with the expected
 * one. `parse_text` feeds `parse_source` and formats either the tree or the diagnostic through the
 * `testing::dump` helpers, and two parameterised tables of `ParseCase` run through the single
 * `ParsesTo` test. The nesting tests call `parse_source` directly, because they need to inspect
 * the diagnostic's label offsets and boundary depths rather than a whole dump.
 */
#include <gtest/gtest.h>

#include <string>

#include "zell/parser.hpp"
#include "zell/tests/tree_dump.hpp"

namespace zell {
namespace {

// The tree dump of a source, or its diagnostic after "error: ".
std::string parse_text(std::string_view text) {
    // `parse_source` yields either the statement list or a `Diagnostic`, so a success and a
    // failure can both be compared as one string.
    auto result = parse_source(text);
    if (!result) return "error: " + testing::dump(result.error());
    return testing::dump(*result);
}

struct ParseCase {
    std::string source;
    std::string expected;
};

class ParserTrees : public ::testing::TestWithParam<ParseCase> {};

// The source is streamed after the comparison, so a failing case names the input that produced it.
TEST_P(ParserTrees, ParsesTo) { EXPECT_EQ(parse_text(GetParam().source), GetParam().expected) << GetParam().source; }

// Expected texts use the tree_dump notation: expression statements end in ";", other statements do
// not, and an empty or comment-only source gives an empty statement list, which dumps as "".
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParserTrees,
    ::testing::Values(
        ParseCase{"", ""},
        ParseCase{"// only\n// comments\n", ""},
        // "+ -" and "/ * %" group to the right.
        ParseCase{"1 + 2 % 3;", "(+ 1 (% 2 3));"},
        ParseCase{"a - b - c;", "(- a (- b c));"},
        ParseCase{"a / b % c;", "(/ a (% b c));"},
        ParseCase{"a * b + c * d;", "(+ (* a b) (* c d));"},
        ParseCase{"a + b < c == d;", "(== (< (+ a b) c) d);"},
        ParseCase{"- - x;", "(- (- x));"},
        ParseCase{"!x == -y;", "(== (! x) (- y));"},
        ParseCase{"((1));", "(group (group 1));"},
        // "and" and "or" group to the left, every "and" before every "or".
        ParseCase{"a and b or c;", "(or (and a b) c);"},
        ParseCase{"a and b and c or d or e;", "(or (or (and (and a b) c) d) e);"},
        // "=" groups to the right; its value is a whole expression.
        ParseCase{"x = y = 1;", "(= x (= y 1));"},
        ParseCase{"a = b and c;", "(= a (and b c));"},
        ParseCase{"f(1, 2,);", "(call f 1 2);"},
        ParseCase{"f();", "(call f);"},
        ParseCase{"f(g(x), \"s\", true, false);", "(call f (call g x) \"s\" true false);"},
        ParseCase{"(f)(1);", "(call (group f) 1);"},
        ParseCase{"if x y; else z;", "(if x y; z;)"},
        ParseCase{"if (x) { y; }", "(if (group x) {y;})"},
        ParseCase{"if a if b c; else d;", "(if a (if b c; d;))"},
        ParseCase{"while x < 3 { x = x + 1; }", "(while (< x 3) {(= x (+ x 1));})"},
        ParseCase{"return;", "(return)"},
        ParseCase{"return 1 + 2;", "(return (+ 1 2))"},
        ParseCase{"var x;", "(var x)"},
        ParseCase{"var x = 1 + y;", "(var x (+ 1 y))"},
        ParseCase{"fun f(a, b = 2) {} resolve {}", "(fun f (a (b 2)) {} {})"},
        ParseCase{"section f(a, b = 2) {} resolve {}", "(fun f (a (b 2)) {} {})"},
        ParseCase{"fun f() { return; }", "(fun f () {(return)})"},
        ParseCase{"fun f(a,) {}", "(fun f (a) {})"},
        ParseCase{"sim { a; b; }", "(sim {a; b;})"},
        ParseCase{"free var x = 1;", "(free (var x 1))"},
        ParseCase{"{ { } x; } y;", "{{} x;} y;"}));

// A failure dumps as its message, then the label's half-open byte span and the label text. In "a <
// b < c;" the second "<" occupies byte 6, so the span reads @6..7.
INSTANTIATE_TEST_SUITE_P(
    SyntaxErrors, ParserTrees,
    ::testing::Values(
        // Comparisons and equalities do not chain: the second operator is left for the ";".
        ParseCase{"a < b < c;", "error: Unexpected token @6..7 'this token is not valid in this poisition'"},
        ParseCase{"a == b == c;", "error: Unexpected token @7..9 'this token is not valid in this poisition'"},
        ParseCase{"a or b and c;", "error: Unexpected token @7..10 'this token is not valid in this poisition'"},
        ParseCase{"(x) = 1;", "error: Invalid assignment target"},
        ParseCase{"1 = 2;", "error: Invalid assignment target"},
        ParseCase{"a and b = c;", "error: Invalid assignment target"},
        // The value is parsed before the target is checked.
        ParseCase{"1 = #;", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{"f(1)(2);", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{"f(,);", "error: Unexpected token @2..3 'this token is not valid in this poisition'"},
        ParseCase{"f(1 2);", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{"sim x;", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{";", "error: Unexpected token @0..1 'this token is not valid in this poisition'"},
        ParseCase{"else;", "error: Unexpected token @0..4 'this token is not valid in this poisition'"},
        ParseCase{"x = #;", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{"x = .5;", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        // A number holding a numeric character other than an ASCII digit has no value.
        ParseCase{"x = 2\u00b2;", "error: Unexpected token @4..7 'this token is not valid in this poisition'"},
        ParseCase{"(1;", "error: Unexpected token @2..3 'this token is not valid in this poisition'"},
        ParseCase{"var 1;", "error: Unexpected token @4..5 'this token is not valid in this poisition'"},
        ParseCase{"fun 1() {}", "error: Expected identifier @4..5 ''"},
        ParseCase{"fun f(,) {}", "error: Expected identifier @6..7 ''"},
        ParseCase{"fun f(a b) {}", "error: Unexpected token @8..9 'this token is not valid in this poisition'"},
        ParseCase{"fun f() x;", "error: Unexpected token @8..9 'this token is not valid in this poisition'"},
        ParseCase{"fun f() {} resolve x;", "error: Unexpected token @19..20 'this token is not valid in this poisition'"},
        // The end of the text.
        ParseCase{"{ x;", "error: Reached the end of the file while still expecting more tokens"},
        ParseCase{"var", "error: Reached the end of the file while still expecting more tokens"},
        ParseCase{"x = ", "error: Reached the end of the file while still expecting more tokens"},
        ParseCase{"if x", "error: Reached the end of the file while still expecting more tokens"},
        ParseCase{"var x = 1", "error: Reached the end of the file while still expecting a ;"},
        ParseCase{"x", "error: Reached the end of the file while still expecting a ;"},
        ParseCase{"(1", "error: Reached the end of the file while still expecting a )"},
        ParseCase{"f(1", "error: Reached the end of the file while still expecting a )"},
        ParseCase{"fun f", "error: Reached the end of the file while still expecting a ("},
        ParseCase{"sim", "error: Reached the end of the file while still expecting a {"},
        ParseCase{"fun", "error: Unexpected end of file when searching for function name"},
        ParseCase{"fun f(", "error: Unexpected end of file when searching for function name"}));

// ---- Nesting ----

const std::string kTooDeep = "Nesting too deep";
// The label text promises 256 levels; the block case in `TheLimitCountsLevels` pins that boundary,
// since 256 nested blocks parse and 257 fail.
const std::string kLimitLabel = "the nesting limit is 256";

using testing::repeat;

// The diagnostic of a source that must fail on nesting, checked to label a token that reads `token`.
void expect_too_deep(const std::string& source, std::string_view token) {
    auto result = parse_source(source);
    // The assertions stop the helper before `error()` or `label->` is read on a success or on an
    // unlabelled diagnostic.
    ASSERT_FALSE(result.has_value());
    const Diagnostic& d = result.error();
    EXPECT_EQ(d.message, kTooDeep);
    ASSERT_TRUE(d.label.has_value());
    EXPECT_EQ(d.label->message, kLimitLabel);
    // Slicing the source by the label's start and length shows which token the label covers,
    // independent of its offset.
    EXPECT_EQ(std::string_view(source).substr(d.label->start, d.label->end - d.label->start), token);
}

// Each source nests tens of thousands of levels, far past 256, and must come back as a diagnostic.
// For operator chains the labelled token is an operand, not the operator. Both the right-grouped
// "+", "*" and "=" chains and the left-grouped "and" and "or" chains reach the limit.
TEST(ParserNesting, DeepSourcesFailAtTheLimitInsteadOfExhaustingTheStack) {
    expect_too_deep(repeat("(", 10'000) + "1" + repeat(")", 10'000) + ";", "(");
    expect_too_deep("x = 1" + repeat(" + 1", 100'000) + ";", "1");
    expect_too_deep("x = 1" + repeat(" * 1", 100'000) + ";", "1");
    expect_too_deep(repeat("- ", 100'000) + "x;", "-");
    expect_too_deep("x" + repeat(" = x", 100'000) + ";", "x");
    expect_too_deep("x" + repeat(" and x", 100'000) + ";", "x");
    expect_too_deep("x" + repeat(" or x", 100'000) + ";", "x");
    expect_too_deep(repeat("{", 10'000) + repeat("}", 10'000), "{");
    expect_too_deep(repeat("free ", 10'000) + "x;", "free");
    // Each "else if" places a new `if` inside the previous one's else branch, so the chain nests
    // rather than lying flat.
    expect_too_deep("if a b;" + repeat(" else if a b;", 10'000), "b");
    // Each "f(" opens a call whose argument is the next call.
    expect_too_deep(repeat("f(", 10'000) + repeat(")", 10'000) + ";", "f");
}

TEST(ParserNesting, TheLimitCountsLevels) {
    // The statement is one level and its expression another, so 254 parentheses are the most an
    // expression statement can hold; with 255 the innermost expression, at "1", is one too deep.
    const auto parens = [](size_t n) { return repeat("(", n) + "1" + repeat(")", n) + ";"; };
    EXPECT_TRUE(parse_source(parens(254)).has_value());
    auto deep = parse_source(parens(255));
    ASSERT_FALSE(deep.has_value());
    // Each "(" is one byte, so 255 of them put "1" at byte 255 and the label spans 255..256.
    EXPECT_EQ(testing::dump(deep.error()), kTooDeep + " @255..256 '" + kLimitLabel + "'");

    const auto blocks = [](size_t n) { return repeat("{", n) + repeat("}", n); };
    // Blocks fit two more levels than parenthesised expressions do: 256 nest and 257 fail.
    EXPECT_TRUE(parse_source(blocks(256)).has_value());
    EXPECT_FALSE(parse_source(blocks(257)).has_value());

    // Beyond the limit at the end of the text there is no token to label.
    auto open = parse_source(repeat("{", 300));
    ASSERT_FALSE(open.has_value());
    // The nesting error is reported rather than the end-of-file one, even though the "}" never
    // come.
    EXPECT_EQ(open.error().message, kTooDeep);
}

TEST(ParserNesting, LongFlatSourcesAreNotNesting) {
    // Many statements and many arguments stay at one level.
    EXPECT_TRUE(parse_source(repeat("x = 1 + 2;\n", 10'000)).has_value());
    // The source ends in "1, );", relying on the trailing comma that the grammar table also
    // accepts in "f(1, 2,)".
    EXPECT_TRUE(parse_source("f(" + repeat("1, ", 10'000) + ");").has_value());
    // Two thousand sibling blocks inside one block only ever reach a depth of two.
    EXPECT_TRUE(parse_source("{" + repeat("{ x; }", 2'000) + "}").has_value());
}

}  // namespace
}  // namespace zell
