#pragma once
// UTF-8 helpers over script string bytes: counting and skipping characters without decoding each
// one (a character starts at every byte that is not a continuation byte), decoding at either end,
// and validation with the position and length of the first bad sequence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "anvil/stdlib/errors.hpp"

namespace anvil::stdlib::utf8 {

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

size_t count_chars(std::string_view s);
// The byte offset after skipping `n` characters from `from` (the end when fewer remain).
size_t skip_chars(std::string_view s, size_t from, uint64_t n);
// The start of the character that contains byte `offset` (offset itself at a boundary).
size_t char_start(std::string_view s, size_t offset);

struct Decoded {
    char32_t code_point;
    size_t length;
};
// The first / last character of a non-empty text (an ill-formed byte decodes as U+FFFD of length 1).
Decoded decode_first(std::string_view s);
Decoded decode_last(std::string_view s);

// The length of the well-formed sequence at the start of `s`, or 0 when it is ill-formed.
size_t sequence_length(std::string_view s);

// Appends the UTF-8 form of a scalar value.
void encode(std::string& out, char32_t cp);

// The first ill-formed sequence of `bytes`, if any.
std::optional<Utf8Error> validate(std::string_view bytes);

bool is_white_space(char32_t cp);

}  // namespace anvil::stdlib::utf8
