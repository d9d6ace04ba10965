#pragma once
// Character-by-character reading of UTF-8 text for diagnostics and text distances: one decoded
// character at a time, where an ill-formed byte counts as one character U+FFFD, so that any byte
// string splits into characters the same way everywhere that counts columns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace anvil::util {

struct Utf8Char {
    char32_t code_point;
    uint32_t length;  // bytes taken, at least 1 while the text is not empty
};

// The character at byte `pos` of `text` (pos < text.size()).
inline Utf8Char decode_utf8_at(std::string_view text, size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    size_t left = text.size() - pos;
    unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1};
    auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (cont(1)) return {char32_t(((b0 & 0x1F) << 6) | (p[1] & 0x3F)), 2};
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (cont(1) && cont(2)) {
            char32_t cp = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (cont(1) && cont(2) && cont(3)) {
            char32_t cp = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                          (p[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
        }
    }
    return {0xFFFD, 1};
}

// The number of characters in text[from, to).
inline uint64_t count_utf8_chars(std::string_view text, size_t from, size_t to) {
    uint64_t n = 0;
    while (from < to) {
        from += decode_utf8_at(text, from).length;
        ++n;
    }
    return n;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace anvil::util
