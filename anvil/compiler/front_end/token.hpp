#pragma once
// Tokens of the script language: what the lexer produces and the macro step and parser consume.

#include <cstdint>
#include <string_view>

#include "anvil/util/span.hpp"

namespace anvil::vm {
class String;
}

namespace anvil::compiler {

using util::Span;

// One byte per kind; the numbering is fixed (0 to 93) because operator codes are derived from it
// (an assignment operator is its token kind minus `Equal`).
enum class TokenKind : uint8_t {
    Eof = 0,
    Newline,
    Macro,
    LeftParen,  // 3
    RightParen,
    LeftBracket,
    RightBracket,
    LeftBrace,
    RightBrace,
    Colon,
    Semicolon,
    Comma,
    Dot,
    Plus,  // 13
    Minus,
    Bang,
    Slash,
    Star,
    Percent,
    Ampersand,
    Pipe,
    Tilde,
    Caret,
    Div,  // 23
    Mod,
    And,
    Or,
    Xor,
    Question,  // 28
    Hash,
    At,
    Dollar,
    Equal,  // 32
    PlusEqual,
    MinusEqual,
    StarEqual,
    SlashEqual,
    PercentEqual,
    AmpersandEqual,
    PipeEqual,
    CaretEqual,
    DoubleQuestionEqual,  // 41
    DoubleEqual,
    BangEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    DoubleQuestion,  // 48
    DoublePlus,
    DoubleMinus,
    DoubleAmpersand,
    DoublePipe,
    DoubleCaret,
    DoubleLess,
    DoubleGreater,
    Enum,  // 56
    Function,
    Constructor,
    Var,
    Static,
    GlobalVar,
    Switch,
    Case,
    Default,
    Break,
    Continue,
    If,
    Else,
    For,
    Repeat,
    While,  // 71
    With,
    Return,
    Exit,
    Throw,
    Try,
    Catch,
    Finally,  // 78: never produced, `finally` lexes as an identifier
    Undefined,
    True,
    False,
    Global,
    Self,
    Other,
    New,
    Argument,
    ArgumentCount,
    Integer,  // 88
    HexInteger,
    DollarHexInteger,
    Float,
    Identifier,
    String,  // 93
};

inline constexpr int kTokenKindCount = 94;

// The fixed text parse errors print for a kind: the character or keyword itself, "<eof>",
// "<identifier>" and so on ("While" and "With" are capitalised).
std::string_view token_display(TokenKind kind);

// True for the kinds whose token carries its text: the four number kinds, identifiers, strings.
constexpr bool has_payload(TokenKind kind) {
    return uint8_t(kind) >= uint8_t(TokenKind::Integer) && uint8_t(kind) <= uint8_t(TokenKind::String);
}

struct Token {
    TokenKind kind = TokenKind::Eof;
    // The interned text for kinds with a payload (numbers as written, identifier names, string
    // contents after escapes); null otherwise.
    vm::String* payload = nullptr;
    Span span;
};

}  // namespace anvil::compiler
