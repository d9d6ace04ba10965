/*
 * Implements the text helpers behind the reader's messages. float_text lays out a float
 * positionally from the shortest digits that to_chars gives. check_utf8 finds the first place a
 * byte string breaks UTF-8, and text_position with utf8_error_text turns that byte offset into a
 * line and column. The Utf8Error from check_utf8 feeds both its own message and utf8_error_text.
 */
#include "kiln/kla/text_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace kiln::kla {

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, then laid out positionally by hand: the
    // fixed form of to_chars would print the exact binary expansion of large values.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e_at; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    // atoi accepts the explicit sign that to_chars writes, as in "+05" or "-07".
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    // digits = d0 d1 d2 ... with the decimal point after d0, scaled by 10^exponent.
    const int point = 1 + exponent;  // number of digits before the decimal point
    // For example, 1e-7 gives digits 1 and exponent -7, so point is -6 and the text is "0.", six
    // zeros, then 1.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string Utf8Error::message() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

// A newline starts a new line at column 1, and continuation bytes (10xxxxxx) are skipped, so a
// two-byte é advances the column once. An offset past the end is clamped to the text's length.
TextPosition text_position(std::string_view text, std::size_t offset) {
    TextPosition at;
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((c & 0xC0) != 0x80) {  // the first byte of a character
            ++at.column;
        }
    }
    return at;
}

std::string utf8_error_text(std::string_view text, const Utf8Error& error) {
    const TextPosition at = text_position(text, error.valid_up_to);
    return fmt::format("line {}, column {}: {}", at.line, at.column, error.message());
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        // For leads E0, ED, F0 and F4, the second byte's range is narrowed to exclude overlong
        // forms, surrogates and values above U+10FFFF. C0, C1, F5 to FF and stray continuation
        // bytes are refused as a one-byte invalid sequence.
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else return Utf8Error{i, 1};
        // Count the bytes that continue the sequence correctly.
        std::size_t good = 1;
        for (; good < len; ++good) {
            // If the text runs out before any bad byte, the error is incomplete and has no length.
            // If a bad byte comes first, the error is invalid, with length equal to the good bytes
            // counted so far: E2 followed by A gives length 1.
            if (i + good >= n) return Utf8Error{i, std::nullopt};
            const unsigned char b = s[i + good];
            const unsigned char min = good == 1 ? lo : 0x80, max = good == 1 ? hi : 0xBF;
            if (b < min || b > max) return Utf8Error{i, good};
        }
        i += len;
    }
    return std::nullopt;
}

}  // namespace kiln::kla
