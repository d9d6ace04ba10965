#pragma once
// The quoted, escaped form of characters and texts, as messages and debug dumps show them.
// Every double-quoted text in a message goes through `append_debug_quoted`, so one text
// reads the same in every message.

#include <string>
#include <string_view>

namespace anvil::util {

// Controls, format and separator characters, combining marks, private-use characters and
// non-characters: the characters messages show as \u{...}.
bool is_invisible(char32_t c);

// One character in its escaped form, without quotes: \n \r \t \\ \0, the given quote
// character behind a backslash, invisible characters as \u{XX} (lower-case hex, no leading
// zeros), everything else as its UTF-8 bytes.
void append_escaped_char(std::string& out, char32_t c, char quote);

// The text in double quotes, every character escaped as above with `"` as the quote. An
// ill-formed byte shows as U+FFFD.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace anvil::util
