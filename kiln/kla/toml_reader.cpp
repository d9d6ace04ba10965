/*
 * Implements the reader's untemplated parts: the error type, the value tree, parsing through
 * toml++, and the scalar and enumeration-name readers. parse_toml first scans the text to bound
 * nesting, then lets toml++ parse it and converts that tree into TomlValues whose tables are
 * re-sorted into document order. Readers fail at the innermost value, and each enclosing reader
 * prepends its key or index as the error travels back out; read_toml_document attaches the text
 * last, and render uses it to quote the failing line under a caret.
 */
#include "kiln/kla/toml_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/line_excerpt.hpp"
#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

// ---------------------------------------------------------------------------------------------
// TomlError

TomlError::TomlError(std::string message, TomlPosition position, bool syntax)
    : message_(std::move(message)), position_(position), syntax_(syntax) {}

// Parts join with a dot except before an index part, which already starts with '['; e.g.
// {"packed", "animations", "[2]", "placement"} gives "packed.animations[2].placement".
std::string TomlError::key_path_text() const {
    std::string out;
    for (const std::string& part : path_) {
        if (!out.empty() && part.front() != '[') out.push_back('.');
        out += part;
    }
    return out;
}

// Errors arise at the innermost value and gain their enclosing keys as they unwind, so each key
// goes to the front and the path reads from the top down.
TomlError& TomlError::in_key(std::string_view key) {
    path_.insert(path_.begin(), std::string(key));
    return *this;
}

TomlError& TomlError::in_index(std::size_t index) {
    path_.insert(path_.begin(), fmt::format("[{}]", index));
    return *this;
}

TomlError& TomlError::with_source(std::shared_ptr<const std::string> text) {
    source_ = std::move(text);
    return *this;
}

namespace {

// Walks forward one newline per line before the wanted one; a line number past the end yields an
// empty view. A trailing carriage return is dropped so CRLF files quote without it.
std::string_view line_of(std::string_view text, std::uint32_t line) {
    std::size_t start = 0;
    for (std::uint32_t l = 1; l < line; ++l) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view out = text.substr(start, end - start);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    return out;
}

// False only for UTF-8 continuation bytes (10xxxxxx), so counting the true bytes counts code
// points.
bool starts_char(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// Byte offset of character `index` (one per code point), or the line's length past its end.
std::size_t byte_of_char(std::string_view line, std::size_t index) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (starts_char(line[i]) && chars++ == index) return i;
    return line.size();
}

// The quoted line (an excerpt around the column when it is long) and the caret's offset under it:
// one display column per code point.
std::pair<std::string, std::size_t> quote_line(std::string_view line, std::uint32_t column) {
    // Columns are 1-based; a zero column is placed at the first character.
    const std::size_t at = column > 0 ? column - 1 : 0;
    const std::size_t chars = static_cast<std::size_t>(std::count_if(line.begin(), line.end(), starts_char));
    // The excerpt is a character range [first, end) with a flag for each cut side; both ends
    // become byte offsets through byte_of_char, so a multi-byte character is never split, and a
    // cut mark is added on each cut side.
    const anvil::util::LineExcerpt excerpt = anvil::util::line_excerpt(chars, at);
    const std::size_t from = byte_of_char(line, excerpt.first);
    std::string quoted(excerpt.cut_before ? anvil::util::kCutMark : "");
    quoted += line.substr(from, byte_of_char(line, excerpt.end) - from);
    if (excerpt.cut_after) quoted += anvil::util::kCutMark;
    // A column past the end of the line keeps its distance from the line's end.
    const std::size_t caret = (excerpt.cut_before ? anvil::util::kCutMark.size() : 0) + at - excerpt.first;
    return {std::move(quoted), caret};
}

}  // namespace

std::string TomlError::render() const {
    std::string out;
    if (position_.known()) {
        out = fmt::format("TOML parse error at line {}, column {}\n", position_.line, position_.column);
        if (source_) {
            const auto [line, caret] = quote_line(line_of(*source_, position_.line), position_.column);
            const std::string number = std::to_string(position_.line);
            const std::string gutter(number.size(), ' ');
            out += fmt::format("{} |\n{} | {}\n{} | {}^\n", gutter, number, line, gutter, std::string(caret, ' '));
        }
    } else {
        out = "TOML parse error\n";
    }
    out += message_;
    // The key path goes on the message's own line, e.g. "missing field `id` for key
    // `packed.animations[0]`".
    if (!path_.empty()) out += fmt::format(" for key `{}`", key_path_text());
    out.push_back('\n');
    return out;
}

