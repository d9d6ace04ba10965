/*
 * Builds the failure values that record readers return, reads JSON values with kind and range
 * checks, and writes numbers in compact form. Each failure helper wraps a `JsonShapeError` message
 * in `anvil::unexpected`, so a reader can return it directly, and the readers word failures
 * through the found value's `describe` text.
 */
#include "t2/json/json_read.hpp"

#include <charconv>
#include <cmath>

#include "anvil/vm/float_text.hpp"

namespace t2::json_read {

namespace {

Fail fail(std::string message) { return anvil::unexpected(JsonShapeError{std::move(message)}); }

// Wraps names for messages: missing_field("id") gives "missing field `id`".
std::string in_backticks(std::string_view text) {
    std::string out = "`";
    out += text;
    out += '`';
    return out;
}

}  // namespace

Fail invalid_type(JsonRef found, std::string_view expected) {
    return fail("invalid type: " + found.describe() + ", expected " + std::string(expected));
}

Fail invalid_length(uint32_t length, std::string_view expected) {
    return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// Lists every accepted name: for "foo" with names a and b the message is "unknown variant `foo`,
// expected one of `a`, `b`".
Fail unknown_variant(std::string_view found, std::span<const std::string_view> names) {
    std::string message = "unknown variant " + in_backticks(found) + ", expected one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += in_backticks(names[i]);
    }
    return fail(std::move(message));
}

Fail missing_field(std::string_view name) { return fail("missing field " + in_backticks(name)); }

Fail duplicate_field(std::string_view name) { return fail("duplicate field " + in_backticks(name)); }

// `values` needs a slot per name and must start empty, since a filled slot counts as an earlier
// occurrence of that key. Keys matching no name are skipped; a key fills only the first equal
// name.
anvil::Result<void, JsonShapeError> take_fields(JsonRef object, std::span<const std::string_view> names,
                                                std::span<std::optional<JsonRef>> values, std::string_view what) {
    if (!object.is(JsonKind::Object)) return invalid_type(object, what);
    std::optional<JsonShapeError> error;
    object.for_each_member([&](std::string_view key, JsonRef member) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (key != names[i]) continue;
            if (values[i]) {
                // The visitor can only return a bool, so the error is kept aside and the visit
                // stopped.
                error = duplicate_field(key).error();
                return false;
            }
            values[i] = member;
            break;
        }
        return true;
    });
    if (error) return anvil::unexpected(std::move(*error));
    return {};
}

std::optional<OnlyMember> only_member(JsonRef value) {
    // The size check means the visit below meets exactly one member, which it takes and stops on.
    if (!value.is(JsonKind::Object) || value.size() != 1) return std::nullopt;
    std::optional<OnlyMember> only;
    value.for_each_member([&](std::string_view key, JsonRef member) {
        only = OnlyMember{key, member};
        return false;
    });
    return only;
}

anvil::Result<std::string_view, JsonShapeError> read_unit_variant_name(JsonRef value) {
    if (value.is(JsonKind::String)) return value.string();
    std::optional<OnlyMember> only = only_member(value);
    if (!only) return invalid_type(value, "variant identifier");
    if (!only->value.is_null()) return invalid_type(only->value, "unit variant");
    return only->key;
}

anvil::Result<std::string_view, JsonShapeError> read_string(JsonRef value) {
    if (!value.is(JsonKind::String)) return invalid_type(value, "a string");
    return value.string();
}

anvil::Result<std::optional<std::string_view>, JsonShapeError> read_optional_string(JsonRef value) {
    if (value.is_null()) return std::optional<std::string_view>();
    if (!value.is(JsonKind::String)) return invalid_type(value, "a string or null");
    return std::optional<std::string_view>(value.string());
}

anvil::Result<int64_t, JsonShapeError> read_i64(JsonRef value) {
    if (auto number = value.as_i64()) return *number;
    // An integer above 2^63 - 1 has the right type but no i64 value, hence "invalid value"; a
    // fraction such as 5.0 is an invalid type.
    if (value.is(JsonKind::Unsigned)) return fail("invalid value: " + value.describe() + ", expected i64");
    return invalid_type(value, "i64");
}

anvil::Result<float, JsonShapeError> read_f32(JsonRef value) {
    std::optional<float> number = value.as_f32();
    if (!number) return invalid_type(value, "f32");
    // `as_f32` turns numbers beyond the float range into infinity, so 1e39 fails here while 3.4e38
    // reads as a finite float.
    if (!std::isfinite(*number)) return fail("invalid value: " + value.describe() + ", expected a finite f32");
    return *number;
}

void write_i64(std::string& out, int64_t value) {
    // 24 bytes hold the longest output, 20 characters for -9223372036854775808 or
    // 18446744073709551615, so `to_chars` never runs out of room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void write_u64(std::string& out, uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void write_f32(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    anvil::vm::format_f32_json(out, value);
}

}  // namespace t2::json_read
