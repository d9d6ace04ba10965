/*
 * Implements the record helpers: error rendering and path building, the shared error wording, the
 * field lookup that turns an object or array into per-field pointers, and the scalar and
 * collection readers. Errors start with an empty path. Each enclosing reader puts its member name
 * or index in front through in(), innermost first, so the finished path reads outermost first. The
 * pointers from record_fields_dynamic point into the input value, so that value must outlive them.
 */
#include "velmora/static_world/records/record_reader.hpp"

#include <fmt/format.h>

#include <limits>

#include "anvil/util/utf8_scan.hpp"
#include "anvil/vm/float_text.hpp"

namespace velmora::static_world::records {

using Kind = JsonValue::Kind;

// An empty path gives the bare message. Otherwise the members are joined with dots: path
// {"birthday","day"} gives "... at `birthday.day`", and array indices, stored as decimal text,
// give forms like `tags.1`.
std::string RecordError::render() const {
    if (path.empty()) return message;
    std::string out = message;
    out += " at `";
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) out += '.';
        out += path[i];
    }
    out += '`';
    return out;
}

// Inserting at the front is what builds the outermost-first order. read_text_list adds "0",
// read_map adds "sad", then read_field adds "portraits", giving `portraits.sad.0`. The &&
// qualifier lets a moved-out error be changed and handed straight to unexpected.
RecordError&& RecordError::in(std::string_view member) && {
    path.insert(path.begin(), std::string(member));
    return std::move(*this);
}

// Signed and unsigned both read as "integer". Floats go through float_display, so 1.5 shows as
// `1.5`. Arrays and objects are named by kind only, without their contents.
std::string describe_value(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Boolean: return value.as_boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return fmt::format("integer `{}`", value.as_unsigned());
        case Kind::Signed: return fmt::format("integer `{}`", value.as_signed());
        case Kind::Float: return fmt::format("floating point `{}`", anvil::vm::float_display(value.as_float()));
        case Kind::String: return fmt::format("string \"{}\"", value.as_string());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    // Reached only when kind() is none of the enumerators handled above.
    return "value";
}

RecordError invalid_type(const JsonValue& found, std::string_view expected) {
    return RecordError{fmt::format("invalid type: {}, expected {}", describe_value(found), expected), {}};
}

RecordError invalid_value(const JsonValue& found, std::string_view expected) {
    return RecordError{fmt::format("invalid value: {}, expected {}", describe_value(found), expected), {}};
}

RecordError invalid_length(size_t length, std::string_view expected) {
    return RecordError{fmt::format("invalid length {}, expected {}", length, expected), {}};
}

RecordError missing_field(std::string_view name) { return RecordError{fmt::format("missing field `{}`", name), {}}; }

RecordError duplicate_field(std::string_view name) {
    return RecordError{fmt::format("duplicate field `{}`", name), {}};
}

// Any value that is neither an object nor an array fails as invalid type, expected "struct
// <record>".
RecordResult<std::vector<const JsonValue*>> record_fields_dynamic(const JsonValue& value, std::string_view record,
                                                                  const FieldSpec* fields, size_t count) {
    std::vector<const JsonValue*> out(count, nullptr);
    if (value.kind() == Kind::Object) {
        std::vector<bool> seen(count, false);
        for (const anvil::stdlib::JsonMember& member : value.as_object()) {
            for (size_t i = 0; i < count; ++i) {
                // Each member is matched by a linear scan of the field names, and keys that match
                // no field are skipped. If the object holds one field's key twice, the second one
                // is a duplicate field error.
                if (fields[i].name != member.key) continue;
                if (seen[i]) return anvil::unexpected(duplicate_field(member.key));
                seen[i] = true;
                out[i] = &member.value;
                break;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            // Checked in declaration order, so the first missing required field is the one
            // reported. A required field given as null keeps its pointer, so its own reader names
            // the null.
            if (!seen[i] && fields[i].required) return anvil::unexpected(missing_field(fields[i].name));
            if (!fields[i].required && out[i] && out[i]->is_null()) out[i] = nullptr;
        }
        return out;
    }
    if (value.kind() == Kind::Array) {
        const JsonValue::Array& elements = value.as_array();
        // A short array must match exactly: 2 elements for NpcFile's 6 fields gives "invalid
        // length 2, expected struct NpcFile with 6 elements", and "element" takes no s when the
        // count is 1.
        if (elements.size() < count)
            return anvil::unexpected(invalid_length(
                elements.size(), fmt::format("struct {} with {} element{}", record, count, count == 1 ? "" : "s")));
        // A long array gets a different wording, e.g. 7 elements gives "invalid length 7, expected
        // fewer elements in array".
        if (elements.size() > count)
            return anvil::unexpected(invalid_length(elements.size(), "fewer elements in array"));
        for (size_t i = 0; i < count; ++i)
            out[i] = (!fields[i].required && elements[i].is_null()) ? nullptr : &elements[i];
        return out;
    }
    return anvil::unexpected(invalid_type(value, fmt::format("struct {}", record)));
}

RecordResult<std::string> read_text(const JsonValue& value) {
    if (value.kind() != Kind::String) return anvil::unexpected(invalid_type(value, "a string"));
    return value.as_string();
}

RecordResult<bool> read_bool(const JsonValue& value) {
    if (value.kind() != Kind::Boolean) return anvil::unexpected(invalid_type(value, "a boolean"));
    return value.as_boolean();
}

// A signed value that is not negative converts. A negative one such as -1 is an invalid value,
// "integer `-1`, expected u64". Floats and every other kind are an invalid type.
RecordResult<uint64_t> read_unsigned(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Unsigned: return value.as_unsigned();
        case Kind::Signed:
            if (value.as_signed() < 0) return anvil::unexpected(invalid_value(value, "u64"));
            return uint64_t(value.as_signed());
        default: return anvil::unexpected(invalid_type(value, "u64"));
    }
}

