#pragma once
// The lexer: one chunk's UTF-8 text to a token vector. Blanks and comments are dropped; line
// breaks are tokens (macro bodies end at them, and the parser's postfix rule looks at them).
// Positions count characters (Unicode scalar values) from the start of the text.

#include <string>
#include <string_view>
#include <vector>

#include "anvil/compiler/front_end/name_interner.hpp"
#include "anvil/compiler/front_end/token.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler {

enum class LexErrorKind : uint8_t {
    UnfinishedString,
    InvalidStringEscape,
    UnexpectedCharacter,
    BadDirective,
};

struct LexError {
    LexError(LexErrorKind k, Span s, char32_t c = 0, std::string d = {})
        : kind(k), span(s), character(c), directive(std::move(d)) {}

    LexErrorKind kind;
    Span span;
    // The offending character (`InvalidStringEscape`, `UnexpectedCharacter`); U+FFFD stands for
    // a byte that is not valid UTF-8.
    char32_t character = 0;
    // The directive name after `#` (`BadDirective`).
    std::string directive;

    std::string display() const;
    std::string debug() const;
};

// The whole token vector, always ending in exactly one `Eof` token with an empty span at the end
// of the text, or the first error.
Result<std::vector<Token>, LexError> tokenize(std::string_view text, NameInterner& names);

// Interns the collected text of an identifier, number or string token.
inline vm::String* intern_lexeme(NameInterner& names, std::string_view text) { return names.intern(text); }

// A character in single quotes, escaped as messages show it: '\n', '\'', '\u{feff}'.
std::string quote_char(char32_t c);

// The byte offset of the first byte that does not belong to a valid UTF-8 sequence, or the
// text's size when it is all valid.
size_t first_invalid_utf8(std::string_view text);

}  // namespace anvil::compiler
