#pragma once
// What a text shown in the dialogue box must satisfy: the characters that take no room, the known
// marker names, and the box's width in pixels and its number of lines.

#include <cstdint>
#include <string>
#include <vector>

namespace t2 {

struct TextConstraints {
    std::vector<char32_t> special_characters;
    std::vector<std::string> markers;
    uint64_t max_width = 0;
    uint64_t max_lines = 0;
};

}  // namespace t2