// Takes a pointer so record_fields output can be passed straight in; a null pointer and a null
// value both give an empty optional.
RecordResult<std::optional<std::string>> read_optional_text(const JsonValue* value) {
    if (!value || value->is_null()) return std::optional<std::string>{};
    auto text = read_text(*value);
    if (!text) return anvil::unexpected(std::move(text).error());
    return std::optional<std::string>(std::move(*text));
}

// Duplicates collapse in the set, so ["hat","hat"] gives one name. Error indices still count every
// array position.
RecordResult<t2::NameSet> read_text_set(const JsonValue& value) {
    if (value.kind() != Kind::Array) return anvil::unexpected(invalid_type(value, "a sequence"));
    t2::NameSet out;
    for (size_t i = 0; i < value.as_array().size(); ++i) {
        auto text = read_text(value.as_array()[i]);
        if (!text) return anvil::unexpected(std::move(text).error().in(std::to_string(i)));
        out.insert(std::move(*text));
    }
    return out;
}

RecordResult<std::vector<std::string>> read_text_list(const JsonValue& value) {
    if (value.kind() != Kind::Array) return anvil::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.as_array().size());
    for (size_t i = 0; i < value.as_array().size(); ++i) {
        auto text = read_text(value.as_array()[i]);
        if (!text) return anvil::unexpected(std::move(text).error().in(std::to_string(i)));
        out.push_back(std::move(*text));
    }
    return out;
}

// Each text must hold exactly one UTF-8 encoded code point: the first character is decoded and its
// byte length must equal the text's size. "é" is two bytes and one code point, so it passes; "ab"
// has a first length of 1 against a size of 2, so it fails as an invalid value.
RecordResult<std::vector<char32_t>> read_char_list(const JsonValue& value) {
    if (value.kind() != Kind::Array) return anvil::unexpected(invalid_type(value, "a sequence"));
    std::vector<char32_t> out;
    out.reserve(value.as_array().size());
    for (size_t i = 0; i < value.as_array().size(); ++i) {
        const JsonValue& element = value.as_array()[i];
        if (element.kind() != Kind::String)
            return anvil::unexpected(invalid_type(element, "a character").in(std::to_string(i)));
        const std::string& text = element.as_string();
        // The empty check keeps decode_utf8_at from being called on an empty text; the empty case
        // then fails in the test below.
        const anvil::util::Utf8Char first =
            text.empty() ? anvil::util::Utf8Char{0, 0} : anvil::util::decode_utf8_at(text, 0);
        if (text.empty() || first.length != text.size())
            return anvil::unexpected(invalid_value(element, "a character").in(std::to_string(i)));
        out.push_back(first.code_point);
    }
    return out;
}

// Returns a new value. Null is rejected at any depth. An unsigned number up to the signed 64-bit
// maximum is rewritten as a signed integer, so later code sees only signed integers;
// 18446744073709551615 fails as too large. Arrays and objects are rebuilt element by element in
// the same member order, and a failure gets the index or key. All other kinds come back as they
// are.
RecordResult<JsonValue> read_toml_value(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Null: return anvil::unexpected(invalid_type(value, "any valid TOML value"));
        case Kind::Unsigned:
            if (value.as_unsigned() > uint64_t(std::numeric_limits<int64_t>::max()))
                return anvil::unexpected(RecordError{"u64 value was too large", {}});
            return JsonValue::integer(int64_t(value.as_unsigned()));
        case Kind::Array: {
            JsonValue::Array out;
            out.reserve(value.as_array().size());
            for (size_t i = 0; i < value.as_array().size(); ++i) {
                auto element = read_toml_value(value.as_array()[i]);
                if (!element) return anvil::unexpected(std::move(element).error().in(std::to_string(i)));
                out.push_back(std::move(*element));
            }
            return JsonValue::array(std::move(out));
        }
        case Kind::Object: {
            JsonValue::Object out;
            out.reserve(value.as_object().size());
            for (const anvil::stdlib::JsonMember& member : value.as_object()) {
                auto element = read_toml_value(member.value);
                if (!element) return anvil::unexpected(std::move(element).error().in(member.key));
                out.emplace_back(member.key, std::move(*element));
            }
            return JsonValue::object(std::move(out));
        }
        default: return value;
    }
}

}  // namespace velmora::static_world::records
