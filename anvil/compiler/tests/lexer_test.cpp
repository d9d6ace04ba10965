/*
 * Tests the tokenizer through a text form in which each token prints as its kind, its payload if
 * any, and its span in character positions. Tables cover line endings, comments, operators that
 * split, number and keyword edges, and each error with its message and span. Other tests check
 * positions after multi-byte UTF-8, interning of names, how quote_char writes characters, and a
 * full dump of a fixture script against a golden file.
 */
#include "anvil/compiler/front_end/lexer.hpp"

#include "anvil/compiler/front_end/constant.hpp"
#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

using namespace std::literals;
using testing::token_text;

class LexerTest : public testing::CompilerTest {
protected:
    // Returns the token text, or "error: " with the message, so a table can hold both outcomes as
    // strings.
    std::string lex(std::string_view text) {
        auto r = tokenize(text, names);
        if (!r) return "error: " + r.error().display();
        return token_text(*r);
    }
};

TEST_F(LexerTest, TokensOfSmallTexts) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"", "<eof>@0..0"},
        {"a\r\nb", "<identifier>a@0..1 <nl>@1..3 <identifier>b@3..4 <eof>@4..4"},
        {"a\n\rb", "<identifier>a@0..1 <nl>@1..3 <identifier>b@3..4 <eof>@4..4"},
        {"a\n\nb", "<identifier>a@0..1 <nl>@1..2 <nl>@2..3 <identifier>b@3..4 <eof>@4..4"},
        {"x//c\ny", "<identifier>x@0..1 <nl>@4..5 <identifier>y@5..6 <eof>@6..6"},
        {"/* a /* b */ c */", "<identifier>c@13..14 *@15..16 /@16..17 <eof>@17..17"},
        {"/* open", "<eof>@7..7"},
        {"a ?? b", "<identifier>a@0..1 ??@2..4 <identifier>b@5..6 <eof>@6..6"},
        {"a ?\?= b", "<identifier>a@0..1 ?\?=@2..5 <identifier>b@6..7 <eof>@7..7"},
        {"??", "??@0..2 <eof>@2..2"},
        {"?", "?@0..1 <eof>@1..1"},
        {"<<=", "<<@0..2 =@2..3 <eof>@3..3"},
        {"!==", "!=@0..2 =@2..3 <eof>@3..3"},
        {"1.2.3", "<float>1.2@0..3 <float>.3@3..5 <eof>@5..5"},
        {"1..2", "<float>1.@0..2 <float>.2@2..4 <eof>@4..4"},
        {"1e5 1.5e-3 1e 1e+", "<float>1e5@0..3 <float>1.5e-3@4..10 <float>1e@11..13 <float>1e+@14..17 <eof>@17..17"},
        {"1_000 0xFF_FF $ff $g", "<integer>1_000@0..5 <hex_integer>0xFF_FF@6..13 <dollar_hex_integer>$ff@14..17 "
                                "$@18..19 <identifier>g@19..20 <eof>@20..20"},
        {"0x 0x1e5 0X1", "<hex_integer>0x@0..2 <hex_integer>0x1e5@3..8 <hex_integer>0X1@9..12 <eof>@12..12"},
        {"12abc", "<integer>12@0..2 <identifier>abc@2..5 <eof>@5..5"},
        {"1_2e_3", "<float>1_2e@0..4 <identifier>_3@4..6 <eof>@6..6"},
        {"finally While while With with", "<identifier>finally@0..7 <identifier>While@8..13 While@14..19 "
                                         "<identifier>With@20..24 With@25..29 <eof>@29..29"},
        {"If if argument_count argument_counts", "<identifier>If@0..2 if@3..5 argument_count@6..20 "
                                               "<identifier>argument_counts@21..36 <eof>@36..36"},
        {"#macro # macro", "#macro@0..6 #@7..8 <identifier>macro@9..14 <eof>@14..14"},
        {"\"a\\\"b\" \"\\n\\t\\\\\"", "<string>a\"b@0..6 <string>\n\t\\@7..15 <eof>@15..15"},
        {"\"\xC3\xA9t\xC3\xA9\" x", "<string>\xC3\xA9t\xC3\xA9@0..5 <identifier>x@6..7 <eof>@7..7"},
        {"\t\f a", "<identifier>a@3..4 <eof>@4..4"},
        {"div mod and or xor && || ^^", "div@0..3 mod@4..7 and@8..11 or@12..14 xor@15..18 &&@19..21 ||@22..24 "
                                        "^^@25..27 <eof>@27..27"},
        {"+= -= *= /= %= &= |= ^= == >= >> ++ --", "+=@0..2 -=@3..5 *=@6..8 /=@9..11 %=@12..14 &=@15..17 "
                                                   "|=@18..20 ^=@21..23 ==@24..26 >=@27..29 >>@30..32 "
                                                   "++@33..35 --@36..38 <eof>@38..38"},
        {"()[]{}:;,.~@", "(@0..1 )@1..2 [@2..3 ]@3..4 {@4..5 }@5..6 :@6..7 ;@7..8 ,@8..9 .@9..10 ~@10..11 "
                         "@@11..12 <eof>@12..12"},
        {"a\n", "<identifier>a@0..1 <nl>@1..2 <eof>@2..2"},
    };
    // Every expected text ends with an <eof> token whose empty span sits at the end of the text.
    for (const Case& c : cases) EXPECT_EQ(lex(c.text), c.tokens) << "text: " << c.text;
}

