#pragma once
// File names of the paths scripts pass: both '/' and '\' separate components, repeated
// separators and "." components after the first do not count, and a trailing separator does not
// end the path ("a/b/" names "b"). A path has no file name when it is empty, only a root, or ends
// in ".." (or is "." alone). Results are views into the given text.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// A path separator: scripts may write either slash.
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last component when it is a normal name.
std::optional<std::string_view> path_file_name(std::string_view path);

// The file name without its extension: the text after the last '.' is the extension unless that
// '.' is the name's first character (".profile" has none; "a." has the empty one).
std::optional<std::string_view> path_file_stem(std::string_view path);

// The extension, without its dot; nothing when the name has none.
std::optional<std::string_view> path_extension(std::string_view path);

// The path cut right after its file stem, then '.' and `ext` when `ext` is not empty; the path
// unchanged when it has no file name. "a/b.txt" + "png" → "a/b.png", + "" → "a/b",
// + ".png" → "a/b..png"; ".profile" + "txt" → ".profile.txt".
std::string path_change_extension(std::string_view path, std::string_view ext);

}  // namespace velmora::host
