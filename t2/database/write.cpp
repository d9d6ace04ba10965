/*
 * Turns one parsed `writes` table into a Write in a fixed order. The `operator`, `expires` and
 * `parser` properties are taken first, so the one untaken entry left is the fact itself and its
 * spans can be found. When the scope allows it, the fact's name is resolved now; this lets a
 * parser be inferred from the name and the name be checked against the program's initial facts.
 * The value is then parsed if a parser applies, and resolved fully. Problems go to the installed
 * error emitter, and only a failed fact entry, an unresolvable value or a non-numeric Add or
 * Subtract give no Write.
 */
#include "t2/database/write.hpp"

#include <string>
#include <utility>

#include "t2/facts/date_time.hpp"
#include "t2/diagnostics/errors.hpp"

namespace t2 {

namespace {

// Fact names a write may set without their being declared initial facts.
bool is_runtime_fact(std::string_view name) { return name == "npc" || name == "gift_given" || name == "gift_desire"; }

// A missing property, or a value expect_string turns down, gives none. An unparsable date-time
// text is reported at its span and gives 0, so the write still compiles.
std::optional<uint64_t> read_expires(PropertyTable& table) {
    std::optional<SourceValue> value = take_optional_property(table, "expires");
    if (!value) return std::nullopt;
    std::optional<Spanned<std::string>> text = expect_string(std::move(*value));
    if (!text) return std::nullopt;
    auto seconds = parse_date_time(text->value);
    if (!seconds) {
        report<DateTimeError>(text->span, std::move(seconds).error());
        return uint64_t{0};
    }
    return *seconds;
}

// The spans of the fact entry: the first entry no reader has taken.
struct EntrySpans {
    SourceSpan key;
    SourceSpan value;
};

// Called after the named properties are taken, so the first untaken entry is the fact. A table
// with no such entry falls back to the whole table's span for both key and value.
EntrySpans fact_entry_spans(const PropertyTable& table) {
    for (const SourceEntry& entry : table.entries.entries())
        if (!entry.taken) return EntrySpans{entry.key.span, entry.value.span()};
    return EntrySpans{table.span, table.span};
}

}  // namespace

std::optional<Write> compile_write(PropertyTable table, const ResolutionScope& scope, const Program& program) {
    Write write;
    // An absent `operator` means Set.
    write.op = take_named_property(table, "operator", parse_write_operator).value_or(WriteOperator::Set);
    write.expires = read_expires(table);
    write.parser = take_named_property(table, "parser", parse_fact_parser);

    EntrySpans at = fact_entry_spans(table);
    auto entry = toml_to_world_fact(table);
    if (!entry) {
        for (ErrorRecord& record : entry.error()) record_error(record.span, std::move(record.error));
        return std::nullopt;
    }

    std::string name;
    // A truthy result means every part of the name is known at compile time. Only then can the
    // name be checked and a parser inferred from it.
    bool name_known = bool(resolve_template(entry->name, scope, name));
    if (name_known) {
        // An explicit `parser` wins. Otherwise, a name that parse_fact_parser accepts as a parser
        // name selects that parser.
        if (!write.parser)
            if (auto inferred = parse_fact_parser(name)) write.parser = *inferred;
        if (!is_runtime_fact(name) && !program.init_facts.contains(name))
            report<UnexpectedVariant>(at.key, "world fact", name, names_of(program.init_facts));
    }

    Template value = std::move(entry->value);
    // A parser failure is recorded, but the unparsed value is kept, so compiling goes on and later
    // problems can still be found.
    if (write.parser) {
        std::string text;
        if (resolve_template(value, scope, text)) {
            auto parsed = parse_fact_value(*write.parser, std::move(text));
            if (parsed) value = Template::literal(std::move(*parsed));
            else record_error(at.value, std::move(parsed).error());
        }
    }

    // A resolved name becomes one literal text part; otherwise the template is kept for the
    // runtime to fill in from the facts.
    write.name = name_known ? Template::literal(WorldFact::string(std::move(name))) : std::move(entry->name);

    auto resolved = resolve_template_value(value, scope);
    if (!resolved) {
        record_error(at.value, std::make_unique<TemplateResolveError>(std::move(resolved).error()));
        return std::nullopt;
    }
    write.value = std::move(*resolved);
    // Only F32 and I64 count as numbers here. Rejecting every other value for Add and Subtract is
    // what lets write_back's amount_of fall back to 0.
    if (write.op != WriteOperator::Set && !write.value.if_f32() && !write.value.if_i64()) {
        report<CanOnlyAddNumerics>(at.value);
        return std::nullopt;
    }
    return write;
}

}  // namespace t2
