#pragma once
// The typed TOML reader shared by every meta file, the project settings file and the game's own
// asset kinds.
//
// A document is parsed once (toml++) into an owned tree of `TomlValue`s whose tables keep their
// keys in document order and whose nodes keep their line and column. Typed readers then walk that
// tree: `read_toml<T>(value)` dispatches on `TomlRead<T>`, which exists for booleans, strings,
// integers and floats, optionals, sequences, string-keyed maps, the raw tree itself, enumerations
// declared through `TomlEnum<E>` and records declared through `TomlRecord<T>`.
//
// Errors carry the message in the wording of the serde-based readers the meta files were first
// written for ("missing field `id`", "invalid type: integer `1`, expected a string", ...), the
// position of the offending key or value, the key path from the document's top, and, once a
// whole document has been read, the document text so that the rendering can quote the line.
//
// A record is declared once, for example:
//
//     template <> struct TomlRecord<GmTileset> {
//         static constexpr std::string_view name = "GmTileset";
//         static constexpr auto fields = std::tuple{
//             toml_field<&GmTileset::size>("size"),
//             toml_field<&GmTileset::target_animation>("target_animation"),
//         };
//     };
//
// Records read from a table (keys in document order, unknown keys skipped, a second occurrence of
// a field through its alias refused, missing required fields named in declaration order after the
// walk), from an array of their field values in declaration order, or from a date-time, which
// reads as a table without known keys.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"

namespace kiln::kla {

// 1-based line and column; a zero line means "no position".
struct TomlPosition {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
    bool operator==(const TomlPosition&) const = default;
};

class TomlError {
public:
    TomlError(std::string message, TomlPosition position, bool syntax = false);

    // The reader's message alone, e.g. "missing field `id`".
    const std::string& message() const { return message_; }
    TomlPosition position() const { return position_; }
    bool is_syntax_error() const { return syntax_; }
    // Keys from the document's top down to the failing value; array positions as "[n]".
    const std::vector<std::string>& key_path() const { return path_; }
    std::string key_path_text() const;
    // The document text, once attached.
    const std::string* source() const { return source_.get(); }

    TomlError& in_key(std::string_view key);
    TomlError& in_index(std::size_t index);
    TomlError& with_source(std::shared_ptr<const std::string> text);

    // "TOML parse error at line L, column C", the quoted line with a caret, the message and the
    // key path.
    std::string render() const;

    // The reader's messages.
    static TomlError invalid_type(std::string_view found, std::string_view expected, TomlPosition at);
    static TomlError invalid_value(std::string_view found, std::string_view expected, TomlPosition at);
    static TomlError invalid_length(std::size_t length, std::string_view expected, TomlPosition at);
    static TomlError missing_field(std::string_view field, TomlPosition at);
    static TomlError duplicate_field(std::string_view field, TomlPosition at);
    static TomlError unknown_variant(std::string_view variant, std::span<const std::string_view> expected,
                                     TomlPosition at);
    static TomlError custom(std::string message, TomlPosition at);

private:
    std::string message_;
    TomlPosition position_;
    bool syntax_ = false;
    std::vector<std::string> path_;
    std::shared_ptr<const std::string> source_;
};

template <class T>
using TomlResult = anvil::Result<T, TomlError>;

enum class TomlKind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, Table };

class TomlValue;
struct TomlEntry;
using TomlArray = std::vector<TomlValue>;
using TomlTable = std::vector<TomlEntry>;  // document order

// One node of a parsed document. Date-times keep their text form.
class TomlValue {
public:
    TomlValue();
    static TomlValue string(std::string text, TomlPosition at = {});
    static TomlValue integer(std::int64_t value, TomlPosition at = {});
    static TomlValue floating(double value, TomlPosition at = {});
    static TomlValue boolean(bool value, TomlPosition at = {});
    static TomlValue date_time(std::string text, TomlPosition at = {});
    static TomlValue array(TomlArray elements, TomlPosition at = {});
    static TomlValue table(TomlTable entries, TomlPosition at = {});

