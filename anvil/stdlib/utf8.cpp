/*
 * Implements the UTF-8 helpers over raw script string bytes. `sequence_length` is the single
 * well-formedness check: `decode_first` and `decode_last` call it before `decode_at`, which trusts
 * the length it is given. `count_chars` and `skip_chars` never decode; they only test for
 * continuation bytes. `validate` repeats the lead-byte and second-byte rules of `sequence_length`,
 * but reports where the first bad sequence starts and how far it got.
 */
#include "anvil/stdlib/utf8.hpp"

#include <cstring>

#include "anvil/util/white_space.hpp"

namespace anvil::stdlib::utf8 {

size_t count_chars(std::string_view s) {
    // Eight bytes at a time: a continuation byte has bit 7 set and bit 6 clear. The marks (one
    // low bit per byte) are summed by a multiply, which needs no population-count instruction.
    constexpr uint64_t highs = 0x8080808080808080ULL;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    size_t n = 0, i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        // `w << 1` moves each byte's bit 6 under its bit 7, so a mark needs bit 7 set and bit 6
        // clear; the bit carried in from the previous byte lands in bit 0, which `highs` masks
        // off. For example, 0x80 gets a mark and 0xC3 (shifted to 0x86) does not.
        uint64_t marks = (w & ~(w << 1) & highs) >> 7;
        // The multiply adds all eight marks into the top byte, which holds at most 8. With three
        // continuation bytes it holds 3, so 5 characters are added.
        n += 8 - size_t((marks * ones) >> 56);
    }
    // The tail of fewer than eight bytes is counted one byte at a time.
    for (; i < s.size(); ++i) n += !is_continuation(static_cast<unsigned char>(s[i]));
    return n;
}

size_t skip_chars(std::string_view s, size_t from, uint64_t n) {
    size_t i = from;
    while (n > 0 && i < s.size()) {
        // One step passes a lead byte and its continuation bytes. For "aé" (61 C3 A9) from 0, n =
        // 1 gives 1 and n = 2 gives 3.
        ++i;
        while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
        --n;
    }
    return i;
}

size_t char_start(std::string_view s, size_t offset) {
    while (offset > 0 && offset < s.size() && is_continuation(static_cast<unsigned char>(s[offset]))) --offset;
    return offset;
}

size_t sequence_length(std::string_view s) {
    // `at` gives 0 past the end, so short input never reads out of range; `cont` also fails there.
    auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned b0 = at(0);
    if (b0 < 0x80) return 1;
    auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { unsigned b = at(i); return i < s.size() && b >= lo && b <= hi; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After E0 the second byte must be at least A0, and after ED at most 9F, which rules out
        // overlong forms and surrogates; F0 and F4 below bound the four-byte range the same way.
        unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

namespace {

// `len` must come from `sequence_length`; any length other than 1, 2 or 3 is decoded as four
// bytes.
char32_t decode_at(std::string_view s, size_t len) {
    auto b = [&](size_t i) { return char32_t(static_cast<unsigned char>(s[i])); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

Decoded decode_first(std::string_view s) {
    size_t len = sequence_length(s);
    if (len == 0) return {0xFFFD, 1};
    return {decode_at(s, len), len};
}

Decoded decode_last(std::string_view s) {
    // Needs a non-empty `s`; `size() - 1` would wrap on an empty one.
    size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes. For "aé" it moves from 2 (A9) to 1 (C3).
    for (size_t back = 0; back < 3 && start > 0 && is_continuation(static_cast<unsigned char>(s[start])); ++back) --start;
    std::string_view tail = s.substr(start);
    size_t len = sequence_length(tail);
    // The sequence must span the whole tail exactly. For "a\xA9" the tail is both bytes, its
    // length is 1, not 2, so U+FFFD is returned.
    if (len != tail.size()) return {0xFFFD, 1};
    return {decode_at(tail, len), len};
}

// Does no range check; for example, 0xE9 gives C3 A9.
void encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::optional<Utf8Error> validate(std::string_view bytes) {
    const size_t n = bytes.size();
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        size_t width = (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3 : (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : 0;
        // C0, C1, F5 and above, and a stray continuation byte fail at their own position with
        // length 1.
        if (width == 0) return Utf8Error{i, 1};
        // The second byte has a narrower range after some lead bytes; the later ones are plain
        // continuation bytes. The error length counts the bytes before the first bad one.
        unsigned lo = 0x80, hi = 0xBF;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
        for (size_t k = 1; k < width; ++k) {
            // A sequence cut off by the end of input reports length 0, which no bad-byte case
            // gives.
            if (i + k >= n) return Utf8Error{i, 0};
            unsigned b = byte(i + k);
            bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(static_cast<unsigned char>(b));
            // For E2 28 the second byte is outside 80..BF, so the error is {i, 1}.
            if (!ok) return Utf8Error{i, uint8_t(k)};
        }
        i += width;
    }
    return std::nullopt;
}

bool is_white_space(char32_t cp) { return anvil::util::is_white_space(cp); }

}  // namespace anvil::stdlib::utf8
