#pragma once
// Reading typed records out of a data value (the tunable values' JSON-shaped trees). A record is
// read from an object (fields by name, unknown keys skipped) or from an array (fields by position,
// in declaration order). Failures carry a message in the usual reader wording ("missing field
// `name`", "invalid type: string \"x\", expected u64", "invalid length 2, expected struct
// TomlLocationData with 3 elements") and the member path down to the failing value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/result.hpp"
#include "t2/program/program.hpp"

namespace velmora::static_world::records {

using anvil::stdlib::JsonValue;

struct RecordError {
    std::string message;
    std::vector<std::string> path;  // outermost member first

    // The message, then " at `a.b.c`" when the failure lies below the top value.
    std::string render() const;
    // Puts `member` in front of the path: the failure lies inside that member.
    RecordError&& in(std::string_view member) &&;
};

template <class T>
using RecordResult = anvil::Result<T, RecordError>;

// How the messages describe a value: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const JsonValue& value);

RecordError invalid_type(const JsonValue& found, std::string_view expected);
RecordError invalid_value(const JsonValue& found, std::string_view expected);
RecordError invalid_length(size_t length, std::string_view expected);
RecordError missing_field(std::string_view name);
RecordError duplicate_field(std::string_view name);

struct FieldSpec {
    std::string_view name;
    bool required;
};

// The value of each field of a record, in declaration order; null where an optional field is
// missing or null (a required field given as null is passed on, so its reader names the null).
template <size_t N>
using FieldValues = std::array<const JsonValue*, N>;

// The shape rules shared by every record: `record` is the record's name as messages give it
// ("NpcFile" → "struct NpcFile", "struct NpcFile with 6 elements").
RecordResult<std::vector<const JsonValue*>> record_fields_dynamic(const JsonValue& value, std::string_view record,
                                                                  const FieldSpec* fields, size_t count);

template <size_t N>
RecordResult<FieldValues<N>> record_fields(const JsonValue& value, std::string_view record,
                                           const std::array<FieldSpec, N>& fields) {
    auto found = record_fields_dynamic(value, record, fields.data(), N);
    if (!found) return anvil::unexpected(std::move(found).error());
    FieldValues<N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = (*found)[i];
    return out;
}

// Field value readers.
RecordResult<std::string> read_text(const JsonValue& value);
RecordResult<bool> read_bool(const JsonValue& value);
// A non-negative integer: a negative one is an invalid value, a float an invalid type.
RecordResult<uint64_t> read_unsigned(const JsonValue& value);
// Absent for null, else a text.
RecordResult<std::optional<std::string>> read_optional_text(const JsonValue* value);
RecordResult<t2::NameSet> read_text_set(const JsonValue& value);
RecordResult<std::vector<std::string>> read_text_list(const JsonValue& value);
// Texts of exactly one character each (a code point).
RecordResult<std::vector<char32_t>> read_char_list(const JsonValue& value);
// Any value but null; an unsigned number beyond the signed 64-bit range is "u64 value was too large".
RecordResult<JsonValue> read_toml_value(const JsonValue& value);

// An object read member by member with `read`; the first failure names its member.
template <class T, class Read>
RecordResult<t2::NameMap<T>> read_map(const JsonValue& value, Read&& read) {
    if (value.kind() != JsonValue::Kind::Object) return anvil::unexpected(invalid_type(value, "a map"));
    t2::NameMap<T> out;
    for (const anvil::stdlib::JsonMember& member : value.as_object()) {
        auto item = read(member.value);
        if (!item) return anvil::unexpected(std::move(item).error().in(member.key));
        out.insert_or_assign(out.end(), member.key, std::move(*item));
    }
    return out;
}

// A field's value through its reader, the failure placed under the field's name.
template <class Read>
auto read_field(const JsonValue& value, std::string_view name, Read&& read) -> decltype(read(value)) {
    auto out = read(value);
    if (!out) return anvil::unexpected(std::move(out).error().in(name));
    return out;
}

}  // namespace velmora::static_world::records
