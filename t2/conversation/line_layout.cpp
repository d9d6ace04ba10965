/*
 * Lays text out greedily in the dialogue box. measure sums the font widths of a word's UTF-8 code
 * points, lay_out_text fills each line word by word within the width, and count_lines counts the
 * result. A character without a width counts as 0 and triggers one warning per process.
 */
#include "t2/conversation/line_layout.hpp"

#include <algorithm>
#include <atomic>

#include "anvil/util/utf8_scan.hpp"
#include "t2/diagnostics/log.hpp"

namespace t2 {

namespace {

// Shared by all threads; exchange lets exactly one caller log the first missing width.
std::atomic<bool> missing_width_logged{false};

uint64_t char_width(const CharWidths& widths, char32_t c) {
    auto found = widths.find(c);
    if (found != widths.end()) return found->second;
    if (!missing_width_logged.exchange(true, std::memory_order_relaxed))
        log_warn(compiler_log(), "the dialogue font's width table has no width for U+{:04X}; counting it as 0 pixels "
                                 "wide (further missing characters are not logged)",
                                 static_cast<uint32_t>(c));
    return 0;
}

// Decodes one code point at a time and advances by its byte length.
uint64_t measure(std::string_view word, const CharWidths& widths) {
    uint64_t total = 0;
    for (size_t i = 0; i < word.size();) {
        anvil::util::Utf8Char c = anvil::util::decode_utf8_at(word, i);
        total += char_width(widths, c.code_point);
        i += c.length;
    }
    return total;
}

}  // namespace

anvil::Result<std::string, LineBreakFailure> lay_out_text(std::string_view text, uint64_t max_width,
                                                          const CharWidths& widths) {
    std::string out;
    out.reserve(text.size() + 8);
    // The width of a space, added only between two words on the same line.
    const uint64_t space = char_width(widths, U' ');
    size_t start = 0;
    while (true) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view paragraph = text.substr(start, end - start);
        uint64_t line_width = 0;
        bool line_empty = true;
        size_t word_start = 0;
        while (true) {
            // Splits at single spaces: two spaces in a row give an empty word of width 0, which is
            // kept with its space.
            size_t word_end = std::min(paragraph.find(' ', word_start), paragraph.size());
            std::string_view word = paragraph.substr(word_start, word_end - word_start);
            uint64_t width = measure(word, widths);
            // Checked before placing, so even the first word on an empty line fails when it is
            // wider than the box.
            if (width > max_width) return anvil::unexpected(LineBreakFailure{std::string(word)});
            if (line_empty) {
                out.append(word);
                line_width = width;
                line_empty = false;
            } else if (line_width + space + width <= max_width) {
                out.push_back(' ');
                out.append(word);
                line_width += space + width;
            } else {
                out.push_back('\n');
                out.append(word);
                line_width = width;
            }
            if (word_end >= paragraph.size()) break;
            word_start = word_end + 1;
        }
        if (end >= text.size()) break;
        // The text's own line break is kept, and the next paragraph starts at width 0.
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// An empty text counts as one line.
uint64_t count_lines(std::string_view laid_out) {
    return uint64_t(std::count(laid_out.begin(), laid_out.end(), '\n')) + 1;
}

}  // namespace t2
