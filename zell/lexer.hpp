#pragma once
// The zell lexer: one token per call, on the parser's demand, so the text behind the first syntax
// error is never examined. It reports no errors: a character that starts no token becomes an
// `Invalid` token, which the parser refuses where it meets it.
//
// The text is UTF-8; a byte that does not begin a well-formed sequence reads as U+FFFD (an
// `Invalid` token one byte long). Character classes come from Unicode (White_Space, Alphabetic,
// and the general categories Nd, Nl and No for numeric characters); ASCII is classified by table.

#include <cstddef>
#include <optional>
#include <string_view>

#include "zell/token.hpp"

namespace zell {

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token, or none at the end of the text (and at every call after that).
    std::optional<ZellToken> next_token();

    // The byte offset of the next character not yet read.
    std::size_t offset() const { return pos_; }

private:
    ZellToken lex_number(std::size_t start);
    ZellToken lex_name(std::size_t start, std::size_t first_length);
    ZellToken lex_string(std::size_t start);

    std::string_view text_;
    // Every character before `pos_` belongs to a token already returned, or was skipped; a
    // character that was only looked at (the one ending a name or a number, the one after ">")
    // lies at `pos_` and is examined first by the next call.
    std::size_t pos_ = 0;
};

// Unicode character classes as the lexer uses them (exposed for tests).
bool is_zell_white_space(char32_t c);
bool is_zell_alphabetic(char32_t c);
bool is_zell_numeric(char32_t c);

}  // namespace zell
