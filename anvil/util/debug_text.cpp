/*
 * Builds quoted debug text. `is_invisible` tests a code point against a fixed range table.
 * `append_escaped_char` writes a named escape, a backslash before the quote, a braced hex escape
 * for invisible code points, or the UTF-8 form. `append_debug_quoted` copies plain printable ASCII
 * directly and decodes every other byte sequence before escaping it.
 */
#include "anvil/util/debug_text.hpp"

#include "anvil/util/utf8_scan.hpp"

namespace anvil::util {

bool is_invisible(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range kRanges[] = {
        {0x00, 0x1F},       {0x7F, 0x9F},       {0xA0, 0xA0},       {0xAD, 0xAD},
        {0x300, 0x36F},     {0x483, 0x489},     {0x591, 0x5BD},     {0x600, 0x605},
        {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},
        {0x2028, 0x202F},   {0x205F, 0x206F},   {0x20D0, 0x20FF},   {0x3000, 0x3000},
        {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
        {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
    };
    // Matches any code point whose low 16 bits are FFFE or FFFF, in every plane.
    if ((c & 0xFFFE) == 0xFFFE) return true;
    for (const Range& r : kRanges)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

void append_escaped_char(std::string& out, char32_t c, char quote) {
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\\': out += "\\\\"; return;
        case 0: out += "\\0"; return;
        default: break;
    }
    // Only the chosen quote character is escaped; the backslash is handled above.
    if (c == char32_t(static_cast<unsigned char>(quote))) {
        out += '\\';
        out += quote;
    } else if (is_invisible(c)) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u{";
        int shift = 20;
        while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
        for (; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        out += '}';
    } else {
        append_utf8(out, c);
    }
}

void append_debug_quoted(std::string& out, std::string_view text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than the quote and the backslash is copied without decoding.
        if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
            out += char(b);
            ++i;
            continue;
        }
        const Utf8Char ch = decode_utf8_at(text, i);
        append_escaped_char(out, ch.code_point, '"');
        // Advances by the decoded length.
        i += ch.length;
    }
    out += '"';
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    // Reserves room for the text and the two quotes; escapes can grow past that.
    out.reserve(text.size() + 2);
    append_debug_quoted(out, text);
    return out;
}

}  // namespace anvil::util
