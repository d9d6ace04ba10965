#pragma once
// How much of a source line a message quotes. A line of up to `kWholeLineChars` characters is
// quoted whole, as written; a longer one (a machine-written file, a hostile one of a single
// 800 KB line) as `kExcerptChars` characters around the character the message is about, so one
// line cannot flood the terminal. Quoters mark each cut end with `kCutMark`.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace anvil::util {

inline constexpr std::size_t kWholeLineChars = 300;
inline constexpr std::size_t kExcerptChars = 160;
// Characters of the excerpt before the focus; the rest follow it.
inline constexpr std::size_t kExcerptCharsBefore = 60;
inline constexpr std::string_view kCutMark = "...";

// The quoted characters of a line, by index: [first, end).
struct LineExcerpt {
    std::size_t first = 0;
    std::size_t end = 0;
    bool cut_before = false;
    bool cut_after = false;
};

// The excerpt of a line of `char_count` characters around character `focus` (at most
// `char_count`, where it is the place just past the line's end).
inline LineExcerpt line_excerpt(std::size_t char_count, std::size_t focus) {
    if (char_count <= kWholeLineChars) return {0, char_count, false, false};
    focus = std::min(focus, char_count);
    // Slid back from the line's end, so that an excerpt near it is as long as any other.
    const std::size_t first = std::min(focus - std::min(focus, kExcerptCharsBefore), char_count - kExcerptChars);
    const std::size_t end = first + kExcerptChars;
    return {first, end, first > 0, end < char_count};
}

}  // namespace anvil::util
