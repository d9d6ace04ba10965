#pragma once
// Small pieces shared by the record readers over a `JsonTree` and the compact record writers:
// the failure texts (worded as JSON record readers usually word them: "missing field `x`",
// "invalid type: integer `5`, expected a string"), value readers that check kind and range, and
// the JSON form of a 32-bit float.

#include <array>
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

// The values of an object's members named in `names`, by position; other keys are skipped and a
// name given twice fails. The value must be an object (else "invalid type … expected `what`").
anvil::Result<void, JsonShapeError> take_fields(JsonRef object, std::span<const std::string_view> names,
                                                std::span<std::optional<JsonRef>> values, std::string_view what);

template <size_t N>
anvil::Result<std::array<std::optional<JsonRef>, N>, JsonShapeError> fields(
    JsonRef object, const std::array<std::string_view, N>& names, std::string_view what) {
    std::array<std::optional<JsonRef>, N> values;
    ANVIL_TRY(take_fields(object, names, values, what));
    return values;
}

// The key and value of an object with exactly one member, or none.
struct OnlyMember {
    std::string_view key;
    JsonRef value;
};
std::optional<OnlyMember> only_member(JsonRef value);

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

void write_i64(std::string& out, int64_t value);
void write_u64(std::string& out, uint64_t value);

// The shortest decimal that reads back as the same float, keeping a fraction for whole numbers
// ("5.0"); null when it is not finite.
void write_f32(std::string& out, float value);

}  // namespace t2::json_read