TomlError TomlError::invalid_type(std::string_view found, std::string_view expected, TomlPosition at) {
    return TomlError(fmt::format("invalid type: {}, expected {}", found, expected), at);
}

TomlError TomlError::invalid_value(std::string_view found, std::string_view expected, TomlPosition at) {
    return TomlError(fmt::format("invalid value: {}, expected {}", found, expected), at);
}

TomlError TomlError::invalid_length(std::size_t length, std::string_view expected, TomlPosition at) {
    return TomlError(fmt::format("invalid length {}, expected {}", length, expected), at);
}

TomlError TomlError::missing_field(std::string_view field, TomlPosition at) {
    return TomlError(fmt::format("missing field `{}`", field), at);
}

TomlError TomlError::duplicate_field(std::string_view field, TomlPosition at) {
    return TomlError(fmt::format("duplicate field `{}`", field), at);
}

// The list is worded by count: variant `X` against A, B, C gives "unknown variant `X`, expected
// one of `A`, `B`, `C`", and against A, B gives "expected `A` or `B`".
TomlError TomlError::unknown_variant(std::string_view variant, std::span<const std::string_view> expected,
                                     TomlPosition at) {
    std::string list;
    if (expected.empty()) {
        list = "there are no variants";
    } else if (expected.size() == 1) {
        list = fmt::format("expected `{}`", expected[0]);
    } else if (expected.size() == 2) {
        list = fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
    } else {
        list = "expected one of ";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i) list += ", ";
            list += fmt::format("`{}`", expected[i]);
        }
    }
    return TomlError(fmt::format("unknown variant `{}`, {}", variant, list), at);
}

TomlError TomlError::custom(std::string message, TomlPosition at) { return TomlError(std::move(message), at); }

// ---------------------------------------------------------------------------------------------
// TomlValue

TomlValue::TomlValue() : kind_(TomlKind::Table), data_(TomlTable{}) {}
TomlValue::TomlValue(const TomlValue&) = default;
TomlValue::TomlValue(TomlValue&&) noexcept = default;
TomlValue& TomlValue::operator=(const TomlValue&) = default;
TomlValue& TomlValue::operator=(TomlValue&&) noexcept = default;
TomlValue::~TomlValue() = default;

// Builds on a default value and then replaces kind, position and data; each public factory pairs a
// kind with its matching variant alternative, and date-times share the string alternative, which
// the as_ accessors depend on.
TomlValue TomlValue::make(TomlKind kind, TomlPosition at, Data data) {
    TomlValue v;
    v.kind_ = kind;
    v.position_ = at;
    v.data_ = std::move(data);
    return v;
}

TomlValue TomlValue::string(std::string text, TomlPosition at) { return make(TomlKind::String, at, std::move(text)); }
TomlValue TomlValue::integer(std::int64_t value, TomlPosition at) { return make(TomlKind::Integer, at, value); }
TomlValue TomlValue::floating(double value, TomlPosition at) { return make(TomlKind::Float, at, value); }
TomlValue TomlValue::boolean(bool value, TomlPosition at) { return make(TomlKind::Boolean, at, value); }
TomlValue TomlValue::date_time(std::string text, TomlPosition at) { return make(TomlKind::DateTime, at, std::move(text)); }
TomlValue TomlValue::array(TomlArray elements, TomlPosition at) { return make(TomlKind::Array, at, std::move(elements)); }
TomlValue TomlValue::table(TomlTable entries, TomlPosition at) { return make(TomlKind::Table, at, std::move(entries)); }

const std::string& TomlValue::as_string() const {
    // A kind mismatch aborts through anvil::fatal instead of returning an error, so callers check
    // is() or kind() before any accessor, as the readers here do.
    if (kind_ != TomlKind::String && kind_ != TomlKind::DateTime) anvil::fatal("TomlValue is not a string");
    return std::get<std::string>(data_);
}

std::int64_t TomlValue::as_integer() const {
    if (kind_ != TomlKind::Integer) anvil::fatal("TomlValue is not an integer");
    return std::get<std::int64_t>(data_);
}