    TomlValue(const TomlValue&);
    TomlValue(TomlValue&&) noexcept;
    TomlValue& operator=(const TomlValue&);
    TomlValue& operator=(TomlValue&&) noexcept;
    ~TomlValue();

    TomlKind kind() const { return kind_; }
    TomlPosition position() const { return position_; }
    bool is(TomlKind k) const { return kind_ == k; }

    // Accessors for the matching kind; a mismatch is a broken invariant.
    const std::string& as_string() const;  // strings and date-times
    std::int64_t as_integer() const;
    double as_float() const;
    bool as_boolean() const;
    const TomlArray& as_array() const;
    const TomlTable& as_table() const;

    // The first entry with that key of a table, or null.
    const TomlValue* find(std::string_view key) const;

    // How the reader's messages describe this value: "integer `5`", "floating point `1.5`",
    // "boolean `true`", "string \"x\"", "sequence" for arrays, "map" for tables and date-times.
    std::string found() const;

    // Structural equality, positions ignored.
    bool operator==(const TomlValue& other) const;

private:
    using Data = std::variant<std::string, std::int64_t, double, bool, TomlArray, TomlTable>;
    static TomlValue make(TomlKind kind, TomlPosition at, Data data);

    TomlKind kind_ = TomlKind::Table;
    TomlPosition position_;
    Data data_;
};

struct TomlEntry {
    std::string key;
    TomlPosition key_position;
    TomlValue value;
    bool operator==(const TomlEntry& other) const { return key == other.key && value == other.value; }
};

// The key under which a date-time appears when it is read as a table: no record knows it, so a
// record reads a date-time as a table with no known keys, and a map reads it as one string entry.
inline constexpr std::string_view kTomlDateTimeKey = "$__toml_private_datetime";

// Parses a whole document; the result is the top-level table. A syntax error carries the
// parser's message and position.
TomlResult<TomlValue> parse_toml(std::string_view text);

// The entries a table-shaped value presents to readers (tables and date-times).
TomlTable table_entries(const TomlValue& value);

// ---------------------------------------------------------------------------------------------
// Typed reading.

template <class T>
struct TomlRead;  // static TomlResult<T> read(const TomlValue&)

template <class T>
TomlResult<T> read_toml(const TomlValue& value) {
    return TomlRead<T>::read(value);
}

// Parses a document, reads its top-level table as T and attaches the text to a failure.
template <class T>
TomlResult<T> read_toml_document(std::string_view text);

template <>
struct TomlRead<bool> {
    static TomlResult<bool> read(const TomlValue& v);
};

template <>
struct TomlRead<std::string> {
    static TomlResult<std::string> read(const TomlValue& v);
};

// The type names the reader's messages use for integers.
template <class T>
constexpr std::string_view toml_integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

TomlResult<std::int64_t> read_integer_in_range(const TomlValue& v, std::int64_t min, std::uint64_t max,
                                               std::string_view type_name);

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8)
struct TomlRead<T> {
    static TomlResult<T> read(const TomlValue& v) {
        auto r = read_integer_in_range(v, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                       static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                                       toml_integer_name<T>());
        if (!r) return anvil::unexpected(std::move(r).error());
        return static_cast<T>(*r);
    }
};

// Narrows to 32 bits the way the meta files expect: out-of-range values become infinities.
float narrow_to_f32(double value);

template <>
struct TomlRead<float> {
    static TomlResult<float> read(const TomlValue& v);
};

template <>
struct TomlRead<double> {
    static TomlResult<double> read(const TomlValue& v);
};

template <>
struct TomlRead<TomlValue> {
    static TomlResult<TomlValue> read(const TomlValue& v) { return v; }
};

template <class T>
struct TomlRead<std::optional<T>> {
    static TomlResult<std::optional<T>> read(const TomlValue& v) {
        auto r = read_toml<T>(v);
        if (!r) return anvil::unexpected(std::move(r).error());
        return std::optional<T>(std::move(*r));
    }
};

