/*
 * Implements the readers declared in the matching header. Each helper either takes a value out of
 * a table or checks the value's kind. On a mismatch it records an error at the value's span and
 * returns nothing, so the caller just skips that value. A take only marks the entry in the
 * `SourceTable`, so whatever is still untaken at the end is what `report_unexpected_properties`
 * reports; call it after every take on that table. Table values are split into a `SpannedTable`
 * and then wrapped as a `PropertyTable` whose kind names the table in later missing-property
 * reports.
 */
#include "t2/source/property_access.hpp"

#include <cmath>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"

namespace t2 {

namespace {

void mismatch(const SourceValue& value, std::string_view expected) {
    // Records the caller's label for what was wanted next to the value's real kind name, e.g.
    // expected "Table", found "Integer".
    report<MismatchedTypes>(value.span(), std::string(expected), std::string(value.kind_name()));
}

// The value must be a Table, since `as_table` stops the program otherwise. The span is read before
// the entries are moved out because, for a Table, `span()` reads it from the table itself.
SpannedTable take_table(SourceValue& value) {
    SourceSpan span = value.span();
    return SpannedTable{span, std::move(value.as_table())};
}

}  // namespace

anvil::Result<SourceValue, TomlReadError> read_source_value(std::string_view text, FileId file) {
    return read_toml_spans(text, file);
}

std::optional<SourceValue> take_property(PropertyTable& table, std::string_view name) {
    std::optional<SourceValue> value = table.entries.take(name);
    // Only this take reports absence; `take_optional_property` below stays silent.
    if (!value) report<TableMissingProperty>(table.span, table.table_kind, std::string(name));
    return value;
}

std::optional<SourceValue> take_optional_property(PropertyTable& table, std::string_view name) {
    return table.entries.take(name);
}

// The property name doubles as the kind of every element table. An absent property gives none
// without a report, and a value that is no array is reported and gives none. An array holding no
// tables gives an empty list, not none.
std::optional<std::vector<PropertyTable>> take_array_property(PropertyTable& table, std::string_view name) {
    std::optional<SourceValue> value = table.entries.take(name);
    if (!value) return std::nullopt;
    std::optional<std::vector<SourceValue>> elements = expect_array(std::move(*value));
    if (!elements) return std::nullopt;
    return collect_property_list(std::move(*elements), name);
}

PropertyTable make_property_table(std::string table_kind, SourceValue table) {
    if (!table.is(ValueKind::Table))
        anvil::fatal("property table made from a " + std::string(table.kind_name()) + " value");
    return make_property_table(std::move(table_kind), take_table(table));
}

PropertyTable make_property_table(std::string table_kind, SpannedTable table) {
    return PropertyTable{std::move(table_kind), table.span, std::move(table.entries)};
}

std::optional<Spanned<std::string>> take_optional_string(PropertyTable& table, std::string_view name) {
    std::optional<SourceValue> value = take_optional_property(table, name);
    if (!value) return std::nullopt;
    return expect_string(std::move(*value));
}

// Unlike `take_array_property`, the caller chooses the element kind, and every failure gives an
// empty list rather than none.
std::vector<PropertyTable> take_table_list(PropertyTable& table, std::string_view name, std::string_view kind) {
    std::optional<SourceValue> value = take_optional_property(table, name);
    if (!value) return {};
    std::optional<std::vector<SourceValue>> elements = expect_array(std::move(*value));
    if (!elements) return {};
    return collect_property_list(std::move(*elements), kind);
}

std::optional<SpannedTable> as_table(SourceValue value) {
    if (!value.is(ValueKind::Table)) return std::nullopt;
    return take_table(value);
}

void report_unexpected_properties(PropertyTable& table) {
    for (SourceEntry& entry : table.entries.take_remaining()) {
        // The span runs in the key's file from the key's start to the value's end, e.g. a key at
        // offset 10 with a value ending at 17 gives 10..17.
        SourceSpan span{entry.key.span.file, entry.key.span.start, entry.value.span().end};
        report<UnexpectedProperty>(span, std::move(entry.key.text));
    }
}

std::optional<Spanned<std::string>> expect_string(SourceValue value) {
    return expect_string_labelled(std::move(value), kind_name(ValueKind::String));
}

std::optional<Spanned<std::string>> expect_string_labelled(SourceValue value, std::string_view expected) {
    if (!value.is(ValueKind::String)) {
        mismatch(value, expected);
        return std::nullopt;
    }
    SourceSpan span = value.span();
    return Spanned<std::string>{std::move(value.as_string()), span};
}

std::optional<Spanned<bool>> expect_bool(SourceValue value) {
    if (!value.is(ValueKind::Boolean)) {
        mismatch(value, kind_name(ValueKind::Boolean));
        return std::nullopt;
    }
    return Spanned<bool>{value.as_boolean(), value.span()};
}

std::optional<Spanned<int64_t>> expect_integer(SourceValue value) {
    if (value.is(ValueKind::Integer)) return Spanned<int64_t>{value.as_integer(), value.span()};
    if (value.is(ValueKind::Float)) {
        // A Float is accepted here: the saturating cast cuts it toward zero and clamps it to the
        // 64-bit range.
        return Spanned<int64_t>{anvil::util::saturating_cast<int64_t>(value.as_float()), value.span()};
    }
    mismatch(value, kind_name(ValueKind::Integer));
    return std::nullopt;
}

std::optional<Spanned<double>> expect_float(SourceValue value) {
    if (value.is(ValueKind::Float)) return Spanned<double>{value.as_float(), value.span()};
    // Integers beyond 2^53 in size round to the nearest double.
    if (value.is(ValueKind::Integer)) return Spanned<double>{static_cast<double>(value.as_integer()), value.span()};
    mismatch(value, kind_name(ValueKind::Float));
    return std::nullopt;
}

std::optional<std::vector<SourceValue>> expect_array(SourceValue value) {
    if (!value.is(ValueKind::Array)) {
        mismatch(value, kind_name(ValueKind::Array));
        return std::nullopt;
    }
    // Moves the items out, leaving the array inside `value` empty.
    return std::move(value.as_array().items);
}

std::optional<SpannedTable> expect_table(SourceValue value) {
    if (!value.is(ValueKind::Table)) {
        mismatch(value, kind_name(ValueKind::Table));
        return std::nullopt;
    }
    return take_table(value);
}

std::vector<Spanned<std::string>> spanned_strings(std::vector<SourceValue> elements) {
    std::vector<Spanned<std::string>> out;
    out.reserve(elements.size());
    for (SourceValue& element : elements) {
        // This is a precondition rather than a user error: a non-String element stops the program.
        if (!element.is(ValueKind::String))
            anvil::fatal("spanned_strings given a " + std::string(element.kind_name()) + " element");
        SourceSpan span = element.span();
        out.push_back(Spanned<std::string>{std::move(element.as_string()), span});
    }
    return out;
}

std::vector<PropertyTable> collect_property_list(std::vector<SourceValue> elements, std::string_view table_kind) {
    std::vector<PropertyTable> out;
    for (SourceValue& element : elements) {
        // Elements that are not tables are reported by `expect_table` and dropped, and the rest
        // keep their order.
        std::optional<SpannedTable> table = expect_table(std::move(element));
        if (table) out.push_back(make_property_table(std::string(table_kind), std::move(*table)));
    }
    return out;
}

}  // namespace t2
