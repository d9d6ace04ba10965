/*
 * Maps each token kind to two texts, its enumerator name and its written form, through one table
 * indexed by the kind's underlying value. `kind_name` and `written_form` read that table.
 * `display_text` adds the payload-carrying kinds, using the token's text, a number formatted by
 * `float_display`, or a double-quoted string.
 */
#include "zell/token.hpp"

#include <array>

#include "anvil/vm/float_text.hpp"

namespace zell {

namespace {

struct KindTexts {
    std::string_view name;
    std::string_view written;
};

// Lookup indexes by the enum's numeric value, so entries must stay in declaration order. Sizing by
// `kTokenKindCount` rejects extra entries at compile time, while missing ones would become empty
// views.
constexpr std::array<KindTexts, kTokenKindCount> kKindTexts{{
    {"LeftParen", "("},       {"RightParen", ")"},     {"LeftBrace", "{"},        {"RightBrace", "}"},
    {"Greater", ">"},         {"GreaterEqual", ">="},  {"Less", "<"},             {"LessEqual", "<="},
    {"Equal", "="},           {"Bang", "!"},           {"DoubleEqual", "=="},     {"BangEqual", "!="},
    {"Minus", "-"},           {"Plus", "+"},           {"Star", "*"},             {"Percent", "%"},
    {"Slash", "/"},           {"True", "true"},        {"False", "false"},        {"And", "and"},
    {"Or", "or"},             {"If", "if"},            {"Else", "else"},          {"While", "while"},
    {"Fun", "fun"},           {"Var", "var"},          {"Return", "return"},      {"Comma", ","},
    {"Resolve", "resolve"},   {"Identifier", "identifier"}, {"Number", "number"}, {"String", "string"},
    {"SemiColon", ";"},       {"Simultaneous", "sim"}, {"Free", "free"},          {"Invalid", "invalid"},
}};

}  // namespace

std::string_view kind_name(TokenKind kind) { return kKindTexts[static_cast<std::size_t>(kind)].name; }

std::string_view written_form(TokenKind kind) { return kKindTexts[static_cast<std::size_t>(kind)].written; }

// Payload kinds use their payload; every other kind, `Invalid` included, falls back to its written
// form.
std::string display_text(const TokenType& type) {
    switch (type.kind) {
        case TokenKind::Identifier: return type.text;
        case TokenKind::Number: return anvil::vm::float_display(type.number);
        case TokenKind::String: return "\"" + type.text + "\"";
        default: return std::string(written_form(type.kind));
    }
}

}  // namespace zell
