/*
 * Maps each token kind to the fixed text that parse errors print for it, through one constant
 * table indexed by the kind's number.
 */
#include "anvil/compiler/front_end/token.hpp"

#include <array>

namespace anvil::compiler {

namespace {

constexpr std::array<std::string_view, kTokenKindCount> kDisplay = {
    "<eof>", "<nl>", "#macro",
    "(", ")", "[", "]", "{", "}", ":", ";", ",", ".",
    "+", "-", "!", "/", "*", "%", "&", "|", "~", "^",
    "div", "mod", "and", "or", "xor",
    "?", "#", "@", "$",
    "=",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "?\?=",
    "==", "!=", "<", "<=", ">", ">=",
    "??", "++", "--", "&&", "||", "^^", "<<", ">>",
    "enum", "function", "constructor", "var", "static", "globalvar", "switch", "case", "default",
    "break", "continue", "if", "else", "for", "repeat",
    "While", "With",
    "return", "exit", "throw", "try", "catch",
    "finally",
    "undefined", "true", "false", "global", "self", "other", "new", "argument", "argument_count",
    "<integer>", "<hex_integer>", "<dollar_hex_integer>", "<float>", "<identifier>", "<string>",
};

}  // namespace

std::string_view token_display(TokenKind kind) {
    size_t i = size_t(kind);
    // A value past the table, such as one cast from a bad byte, gets `<invalid token>`.
    return i < kDisplay.size() ? kDisplay[i] : std::string_view("<invalid token>");
}

}  // namespace anvil::compiler
