#pragma once
// Breaking a text into the lines of a box of a given width, measured in the dialogue font.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "anvil/util/result.hpp"

namespace t2 {

// Pixel width of each character of the dialogue font.
using CharWidths = std::unordered_map<char32_t, uint32_t>;

// No arrangement of the text fits: a word is wider than the box.
struct LineBreakFailure {
    std::string word;
};

// The text with "\n" put in at spaces so that no line is wider than `max_width`: each line takes
// as many words as fit (a space between two words counts its width; the space where a line breaks
// is dropped), and a "\n" in the text always ends a line. A character the table lacks counts 0
// (logged once per run at WARN on "t2::compiler"). A word wider than the box fails.
anvil::Result<std::string, LineBreakFailure> lay_out_text(std::string_view text, uint64_t max_width,
                                                          const CharWidths& widths);

// Lines of a laid-out text: its line breaks plus one.
uint64_t count_lines(std::string_view laid_out);

}  // namespace t2
