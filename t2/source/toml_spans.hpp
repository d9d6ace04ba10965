#pragma once
// A TOML 1.0 reader that keeps the byte span of every key and value. Tables span from their
// [header] (or the first key that made them) or their `{` to the end of their last entry; the
// root spans the whole text.
//
// Stricter than TOML on purpose, as dialogue sources need: date-times are refused (the value
// tree has no such kind), as are integers beyond the signed 64-bit range and float literals that
// overflow a double. Arrays, inline tables and dotted keys nest at most `kMaxTomlNesting` deep.

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/source/source_value.hpp"

namespace t2 {

inline constexpr uint32_t kMaxTomlNesting = 128;

struct TomlReadError {
    std::string message;  // ends with " at line L column C"
    uint64_t offset = 0;  // byte offset the message is about
    uint64_t line = 1;    // 1-based
    uint64_t column = 1;  // 1-based, in characters
};

// Reads `text` into a Table value whose spans all carry `file`.
anvil::Result<SourceValue, TomlReadError> read_toml_spans(std::string_view text, FileId file);

}  // namespace t2
