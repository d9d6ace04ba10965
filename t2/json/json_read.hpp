#pragma once
// Small pieces shared by the record readers over a `JsonTree` and the compact record writers:
// the failure texts (worded as JSON record readers usually word them: "missing field `x`",
// "invalid type: integer `5`, expected a string"), value readers that check kind and range, and
// the JSON form of a 32-bit float.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/json/json_tree.hpp"

namespace t2::json_read {

using Fail = anvil::Unexpected<JsonShapeError>;

Fail invalid_type(JsonRef found, std::string_view expected);
Fail invalid_length(uint32_t length, std::string_view expected);
Fail unknown_variant(std::string_view found, std::span<const std::string_view> names);
Fail missing_field(std::string_view name);
Fail duplicate_field(std::string_view name);

// The name of a variant without payload: a string, or an object whose single key is the name and
// whose value is null.
anvil::Result<std::string_view, JsonShapeError> read_unit_variant_name(JsonRef value);

// A JSON string.
anvil::Result<std::string_view, JsonShapeError> read_string(JsonRef value);
// Null (none) or a JSON string.
anvil::Result<std::optional<std::string_view>, JsonShapeError> read_optional_string(JsonRef value);
// An integer without fraction or exponent within the signed 64-bit range.
anvil::Result<int64_t, JsonShapeError> read_i64(JsonRef value);
// Any number, as the nearest 32-bit float, which must be finite.
anvil::Result<float, JsonShapeError> read_f32(JsonRef value);

// The shortest decimal that reads back as the same float, keeping a fraction for whole numbers
// ("5.0"); null when it is not finite.
void write_f32(std::string& out, float value);

}  // namespace t2::json_read
