/*
 * Decides whether an environment variable's text turns a switch on: the value is decoded as UTF-8
 * and refused at its first ill-formed byte, trimmed of Unicode white space at both ends, then
 * compared with "1" or a case-insensitive "true"; env_flag feeds it the variable's value, so an
 * unset variable is off.
 */
#include "anvil/util/env_flag.hpp"

#include <cstdlib>

#include "anvil/util/utf8_scan.hpp"

namespace anvil::util {

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Folds only ASCII capitals, so any other byte must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool env_flag_value_is_on(std::string_view value) {
    // Validate while finding the trimmed range; an ill-formed byte decodes as U+FFFD of length 1,
    // which a real U+FFFD (three bytes) never does.
    size_t first = value.size(), last = 0;
    for (size_t pos = 0; pos < value.size();) {
        Utf8Char c = decode_utf8_at(value, pos);
        if (c.code_point == 0xFFFD && c.length == 1) return false;
        if (!is_white_space(c.code_point)) {
            // `first` stays at value.size() until a non-space character appears, so it also marks
            // "none found"; `last` ends the latest non-space character.
            if (first == value.size()) first = pos;
            last = pos + c.length;
        }
        pos += c.length;
    }
    // An empty or all-white-space value is off.
    if (first == value.size()) return false;
    std::string_view trimmed = value.substr(first, last - first);
    return trimmed == "1" || ascii_equal_ignoring_case(trimmed, "true");
}

bool env_flag(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && env_flag_value_is_on(value);
}

}  // namespace anvil::util
