#pragma once
// Unicode white space (the White_Space property) and trimming it from either end of UTF-8 text.
// An ill-formed byte is never white space, so trimming stops at it.

#include <cstddef>
#include <string_view>

#include "anvil/util/utf8_scan.hpp"

namespace anvil::util {

constexpr bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

inline std::string_view trim_white_space_start(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode_utf8_at(text, 0);
        if (!is_white_space(c.code_point)) break;
        text.remove_prefix(c.length);
    }
    return text;
}

inline std::string_view trim_white_space_end(std::string_view text) {
    while (!text.empty()) {
        // The last character starts at most three continuation bytes before the end.
        std::size_t start = text.size() - 1;
        for (int back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++back)
            --start;
        const Utf8Char c = decode_utf8_at(text, start);
        if (c.length != text.size() - start || !is_white_space(c.code_point)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

inline std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace anvil::util
