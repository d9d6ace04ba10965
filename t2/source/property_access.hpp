#pragma once
// How the dialogue compilers read source values: take the properties they know out of a table,
// expect a kind of each value, turn arrays of tables into property tables, and report what no
// reader took. Every problem is recorded at once with the installed error emitter at the value's
// span and the caller gets nothing back, carrying on as if the property were absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "t2/diagnostics/error.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/diagnostics/list_names.hpp"
#include "t2/source/source_value.hpp"
#include "t2/source/toml_spans.hpp"

namespace t2 {

// A table value taken apart: its span and its entries.
struct SpannedTable {
    SourceSpan span;
    SourceTable entries;
};

// A table under compilation: what it is (as `TableMissingProperty` names it), its span and the
// entries no reader has taken yet.
struct PropertyTable {
    std::string table_kind;
    SourceSpan span;
    SourceTable entries;
};

// Reads a dialogue source; a failure keeps the reader's message with its position.
anvil::Result<SourceValue, TomlReadError> read_source_value(std::string_view text, FileId file);

// Takes the property out of the table; a missing one records `TableMissingProperty` at the
// table's span (no possible values).
std::optional<SourceValue> take_property(PropertyTable& table, std::string_view name);
// Takes the property when it is there; silent otherwise.
std::optional<SourceValue> take_optional_property(PropertyTable& table, std::string_view name);
// Takes an optional array property and makes a property table (of kind `name`) of each table in
// it; other elements and a value that is no array are reported.
std::optional<std::vector<PropertyTable>> take_array_property(PropertyTable& table, std::string_view name);

// Wraps a value already known to be a table (anything else is a broken invariant).
PropertyTable make_property_table(std::string table_kind, SourceValue table);
PropertyTable make_property_table(std::string table_kind, SpannedTable table);
// The table's span and entries, or none (silently) for another kind.
// An optional String property; a value of another kind is reported and counts as absent.
std::optional<Spanned<std::string>> take_optional_string(PropertyTable& table, std::string_view name);
// An optional Array of tables, each made a property table of kind `kind`; a value of another kind
// is reported and gives an empty list.
std::vector<PropertyTable> take_table_list(PropertyTable& table, std::string_view name, std::string_view kind);

std::optional<SpannedTable> as_table(SourceValue value);

// `UnexpectedProperty` for every entry left, at the span from its key to the end of its value.
void report_unexpected_properties(PropertyTable& table);

// A value of the expected kind, or `MismatchedTypes` (expected the kind's name) and none.
std::optional<Spanned<std::string>> expect_string(SourceValue value);
std::optional<Spanned<bool>> expect_bool(SourceValue value);
// Also takes a Float, cut toward zero and saturated at the 64-bit limits (NaN gives 0).
std::optional<Spanned<int64_t>> expect_integer(SourceValue value);
// Also takes an Integer, as the nearest double.
std::optional<Spanned<double>> expect_float(SourceValue value);
std::optional<std::vector<SourceValue>> expect_array(SourceValue value);
std::optional<SpannedTable> expect_table(SourceValue value);
// `expect_string` with the caller's name for what was expected.
std::optional<Spanned<std::string>> expect_string_labelled(SourceValue value, std::string_view expected);

// A String as a list of one element, made by `from_text`; an Array as its elements, each read by
// `read_element` (which reports its own problems and gives none for an element it drops); any
// other kind records `MismatchedTypes` expected "array or string".
template <class T, class FromText, class ReadElement>
std::optional<std::vector<T>> expect_array_or_string(SourceValue value, FromText&& from_text,
                                                     ReadElement&& read_element) {
    if (value.is(ValueKind::String)) {
        SourceSpan span = value.span();
        std::vector<T> one;
        one.push_back(from_text(Spanned<std::string>{std::move(value.as_string()), span}));
        return one;
    }
    if (value.is(ValueKind::Array)) {
        std::vector<T> out;
        for (SourceValue& element : value.as_array().items)
            if (std::optional<T> item = read_element(std::move(element))) out.push_back(std::move(*item));
        return out;
    }
    report<MismatchedTypes>(value.span(), "array or string", std::string(value.kind_name()));
    return std::nullopt;
}

// An optional String property named by `parse` (text → `anvil::Result<T, UnexpectedVariant>`):
// none when it is absent, when it is another kind (`MismatchedTypes` recorded) or when `parse`
// refuses it (its `UnexpectedVariant` recorded at the value).
template <class Parse>
auto take_named_property(PropertyTable& table, std::string_view name, Parse&& parse)
    -> std::optional<typename decltype(parse(std::string_view()))::value_type> {
    std::optional<SourceValue> value = take_optional_property(table, name);
    if (!value) return std::nullopt;
    std::optional<Spanned<std::string>> text = expect_string(std::move(*value));
    if (!text) return std::nullopt;
    auto parsed = parse(std::string_view(text->value));
    if (!parsed) {
        record_error(text->span, std::make_unique<UnexpectedVariant>(std::move(parsed).error()));
        return std::nullopt;
    }
    return std::move(*parsed);
}

// The texts of an array whose elements the caller found to be all Strings.
std::vector<Spanned<std::string>> spanned_strings(std::vector<SourceValue> elements);

// One property table of kind `table_kind` per element that is a table, in order; every other
// element records `MismatchedTypes` expected "Table".
std::vector<PropertyTable> collect_property_list(std::vector<SourceValue> elements, std::string_view table_kind);

}  // namespace t2