// Reads each element of an array with `read`, adding the element's index to errors.
template <class T, class F>
TomlResult<std::vector<T>> read_toml_elements(const TomlArray& array, F&& read) {
    std::vector<T> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        auto r = read(array[i]);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_index(i)));
        out.push_back(std::move(*r));
    }
    return out;
}

template <class T>
struct TomlRead<std::vector<T>> {
    static TomlResult<std::vector<T>> read(const TomlValue& v) {
        if (!v.is(TomlKind::Array)) return anvil::unexpected(TomlError::invalid_type(v.found(), "a sequence", v.position()));
        return read_toml_elements<T>(v.as_array(), [](const TomlValue& e) { return read_toml<T>(e); });
    }
};

// A pair [a, b] of integers of type T. Elements past the second are ignored, or with `exact`
// refused ("invalid length 3, expected 2 elements in sequence").
template <class T>
TomlResult<std::array<T, 2>> read_toml_pair(const TomlValue& v, bool exact) {
    const std::string expectation = std::string("a sequence of 2 ") + std::string(toml_integer_name<T>()) + " values";
    if (!v.is(TomlKind::Array)) return anvil::unexpected(TomlError::invalid_type(v.found(), expectation, v.position()));
    const TomlArray& elements = v.as_array();
    std::array<T, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= elements.size()) return anvil::unexpected(TomlError::invalid_length(elements.size(), expectation, v.position()));
        auto r = read_toml<T>(elements[i]);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_index(i)));
        out[i] = *r;
    }
    if (exact && elements.size() > 2)
        return anvil::unexpected(TomlError::invalid_length(elements.size(), "2 elements in sequence", v.position()));
    return out;
}

// A string-keyed map that keeps the document order of its keys.
template <class V>
struct TomlMap {
    std::vector<std::pair<std::string, V>> entries;
    bool operator==(const TomlMap&) const = default;
};

// Reads every entry of a table-shaped value; `insert(key, value)` receives them in order.
template <class V, class Insert>
TomlResult<void> read_toml_map_into(const TomlValue& v, Insert&& insert) {
    if (!v.is(TomlKind::Table) && !v.is(TomlKind::DateTime))
        return anvil::unexpected(TomlError::invalid_type(v.found(), "a map", v.position()));
    for (const TomlEntry& e : table_entries(v)) {
        auto r = read_toml<V>(e.value);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_key(e.key)));
        insert(e.key, std::move(*r));
    }
    return {};
}

template <class V>
struct TomlRead<TomlMap<V>> {
    static TomlResult<TomlMap<V>> read(const TomlValue& v) {
        TomlMap<V> out;
        auto r = read_toml_map_into<V>(v, [&](const std::string& k, V&& value) { out.entries.emplace_back(k, std::move(value)); });
        if (!r) return anvil::unexpected(std::move(r).error());
        return out;
    }
};

template <class V>
struct TomlRead<std::map<std::string, V>> {
    static TomlResult<std::map<std::string, V>> read(const TomlValue& v) {
        std::map<std::string, V> out;
        auto r = read_toml_map_into<V>(v, [&](const std::string& k, V&& value) { out.insert_or_assign(k, std::move(value)); });
        if (!r) return anvil::unexpected(std::move(r).error());
        return out;
    }
};

