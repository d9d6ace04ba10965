#include <gtest/gtest.h>

#include <string>

#include "zell/lexer.hpp"
#include "zell/tests/tree_dump.hpp"

namespace zell {
namespace {

using testing::lex_all;

struct LexCase {
    std::string text;
    std::string tokens;
};

class LexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, YieldsTheTokens) { EXPECT_EQ(lex_all(GetParam().text), GetParam().tokens) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, LexerTokens,
    ::testing::Values(
        LexCase{"", ""},
        LexCase{" \t\r\n // nothing but a comment\n// and another", ""},
        LexCase{"a>=b", "Identifier(a) GreaterEqual Identifier(b)"},
        LexCase{"a> =b", "Identifier(a) Greater Equal Identifier(b)"},
        LexCase{"x // some words\ny", "Identifier(x) Identifier(y)"},
        LexCase{"x // to a carriage return\ry", "Identifier(x) Identifier(y)"},
        LexCase{"x / / y", "Identifier(x) Slash Slash Identifier(y)"},
        LexCase{"\"never closed", "String(never closed)"},
        LexCase{"\"a\\\"", "String(a\\)"},
        LexCase{"\"line\nbreak\" x", "String(line\nbreak) Identifier(x)"},
        LexCase{"section fun Section iffy trueish", "Fun Fun Identifier(Section) Identifier(iffy) Identifier(trueish)"},
        LexCase{"1.5.2", "Number(1.5) Invalid(.) Number(2)"},
        LexCase{"3.", "Number(3)"},
        LexCase{".5", "Invalid(.) Number(5)"},
        LexCase{"12abc", "Number(12) Identifier(abc)"},
        LexCase{"007.250", "Number(7.25)"},
        LexCase{"\u00e9" "1", "Identifier(\u00e9" "1)"},
        LexCase{"ab\u00e9", "Identifier(ab) Identifier(\u00e9)"},
        LexCase{"_x1 \u65e5\u672c", "Identifier(_x1) Identifier(\u65e5) Identifier(\u672c)"},
        LexCase{"a\u00a0b\u3000c\u2028d\u0085e\u000bf", "Identifier(a) Identifier(b) Identifier(c) Identifier(d) Identifier(e) Identifier(f)"},
        LexCase{"#", "Invalid(#)"},
        LexCase{"$&':?[]^|~@\\`", "Invalid($) Invalid(&) Invalid(') Invalid(:) Invalid(?) Invalid([) Invalid(]) Invalid(^) "
                                  "Invalid(|) Invalid(~) Invalid(@) Invalid(\\) Invalid(`)"},
        // Control characters other than the white-space ones, a digit that is not ASCII, a
        // symbol, a byte that is not UTF-8.
        LexCase{"\x01 \u0663 \u00b2 \u20ac \xff", "Invalid(U+0001) Invalid(U+0663) Invalid(U+00B2) Invalid(U+20AC) Invalid(U+FFFD)"},
        // A number may hold any numeric character after its first digit, but then has no value.
        LexCase{"2\u00b2 1.\u0663 4\u216b", "Number(not decimal) Number(not decimal) Number(not decimal)"},
        // A letter number starts a name.
        LexCase{"\u216b", "Identifier(\u216b)"},
        LexCase{"(){}>>=<<= == ! != -+*%/", "LeftParen RightParen LeftBrace RightBrace Greater GreaterEqual Less LessEqual "
                                           "DoubleEqual Bang BangEqual Minus Plus Star Percent Slash"},
        LexCase{"a=!=b", "Identifier(a) Equal BangEqual Identifier(b)"},
        LexCase{"true false and or if else while fun var return , resolve ; sim free",
                "True False And Or If Else While Fun Var Return Comma Resolve SemiColon Simultaneous Free"},
        LexCase{"True AND Var", "Identifier(True) Identifier(AND) Identifier(Var)"},
        LexCase{"> = ! <", "Greater Equal Bang Less"}));

TEST(Lexer, ANumberBeyondTheLargestDoubleIsInfinite) {
    const std::string digits = "1" + std::string(309, '0');  // 310 digits
    EXPECT_EQ(lex_all(digits), "Number(inf)");
    EXPECT_EQ(lex_all(digits + ".5"), "Number(inf)");
    // 309 digits still fit; a long fraction and a long run of zeros round correctly.
    EXPECT_EQ(lex_all("1" + std::string(308, '0')), "Number(" + anvil::vm::float_display(1e308) + ")");
    EXPECT_EQ(lex_all("0." + std::string(400, '0') + "1"), "Number(0)");
    EXPECT_EQ(lex_all("0.1000000000000000055511151231257827"), "Number(0.1)");
    EXPECT_EQ(lex_all("9007199254740993"), "Number(9007199254740992)");
}

TEST(Lexer, TokensCarryTheirByteOffsets) {
    // A token runs from its first byte to just past its last one; a string includes its quotes,
    // or runs to the end of the text when it is not closed.
    const std::string text = "  ab \"cd\"\u00a012.5>=\u00e9x\"open";
    Lexer lexer(text);
    std::vector<std::pair<size_t, size_t>> ranges;
    while (auto t = lexer.next_token()) ranges.emplace_back(t->start, t->end);
    const std::vector<std::pair<size_t, size_t>> expected = {{2, 4}, {5, 9}, {11, 15}, {15, 17}, {17, 20}, {20, 25}};
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(ranges.back().second, text.size());
}

TEST(Lexer, KeepsReportingTheEndOnceReached) {
    Lexer lexer("x");
    ASSERT_TRUE(lexer.next_token().has_value());
    EXPECT_FALSE(lexer.next_token().has_value());
    EXPECT_FALSE(lexer.next_token().has_value());
}

TEST(Lexer, ALookedAtCharacterIsReadAgainByTheNextCall) {
    // The "=" after ">" and the letter after a number were only looked at, not taken.
    Lexer lexer("1x>y");
    auto one = lexer.next_token();
    EXPECT_EQ(lexer.offset(), 1u);
    auto x = lexer.next_token();
    ASSERT_TRUE(x && one);
    EXPECT_EQ(x->token_type, TokenType::identifier("x"));
    auto greater = lexer.next_token();
    EXPECT_EQ(greater->token_type, TokenType::simple(TokenKind::Greater));
    EXPECT_EQ(lexer.offset(), 3u);
}

TEST(Lexer, DisplayTexts) {
    EXPECT_EQ(display_text(TokenType::simple(TokenKind::Fun)), "fun");
    EXPECT_EQ(display_text(TokenType::simple(TokenKind::SemiColon)), ";");
    EXPECT_EQ(display_text(TokenType::simple(TokenKind::Simultaneous)), "sim");
    EXPECT_EQ(display_text(TokenType::identifier("abc")), "abc");
    EXPECT_EQ(display_text(TokenType::string("a b")), "\"a b\"");
    EXPECT_EQ(display_text(TokenType::decimal(2.5)), "2.5");
    EXPECT_EQ(display_text(TokenType::invalid(U'#')), "invalid");
}

}  // namespace
}  // namespace zell