double TomlValue::as_float() const {
    if (kind_ != TomlKind::Float) anvil::fatal("TomlValue is not a float");
    return std::get<double>(data_);
}

bool TomlValue::as_boolean() const {
    if (kind_ != TomlKind::Boolean) anvil::fatal("TomlValue is not a boolean");
    return std::get<bool>(data_);
}

const TomlArray& TomlValue::as_array() const {
    if (kind_ != TomlKind::Array) anvil::fatal("TomlValue is not an array");
    return std::get<TomlArray>(data_);
}

const TomlTable& TomlValue::as_table() const {
    if (kind_ != TomlKind::Table) anvil::fatal("TomlValue is not a table");
    return std::get<TomlTable>(data_);
}

// Linear search in document order; any value that is not a table, date-times included, has no keys
// here.
const TomlValue* TomlValue::find(std::string_view key) const {
    if (kind_ != TomlKind::Table) return nullptr;
    for (const TomlEntry& e : as_table())
        if (e.key == key) return &e.value;
    return nullptr;
}

std::string TomlValue::found() const {
    switch (kind_) {
        case TomlKind::String: return "string " + debug_quoted(as_string());
        case TomlKind::Integer: return fmt::format("integer `{}`", as_integer());
        case TomlKind::Float: return fmt::format("floating point `{}`", float_text(as_float()));
        case TomlKind::Boolean: return fmt::format("boolean `{}`", as_boolean());
        case TomlKind::Array: return "sequence";
        case TomlKind::DateTime:
        // A date-time is described as a map because the readers treat it as a table.
        case TomlKind::Table: return "map";
    }
    return "map";
}

