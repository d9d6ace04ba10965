#pragma once
// Text forms shared by the asset database's messages: quoted strings as the debug rendering shows
// them, and floats as the TOML reader's messages show them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "anvil/util/debug_text.hpp"

namespace kiln::kla {

// The text in double quotes, with its escapes (the one debug form, shared with every component).
using anvil::util::debug_quoted;

// A float as the reader's messages write it: shortest round-trip digits, never an exponent, and
// a ".0" on integral values ("1.5", "16.0", "inf", "-inf", "NaN").
std::string float_text(double value);

// Where a byte string stops being valid UTF-8: the length of its valid prefix, and the length of
// the invalid sequence found there (none when the text ends inside a sequence).
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;
    // "invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 5"
    std::string message() const;
};

std::optional<Utf8Error> check_utf8(std::string_view bytes);

// A place in a text as editors show it: line and column from 1, columns counted in characters.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// The place of byte `offset` of `text`, whose bytes before it are UTF-8 (as `valid_up_to` promises).
TextPosition text_position(std::string_view text, std::size_t offset);

// "line 3, column 7: invalid utf-8 sequence of 1 bytes from index 59": where in `text` the error
// of `check_utf8(text)` stands, then its message.
std::string utf8_error_text(std::string_view text, const Utf8Error& error);

}  // namespace kiln::kla