TEST_F(LexerTest, PositionsCountCharactersAfterMultiByteText) {
    // "é" is two bytes, "€" three and "😀" four; each is one position.
    auto r = tokenize("/* \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 */ x \"\xE2\x82\xAC\" y", names);
    ASSERT_TRUE(r);
    EXPECT_EQ(token_text(*r), "<identifier>x@10..11 <string>\xE2\x82\xAC@12..15 <identifier>y@16..17 <eof>@17..17");
}

TEST_F(LexerTest, KeywordsHaveNoPayloadAndNamesAreInternedOnce) {
    // The tokens are var, foo, = and foo, so indexes 1 and 3 are the two occurrences of foo.
    auto r = tokenize("var foo = foo", names);
    ASSERT_TRUE(r);
    const auto& t = *r;
    EXPECT_EQ(t[0].kind, TokenKind::Var);
    // A keyword is identified by its kind alone and carries no payload.
    EXPECT_EQ(t[0].payload, nullptr);
    EXPECT_EQ(t[1].payload, t[3].payload);
    // The payload is the very pointer intern_string returns for "foo" on the test's context, so
    // names and the context share one intern table.
    EXPECT_EQ(t[1].payload, vm::intern_string(cx(), "foo"));
}

TEST_F(LexerTest, ErrorsAndTheirTexts) {
    struct Case {
        std::string_view text;
        const char* message;
        uint64_t start, end;
    };
    // An unclosed string gives an empty span where it stopped, at the end of input or at a newline
    // (3..3), so strings cannot cross lines. A bad escape spans the backslash and the character
    // after it, and a directive error spans the whole # word, 0..7 for #region.
    const Case cases[] = {
        {"\"abc", "expected matching '\"' for string", 4, 4},
        {"\"ab\ncd\"", "expected matching '\"' for string", 3, 3},
        {"\"ab\\", "expected matching '\"' for string", 4, 4},
        {"\"a\\qb\"", "invalid string escape char 'q'", 2, 4},
        {"\"a\\\nb\"", "invalid string escape char '\\n'", 2, 4},
        {"\"\\\xC3\xA9\"", "invalid string escape char '\xC3\xA9'", 1, 3},
        {"x = \xC3\xA9", "unexpected character: '\xC3\xA9'", 4, 5},
        {"\xEF\xBB\xBFx", "unexpected character: '\\u{feff}'", 0, 1},
        {"a\vb", "unexpected character: '\\u{b}'", 1, 2},
        {"a\x01", "unexpected character: '\\u{1}'", 1, 2},
        {"a\0b"sv, "unexpected character: '\\0'", 1, 2},
        {"'a'", "unexpected character: '\\''", 0, 1},
        {"a\\b", "unexpected character: '\\\\'", 1, 2},
        {"`", "unexpected character: '`'", 0, 1},
        {"\x7F", "unexpected character: '\\u{7f}'", 0, 1},
        {"#region x", "no such # directive \"#region\"", 0, 7},
        {"#macros", "no such # directive \"#macros\"", 0, 7},
        // Bytes that are not UTF-8 show as U+FFFD, wherever they stand.
        {"ab \xFF", "unexpected character: '\xEF\xBF\xBD'", 3, 4},
        {"\"\xC3\xA9\xC3\"", "unexpected character: '\xEF\xBF\xBD'", 2, 3},
        {"// \xE0\x80\x80", "unexpected character: '\xEF\xBF\xBD'", 3, 4},
        {"\xED\xA0\x80", "unexpected character: '\xEF\xBF\xBD'", 0, 1},
    };
    for (const Case& c : cases) {
        auto r = tokenize(c.text, names);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().display(), c.message) << c.text;
        EXPECT_EQ(r.error().span, Span(c.start, c.end)) << c.text;
    }
}

TEST(QuoteChar, EscapedForms) {
    EXPECT_EQ(quote_char('a'), "'a'");
    EXPECT_EQ(quote_char('"'), "'\"'");
    EXPECT_EQ(quote_char('\r'), "'\\r'");
    EXPECT_EQ(quote_char('\t'), "'\\t'");
    EXPECT_EQ(quote_char(0x200B), "'\\u{200b}'");
    EXPECT_EQ(quote_char(0x10FFFF), "'\\u{10ffff}'");
    EXPECT_EQ(quote_char(0x1F600), "'\xF0\x9F\x98\x80'");
}

TEST_F(LexerTest, FullTokenDumpOfAScript) {
    std::string source = testing::read_file("tests/fixtures/tokens.gml");
    // An empty fixture fails here rather than giving a trivial dump.
    ASSERT_FALSE(source.empty());
    auto r = tokenize(source, names);
    ASSERT_TRUE(r) << r.error().display();
    std::string dump;
    for (const Token& t : *r) {
        // Each line holds start..end, the kind as its enum number and display text, and the quoted
        // payload when there is one. Because the number is printed, reordering TokenKind changes
        // the golden file.
        dump += std::to_string(t.span.start) + ".." + std::to_string(t.span.end) + " " +
                std::to_string(int(t.kind)) + " " + std::string(token_display(t.kind));
        if (t.payload) dump += " " + quote_text(t.payload->view());
        dump += "\n";
    }
    testing::expect_golden("tests/golden/tokens.txt", dump);
}

}  // namespace
}  // namespace anvil::compiler