bool TomlValue::operator==(const TomlValue& other) const {
    if (kind_ != other.kind_) return false;
    // Positions live outside data_, so they never affect equality; every other kind compares its
    // variant alternative, recursing through arrays and tables, whose entries ignore key positions
    // too.
    if (kind_ == TomlKind::Float) {
        // NaN equals NaN here: this compares documents, not numbers.
        const double a = as_float(), b = other.as_float();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return data_ == other.data_;
}

// Returns a copy. A date-time presents a single entry keyed kTomlDateTimeKey holding its text as a
// string; kinds other than tables and date-times present none.
TomlTable table_entries(const TomlValue& value) {
    if (value.is(TomlKind::Table)) return value.as_table();
    if (value.is(TomlKind::DateTime))
        return {TomlEntry{std::string(kTomlDateTimeKey), value.position(),
                          TomlValue::string(value.as_string(), value.position())}};
    return {};
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

TomlPosition position_of(const toml::source_region& region) {
    return TomlPosition{region.begin.line, region.begin.column};
}

template <class T>
std::string streamed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TomlValue convert(const toml::node& node);

// toml++ orders a table's keys by name; readers need the order of the document, which is the
// order of the keys' positions (no two keys of a table share one).
TomlTable convert_entries(const toml::table& table) {
    TomlTable entries;
    entries.reserve(table.size());
    for (auto&& [key, value] : table)
        entries.push_back(TomlEntry{std::string(key.str()), position_of(key.source()), convert(value)});
    // Sorting by (line, column) puts a key at 2:1 before one at 10:1 whatever their names, undoing
    // toml++'s order by name.
    std::sort(entries.begin(), entries.end(), [](const TomlEntry& a, const TomlEntry& b) {
        return std::pair(a.key_position.line, a.key_position.column) <
               std::pair(b.key_position.line, b.key_position.column);
    });
    return entries;
}

// Recurses once per nesting level; check_depth has already bounded that depth for any text that
// reached parse_toml.
TomlValue convert(const toml::node& node) {
    const TomlPosition at = position_of(node.source());
    switch (node.type()) {
        case toml::node_type::table: return TomlValue::table(convert_entries(*node.as_table()), at);
        case toml::node_type::array: {
            TomlArray elements;
            elements.reserve(node.as_array()->size());
            for (const toml::node& element : *node.as_array()) elements.push_back(convert(element));
            return TomlValue::array(std::move(elements), at);
        }
        case toml::node_type::string: return TomlValue::string(node.as_string()->get(), at);
        case toml::node_type::integer: return TomlValue::integer(node.as_integer()->get(), at);
        case toml::node_type::floating_point: return TomlValue::floating(node.as_floating_point()->get(), at);
        case toml::node_type::boolean: return TomlValue::boolean(node.as_boolean()->get(), at);
        case toml::node_type::date: return TomlValue::date_time(streamed(node.as_date()->get()), at);
        case toml::node_type::time: return TomlValue::date_time(streamed(node.as_time()->get()), at);
        case toml::node_type::date_time: return TomlValue::date_time(streamed(node.as_date_time()->get()), at);
        case toml::node_type::none: break;
    }
    anvil::fatal("toml++ produced a node without a type");
}

// toml++ recurses once per level of a document, both while parsing and while freeing it, and
// bounds only the nesting of arrays and inline tables: a hostile file with a dotted key of a
// hundred thousand parts overflows the stack. This scan bounds both kinds of depth before the
// parser sees the text; it skips strings and comments and errs on the side of counting.
constexpr std::size_t kMaxKeyParts = 32;
constexpr std::size_t kMaxBracketDepth = 32;

// Tracks line and column itself, counting columns by code point as quote_line does, so its error
// renders with a caret under the offending dot or bracket.
std::optional<TomlError> check_depth(std::string_view text) {
    std::uint32_t line = 1, column = 1;
    std::size_t dots = 0, depth = 0, i = 0;
    auto advance = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && i < text.size(); ++k, ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
    };
    // Entered at a quote: a triple-quoted string is skipped to its closing triple, any other to
    // its closing quote or the line's end. Only double-quoted strings treat a backslash as
    // escaping the next byte, so an escaped quote does not end them; dots and brackets inside
    // strings are never counted.
    auto skip_string = [&] {
        const char quote = text[i];
        const bool basic = quote == '"';
        const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
        if (text.substr(i).starts_with(triple)) {
            advance(3);
            while (i < text.size() && !text.substr(i).starts_with(triple)) advance(basic && text[i] == '\\' ? 2 : 1);
            advance(3);
            return;
        }
        advance(1);
        while (i < text.size() && text[i] != quote && text[i] != '\n') advance(basic && text[i] == '\\' ? 2 : 1);
        advance(1);
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') advance(1);
        } else if (c == '"' || c == '\'') {
            skip_string();
        } else if (c == '.') {
            // dots counts the dots since the last separator; the 32nd, which makes 33 parts,
            // fails. A dot in a number such as 1.5 counts as well and is cleared at the next
            // separator.
            if (++dots >= kMaxKeyParts)
                return TomlError(fmt::format("a dotted key of more than {} parts", kMaxKeyParts), {line, column}, true);
            advance(1);
        } else if (c == ' ' || c == '\t' || std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                   c == '+' || c == ':') {
            advance(1);  // inside a key, or a value on the same footing
        } else {
            // Every other byte, newlines, '=' and ',' included, ends a dotted key. Opening
            // brackets of either kind share one depth, so a table header [a] counts one level; a
            // closer at depth zero is ignored rather than taking the depth below zero.
            if (c == '[' || c == '{') {
                if (++depth > kMaxBracketDepth)
                    return TomlError(fmt::format("nesting deeper than {} levels", kMaxBracketDepth), {line, column}, true);
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            dots = 0;
            advance(1);
        }
    }
    return std::nullopt;
}

}  // namespace

// The depth scan runs first, so toml++ never parses text that could recurse too deep. toml++
// reports syntax errors here by throwing; the exception becomes a syntax TomlError at the parser's
// position, or at 1:1 when the parser gives none.
TomlResult<TomlValue> parse_toml(std::string_view text) {
    if (auto too_deep = check_depth(text)) return anvil::unexpected(std::move(*too_deep));
    try {
        toml::table root = toml::parse(text);
        // The top-level table starts where the document starts.
        return TomlValue::table(convert_entries(root), TomlPosition{1, 1});
    } catch (const toml::parse_error& e) {
        TomlPosition at = position_of(e.source());
        if (!at.known()) at = TomlPosition{1, 1};
        return anvil::unexpected(TomlError(std::string(e.description()), at, true));
    }
}

// ---------------------------------------------------------------------------------------------
// Scalar readers

TomlResult<bool> TomlRead<bool>::read(const TomlValue& v) {
    if (!v.is(TomlKind::Boolean)) return anvil::unexpected(TomlError::invalid_type(v.found(), "a boolean", v.position()));
    return v.as_boolean();
}