template <class V>
struct TomlRead<std::unordered_map<std::string, V>> {
    static TomlResult<std::unordered_map<std::string, V>> read(const TomlValue& v) {
        std::unordered_map<std::string, V> out;
        auto r = read_toml_map_into<V>(v, [&](const std::string& k, V&& value) { out.insert_or_assign(k, std::move(value)); });
        if (!r) return anvil::unexpected(std::move(r).error());
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Enumerations of unit variants, written as a string or as a table with exactly one key (the
// variant) whose value is an empty table or an empty array:
//
//     template <> struct TomlEnum<TextureWrap> {
//         static constexpr std::array variants{
//             std::pair{std::string_view("Clamp"), TextureWrap::Clamp}, ...};
//     };
//
// Several spellings may name one value; an unknown name lists every spelling in order.

template <class E>
struct TomlEnum;

template <class E>
concept TomlEnumType = requires { TomlEnum<E>::variants; };

template <class E>
std::optional<E> toml_enum_lookup(std::string_view name) {
    for (const auto& [spelling, value] : TomlEnum<E>::variants)
        if (spelling == name) return value;
    return std::nullopt;
}

template <class E>
std::vector<std::string_view> toml_enum_spellings() {
    std::vector<std::string_view> out;
    for (const auto& [spelling, value] : TomlEnum<E>::variants) out.push_back(spelling);
    return out;
}

// The shared part of every enumeration read: returns the variant name the value gives, or the
// error for a value of another shape.
TomlResult<std::pair<std::string_view, TomlPosition>> toml_variant_name(const TomlValue& v);

template <TomlEnumType E>
TomlResult<E> read_toml_enum(const TomlValue& v) {
    auto name = toml_variant_name(v);
    if (!name) return anvil::unexpected(std::move(name).error());
    if (auto found = toml_enum_lookup<E>(name->first)) return *found;
    const auto spellings = toml_enum_spellings<E>();
    return anvil::unexpected(TomlError::unknown_variant(name->first, spellings, name->second));
}

template <TomlEnumType E>
struct TomlRead<E> {
    static TomlResult<E> read(const TomlValue& v) { return read_toml_enum<E>(v); }
};

// ---------------------------------------------------------------------------------------------
// Records.

template <class T>
struct TomlRecord;

template <class T>
concept TomlRecordType = requires { TomlRecord<T>::name; TomlRecord<T>::fields; };

template <auto Member>
struct TomlMemberTraits;
template <class C, class M, M C::*P>
struct TomlMemberTraits<P> {
    using Class = C;
    using Type = M;
};

template <class T>
inline constexpr bool kTomlIsOptional = false;
template <class T>
inline constexpr bool kTomlIsOptional<std::optional<T>> = true;

enum class TomlPresence : std::uint8_t {
    Required,         // missing from a table or an array: an error
    OptionalInTable,  // an optional: absent from a table is none, an array must give it
    Defaulted,        // absent anywhere keeps the member's default
};

template <auto Member>
struct TomlField {
    using Class = typename TomlMemberTraits<Member>::Class;
    using Type = typename TomlMemberTraits<Member>::Type;
    using Reader = TomlResult<Type> (*)(const TomlValue&);

    std::string_view name;
    std::string_view alias;
    TomlPresence presence;
    Reader reader;

    static constexpr auto member() { return Member; }

    // Also accepted under another key; both together are a duplicate of `name`.
    constexpr TomlField also(std::string_view other) const {
        TomlField f = *this;
        f.alias = other;
        return f;
    }
    constexpr TomlField or_default() const {
        TomlField f = *this;
        f.presence = TomlPresence::Defaulted;
        return f;
    }
    constexpr TomlField required() const {
        TomlField f = *this;
        f.presence = TomlPresence::Required;
        return f;
    }
    constexpr bool matches(std::string_view key) const { return key == name || (!alias.empty() && key == alias); }
};

template <auto Member>
constexpr TomlField<Member> toml_field(std::string_view name,
                                       typename TomlField<Member>::Reader reader) {
    using Type = typename TomlField<Member>::Type;
    return TomlField<Member>{name, {}, kTomlIsOptional<Type> ? TomlPresence::OptionalInTable : TomlPresence::Required,
                             reader};
}

template <auto Member>
constexpr TomlField<Member> toml_field(std::string_view name) {
    using Type = typename TomlField<Member>::Type;
    return toml_field<Member>(name, &TomlRead<Type>::read);
}

namespace detail {

template <std::size_t N, class F>
constexpr void for_each_index(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<std::size_t, I>{}), ...); }(
        std::make_index_sequence<N>{});
}

std::string record_length_expectation(std::string_view name, std::size_t fields);

}  // namespace detail

