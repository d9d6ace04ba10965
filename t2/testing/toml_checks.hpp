#pragma once
// Checks of a spanned TOML tree against its text, shared by the reader's tests and its fuzz
// target: every span lies inside the text and slices back to its key or value, and the values
// equal what toml++ reads from the same text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "t2/source/source_value.hpp"

namespace t2::test_support {

// Problems found walking the tree read from `text` (empty when all is well).
std::vector<std::string> check_spans(const SourceValue& root, std::string_view text, FileId file);

// Whether toml++ reads `text` at all.
bool toml_plus_plus_accepts(std::string_view text);

// Differences between the tree and toml++'s reading of `text` (empty when equal; none when
// toml++ refuses the text).
std::optional<std::vector<std::string>> compare_with_toml_plus_plus(const SourceValue& root, std::string_view text);

}  // namespace t2::test_support