TomlResult<std::string> TomlRead<std::string>::read(const TomlValue& v) {
    if (!v.is(TomlKind::String)) return anvil::unexpected(TomlError::invalid_type(v.found(), "a string", v.position()));
    return v.as_string();
}

// A signed min and an unsigned max let one test serve every width up to u64: negatives are checked
// only against min, non-negatives only against max. For u8, 300 gives "invalid value: integer
// `300`, expected u8"; for u64 no int64 exceeds the max, so only negatives fail; a non-integer is
// an invalid type.
TomlResult<std::int64_t> read_integer_in_range(const TomlValue& v, std::int64_t min, std::uint64_t max,
                                               std::string_view type_name) {
    if (!v.is(TomlKind::Integer)) return anvil::unexpected(TomlError::invalid_type(v.found(), type_name, v.position()));
    const std::int64_t value = v.as_integer();
    const bool below = value < min;
    const bool above = value >= 0 && static_cast<std::uint64_t>(value) > max;
    if (below || above) return anvil::unexpected(TomlError::invalid_value(v.found(), type_name, v.position()));
    return value;
}

float narrow_to_f32(double value) {
    // NaN fails every comparison below, so it is handled first.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double max = std::numeric_limits<float>::max();
    if (value > max) {
        // Values that still round to the largest float do so; beyond that lies infinity.
        return value < static_cast<double>(std::nextafter(std::numeric_limits<float>::max(),
                                                          std::numeric_limits<float>::infinity()))
                   ? std::numeric_limits<float>::max()
                   : std::numeric_limits<float>::infinity();
    }
    // Negatives mirror the positive rule through recursion on the magnitude.
    if (value < -max) return -narrow_to_f32(-value);
    return static_cast<float>(value);
}

TomlResult<float> TomlRead<float>::read(const TomlValue& v) {
    if (v.is(TomlKind::Float)) return narrow_to_f32(v.as_float());
    // Integers convert straight to float with its rounding, e.g. 16777217 reads as 16777216; only
    // TOML floats go through narrow_to_f32.
    if (v.is(TomlKind::Integer)) return static_cast<float>(v.as_integer());
    return anvil::unexpected(TomlError::invalid_type(v.found(), "f32", v.position()));
}

TomlResult<double> TomlRead<double>::read(const TomlValue& v) {
    if (v.is(TomlKind::Float)) return v.as_float();
    if (v.is(TomlKind::Integer)) return static_cast<double>(v.as_integer());
    return anvil::unexpected(TomlError::invalid_type(v.found(), "f64", v.position()));
}

// A string is the variant name itself; a table must hold exactly one entry whose value is an empty
// table or array, e.g. Clamp = {} inside it, and that entry's key and key position name the
// variant. The returned view points into v, which must outlive it.
TomlResult<std::pair<std::string_view, TomlPosition>> toml_variant_name(const TomlValue& v) {
    if (v.is(TomlKind::String)) return std::pair<std::string_view, TomlPosition>(v.as_string(), v.position());
    if (v.is(TomlKind::Table)) {
        const TomlTable& t = v.as_table();
        if (t.size() != 1)
            return anvil::unexpected(TomlError::custom(
                fmt::format("wanted exactly 1 element, found {} elements", t.size()), v.position()));
        const TomlEntry& e = t.front();
        const bool unit = (e.value.is(TomlKind::Table) && e.value.as_table().empty()) ||
                          (e.value.is(TomlKind::Array) && e.value.as_array().empty());
        if (!unit) {
            // A non-empty payload is reported at the payload itself, with the variant's key added
            // to the path.
            TomlError err = TomlError::invalid_type(e.value.found(), "unit variant", e.value.position());
            err.in_key(e.key);
            return anvil::unexpected(std::move(err));
        }
        return std::pair<std::string_view, TomlPosition>(e.key, e.key_position);
    }
    return anvil::unexpected(TomlError::custom("wanted string or table", v.position()));
}

namespace detail {

// E.g. a record Foo with 3 fields gives "struct Foo with 3 elements", and with 1 field "struct Foo
// with 1 element".
std::string record_length_expectation(std::string_view name, std::size_t fields) {
    return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

}  // namespace detail

}  // namespace kiln::kla
