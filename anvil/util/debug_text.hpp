#pragma once
// The debug form of a text, as messages and debug dumps quote it.

#include <string>
#include <string_view>

namespace anvil::util {

// The text in double quotes, with quotes, backslashes and control characters escaped:
// \" \\ \n \r \t \0, other control characters as \u{XX} (lower-case hex, no leading zeros).
std::string debug_quoted(std::string_view text);

}  // namespace anvil::util