// Reads a record from table entries (in the order given) belonging to a table at `at`.
template <TomlRecordType T>
TomlResult<T> read_record_entries(std::span<const TomlEntry> entries, TomlPosition at) {
    constexpr auto& fields = TomlRecord<T>::fields;
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    T out{};
    std::array<bool, N> seen{};
    std::optional<TomlError> error;
    for (const TomlEntry& e : entries) {
        bool matched = false;
        detail::for_each_index<N>([&](auto index) {
            constexpr std::size_t I = decltype(index)::value;
            const auto& f = std::get<I>(fields);
            if (matched || error || !f.matches(e.key)) return;
            matched = true;
            if (seen[I]) {
                error = TomlError::duplicate_field(f.name, e.key_position);
                return;
            }
            seen[I] = true;
            auto r = f.reader(e.value);
            if (!r) {
                error = std::move(r).error();
                error->in_key(e.key);
                return;
            }
            out.*(std::remove_cvref_t<decltype(f)>::member()) = std::move(*r);
        });
        if (error) return anvil::unexpected(std::move(*error));
    }
    detail::for_each_index<N>([&](auto index) {
        constexpr std::size_t I = decltype(index)::value;
        const auto& f = std::get<I>(fields);
        if (!error && !seen[I] && f.presence == TomlPresence::Required)
            error = TomlError::missing_field(f.name, at);
    });
    if (error) return anvil::unexpected(std::move(*error));
    return out;
}

// Reads a record from an array of its field values in declaration order; elements past the last
// field are ignored.
template <TomlRecordType T>
TomlResult<T> read_record_elements(std::span<const TomlValue> elements, TomlPosition at) {
    constexpr auto& fields = TomlRecord<T>::fields;
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    T out{};
    std::optional<TomlError> error;
    detail::for_each_index<N>([&](auto index) {
        constexpr std::size_t I = decltype(index)::value;
        const auto& f = std::get<I>(fields);
        if (error) return;
        if (I >= elements.size()) {
            if (f.presence != TomlPresence::Defaulted)
                error = TomlError::invalid_length(I, detail::record_length_expectation(TomlRecord<T>::name, N), at);
            return;
        }
        auto r = f.reader(elements[I]);
        if (!r) {
            error = std::move(r).error();
            error->in_index(I);
            return;
        }
        out.*(std::remove_cvref_t<decltype(f)>::member()) = std::move(*r);
    });
    if (error) return anvil::unexpected(std::move(*error));
    return out;
}

// The whole record read: a table, an array of field values, or a date-time (a table without
// known keys); anything else expects "struct Name".
//
// A record's field table names the readers of its fields, so every file that sees the record
// instantiates them. The header of a record that many files see therefore declares its read
// instantiated elsewhere (`extern template TomlResult<R> read_record<R>(const TomlValue&);`) and
// its .cpp file instantiates it once; enumerations likewise with `read_toml_enum<E>`.
template <TomlRecordType T>
TomlResult<T> read_record(const TomlValue& v) {
    switch (v.kind()) {
        case TomlKind::Table: return read_record_entries<T>(v.as_table(), v.position());
        case TomlKind::DateTime: return read_record_entries<T>({}, v.position());
        case TomlKind::Array: return read_record_elements<T>(v.as_array(), v.position());
        default:
            return anvil::unexpected(
                TomlError::invalid_type(v.found(), std::string("struct ") + std::string(TomlRecord<T>::name), v.position()));
    }
}

template <TomlRecordType T>
struct TomlRead<T> {
    static TomlResult<T> read(const TomlValue& v) { return read_record<T>(v); }
};

template <class T>
TomlResult<T> read_toml_document(std::string_view text) {
    auto doc = parse_toml(text);
    if (!doc) {
        TomlError e = std::move(doc).error();
        e.with_source(std::make_shared<const std::string>(text));
        return anvil::unexpected(std::move(e));
    }
    auto r = read_toml<T>(*doc);
    if (!r) {
        TomlError e = std::move(r).error();
        e.with_source(std::make_shared<const std::string>(text));
        return anvil::unexpected(std::move(e));
    }
    return std::move(*r);
}

}  // namespace kiln::kla
