#include "anvil/util/edit_distance.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

#include "anvil/util/utf8_scan.hpp"

namespace anvil::util {

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The same distance, bit-parallel (Myers' algorithm in Hyyro's form for whole texts): the
// columns of the table for `pattern` are held as bit vectors of vertical deltas, so each byte of
// `text` costs a few word operations. Needs 1 <= pattern length <= 64, single-byte characters.
uint64_t bit_parallel_distance(const char* pattern, size_t m, const char* text, size_t n) {
    thread_local uint64_t peq[256] = {};
    for (size_t i = 0; i < m; ++i) peq[static_cast<unsigned char>(pattern[i])] |= uint64_t(1) << i;
    const uint64_t last = uint64_t(1) << (m - 1);
    uint64_t pv = ~uint64_t(0);
    uint64_t mv = 0;
    uint64_t score = m;
    for (size_t j = 0; j < n; ++j) {
        const uint64_t eq = peq[static_cast<unsigned char>(text[j])];
        const uint64_t xv = eq | mv;
        const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        uint64_t ph = mv | ~(xh | pv);
        uint64_t mh = pv & xh;
        if (ph & last) ++score;
        else if (mh & last) --score;
        // The first row grows by one per text character.
        ph = (ph << 1) | 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
    }
    for (size_t i = 0; i < m; ++i) peq[static_cast<unsigned char>(pattern[i])] = 0;
    return score;
}

// Wagner-Fischer over one row, or bit-parallel for single-byte texts whose shorter side fits a
// word. `row` is scratch space reused between calls.
template <class Ch>
uint64_t distance_of(const Ch* a, size_t n, const Ch* b, size_t m, std::vector<uint64_t>& row) {
    // Common ends cost nothing and are the usual case for near-misses.
    while (n > 0 && m > 0 && a[0] == b[0]) {
        ++a;
        ++b;
        --n;
        --m;
    }
    while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) {
        --n;
        --m;
    }
    if (n == 0) return m;
    if (m == 0) return n;
    if (n < m) {
        std::swap(a, b);
        std::swap(n, m);
    }
    if constexpr (std::is_same_v<Ch, char>) {
        if (m <= 64) return bit_parallel_distance(b, m, a, n);
    }
    row.resize(m + 1);
    for (size_t j = 0; j <= m; ++j) row[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        uint64_t diagonal = row[0];
        row[0] = i;
        const Ch ai = a[i - 1];
        for (size_t j = 1; j <= m; ++j) {
            uint64_t above = row[j];
            uint64_t substitute = diagonal + (ai == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[m];
}

void decode_into(std::string_view s, std::vector<char32_t>& out) {
    out.clear();
    for (size_t pos = 0; pos < s.size();) {
        Utf8Char c = decode_utf8_at(s, pos);
        // An ill-formed byte is its own character, unequal to a real U+FFFD and to other bytes.
        out.push_back(c.code_point == 0xFFFD && c.length == 1
                          ? char32_t(0x110000 + static_cast<unsigned char>(s[pos]))
                          : c.code_point);
        pos += c.length;
    }
}

}  // namespace

uint64_t levenshtein(std::string_view a, std::string_view b) {
    thread_local std::vector<uint64_t> row;
    if (is_ascii(a) && is_ascii(b))
        return distance_of(a.data(), a.size(), b.data(), b.size(), row);
    thread_local std::vector<char32_t> wa, wb;
    decode_into(a, wa);
    decode_into(b, wb);
    return distance_of(wa.data(), wa.size(), wb.data(), wb.size(), row);
}

float similarity(std::string_view a, std::string_view b) {
    uint64_t longest = std::max(a.size(), b.size());
    if (longest == 0) return std::numeric_limits<float>::quiet_NaN();
    // A character takes at least one byte, so the distance never exceeds the longer byte length.
    uint64_t distance = levenshtein(a, b);
    return static_cast<float>(longest - distance) / static_cast<float>(longest);
}

}  // namespace anvil::util
