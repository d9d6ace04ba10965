/*
 * Checks `expand` against tables of texts and the one-line form `describe` gives each result, so
 * every case is a single string comparison. The tables cover plain texts, texts with groups, and
 * malformed texts with the error kind and message they must give. Further tests pin error offsets,
 * the debug forms of chunks, and the token kinds the lexer returns, including a multi-byte
 * character.
 */
#include "schlep_macros/expand.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace schlep_macros {
namespace {

// The expansion as one line: `plain: text`, or `name=text | name=text` in name order, or
// `Kind: message`.
std::string describe(std::string_view text) {
    // The error is checked first, because only a successful result holds an `Expansion` to
    // inspect.
    auto result = expand(text);
    if (!result) return std::string(result.error().kind_name()) + ": " + result.error().message();
    // A text with no group yields `Plain`; any other successful result is `Macros`, so the
    // unchecked `std::get` below is safe to reach.
    if (auto* plain = std::get_if<Plain>(&*result)) return "plain: " + plain->text;
    std::string out;
    // `std::map` iterates in byte order of the names, so "else" comes before "he" and "she", as
    // the expected strings require.
    for (const auto& [name, variant] : std::get<Macros>(*result).variants) {
        if (!out.empty()) out += " | ";
        out += name + "=" + variant;
    }
    return out;
}

// Words outside groups appear in every variant, while a group's words appear only in its own
// variant. For example, "<he>He</he> said; <she>She</she> wrote." gives he="He said;  wrote." with
// two spaces, because the she group drops out. "<>" and "</>" name an empty variant, written as
// "=axb".
TEST(Expand, TextsAndTheirVariants) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "plain: "},
        {"Good morning, farmer!", "plain: Good morning, farmer!"},
        {"caf\xC3\xA9 \xE2\x80\x94 ok", "plain: caf\xC3\xA9 \xE2\x80\x94 ok"},
        {"a<>x</>b", "=axb"},
        {"<he>him</he> and <he>his</he>", "he=him and his"},
        {"Tell <he>him</he><she>her</she> hi, <he>he</he><she>she</she> waits.",
         "he=Tell him hi, he waits. | she=Tell her hi, she waits."},
        {"<he>He</he> said; <she>She</she> wrote.", "he=He said;  wrote. | she= said; She wrote."},
        {"I saw <he>him</he><she>her</she><else>them</else>.", "else=I saw them. | he=I saw him. | she=I saw her."},
        {"<big cat>roar</big cat>", "big cat=roar"},
        {"<elsewhere>x</elsewhere>", "elsewhere=x"},
    };
    // Streaming `text` into the failure message names the input that failed.
    for (const auto& [text, expected] : cases) EXPECT_EQ(describe(text), expected) << text;
}

// Each expected string is `kind_name()`, then ": ", then `message()`, which is exactly what
// `describe` builds for an error.
TEST(Expand, ErrorsNameTheFirstProblem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<he>him</she>", "MacroMismatch: expected macro `he` but got `she`"},
        {"<else>them</he>", "MacroMismatch: expected macro `else` but got `he`"},
        {"<he>him</else>", "MacroMismatch: expected macro `he` but got `else`"},
        {"</he> hello", "UnexpectedChunk: did not expect chunk `Close(Macro(\"he\"))` in this position"},
        {"a </else>", "UnexpectedChunk: did not expect chunk `Close(Else)` in this position"},
        {"</a\"b> x", "UnexpectedChunk: did not expect chunk `Close(Macro(\"a\\\"b\"))` in this position"},
        {"1 > 0", "UnexpectedToken: '>' is not valid in this position"},
        {"<he>a<b</he>", "ExpectedToken: expected this to be '</'"},
        {"<he>a>b</he>", "ExpectedToken: expected this to be '</'"},
        {"<he<", "ExpectedToken: expected this to be '>'"},
        {"<he>x</he<", "ExpectedToken: expected this to be '>'"},
        {"</he<", "ExpectedToken: expected this to be '>'"},
        {"<he>", "UnexpectedEndOfInput: reached the end of the file in the middle of parsing a statement"},
        {"<he>him", "UnexpectedEndOfInput: reached the end of the file in the middle of parsing a statement"},
        {"hi <h", "UnexpectedEndOfInput: reached the end of the file in the middle of parsing a statement"},
        {"<he>x</he", "UnexpectedEndOfInput: reached the end of the file in the middle of parsing a statement"},
        {"<he>x<", "ExpectedToken: expected this to be '</'"},
        {"<", "UnexpectedEndOfInput: reached the end of the file in the middle of parsing a statement"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(describe(text), expected) << text;
}

// The offset is where the problem token starts. In "ab <he>x</she>", the "</" is at byte 8 (a0 b1
// space2 <3 h4 e5 >6 x7). In "ab > c", the stray ">" is at byte 3.
TEST(Expand, ErrorsCarryTheirPlace) {
    auto mismatch = expand("ab <he>x</she>");
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().offset, 8u);
    auto caret = expand("ab > c");
    ASSERT_FALSE(caret);
    EXPECT_EQ(caret.error().offset, 3u);
}

// Text is shown escaped ("\n" becomes \\n), `from_name("else")` gives the else tag, and an empty
// name is an ordinary `Macro("")`.
TEST(Expand, ChunkDebugForms) {
    EXPECT_EQ((MacroNode{MacroNode::Kind::Text, "a\nb", {}}).debug(), "Text(\"a\\nb\")");
    EXPECT_EQ((MacroNode{MacroNode::Kind::Open, {}, MacroTag::from_name("else")}).debug(), "Open(Else)");
    EXPECT_EQ((MacroNode{MacroNode::Kind::Close, {}, MacroTag::from_name("")}).debug(), "Close(Macro(\"\"))");
}

// "<" followed by anything but "/" is `LeftCaret`, and the two bytes of "é" form one `Char`.
TEST(Lexer, TokensOfEachKind) {
    Lexer lexer("a</b><\xC3\xA9>");
    std::vector<std::pair<TokKind, std::string>> tokens;
    // `next` returns false at the end of the text, which ends the loop.
    for (Tok tok; lexer.next(tok);)
        tokens.emplace_back(tok.kind, std::string(lexer.text().substr(tok.start, tok.end - tok.start)));
    const std::vector<std::pair<TokKind, std::string>> expected = {
        {TokKind::Char, "a"},      {TokKind::LeftCaretSlash, "</"}, {TokKind::Char, "b"},
        {TokKind::RightCaret, ">"}, {TokKind::LeftCaret, "<"},      {TokKind::Char, "\xC3\xA9"},
        {TokKind::RightCaret, ">"},
    };
    EXPECT_EQ(tokens, expected);
}

}  // namespace
}  // namespace schlep_macros
