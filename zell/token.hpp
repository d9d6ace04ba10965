#pragma once
// Tokens of the zell language: the kind with its payload, and where the token lies in the source.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zell {

// In declaration order; the JSON tree names a token kind by its enumerator name.
enum class TokenKind : uint8_t {
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    Greater,
    GreaterEqual,
    Less,
    LessEqual,
    Equal,
    Bang,
    DoubleEqual,
    BangEqual,
    Minus,
    Plus,
    Star,
    Percent,
    Slash,
    True,
    False,
    And,
    Or,
    If,
    Else,
    While,
    Fun,  // "fun" or "section"
    Var,
    Return,
    Comma,
    Resolve,
    Identifier,  // payload: text
    Number,      // payload: number
    String,      // payload: text
    SemiColon,
    Simultaneous,  // "sim"
    Free,
    Invalid,  // payload: character
};

inline constexpr std::size_t kTokenKindCount = static_cast<std::size_t>(TokenKind::Invalid) + 1;

// The enumerator's name: "LeftParen", "Identifier", ...
std::string_view kind_name(TokenKind kind);

// A token kind with its payload. Only `Identifier` and `String` use `text`, only `Number` uses
// `number` and `number_is_decimal`, only `Invalid` uses `character`.
struct TokenType {
    TokenKind kind = TokenKind::Invalid;
    // False for a number whose text holds a numeric character other than the ASCII digits: such
    // text has no decimal value, and the parser refuses the token.
    bool number_is_decimal = true;
    char32_t character = 0;
    double number = 0.0;
    std::string text;

    static TokenType simple(TokenKind kind) { return TokenType{kind, true, 0, 0.0, {}}; }
    static TokenType identifier(std::string text) { return TokenType{TokenKind::Identifier, true, 0, 0.0, std::move(text)}; }
    static TokenType string(std::string text) { return TokenType{TokenKind::String, true, 0, 0.0, std::move(text)}; }
    static TokenType decimal(double value) { return TokenType{TokenKind::Number, true, 0, value, {}}; }
    static TokenType invalid(char32_t c) { return TokenType{TokenKind::Invalid, true, c, 0.0, {}}; }

    friend bool operator==(const TokenType&, const TokenType&) = default;
};

// The display text: the written form of the kind ("fun" for `Fun`), an identifier's text, a
// number in its shortest decimal form, a string in double quotes, "invalid" for `Invalid`.
std::string display_text(const TokenType& type);
// The written form of a kind without payload; the parser names an expected kind with it.
std::string_view written_form(TokenKind kind);

struct ZellToken {
    TokenType token_type;
    // Byte offsets in the source: the first byte of the token and just past its last byte.
    std::size_t start = 0;
    std::size_t end = 0;

    TokenKind kind() const { return token_type.kind; }
    friend bool operator==(const ZellToken&, const ZellToken&) = default;
};

}  // namespace zell
