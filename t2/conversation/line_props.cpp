/*
 * Reads a line table's properties into LineProps without compiling them. read_local turns `local`
 * into texts, read_next_lines and read_next_element turn `next` values into options, and
 * read_prompts builds player choices, each with its own `next`. Each problem is reported and the
 * faulty part dropped or defaulted, so compile_line_props always returns props.
 */
#include "t2/conversation/line_props.hpp"

#include <utility>

namespace t2 {

namespace {

// A string becomes an option with no requirements whose target span and option span are the same.
// A table without a string `target` is dropped. Keys other than target and requires stay in the
// table and are not reported.
std::optional<NextLineSpec> read_next_element(SourceValue element) {
    SourceSpan span = element.span();
    if (element.is(ValueKind::String))
        return NextLineSpec{Spanned<std::string>{std::move(element.as_string()), span}, {}, span};
    if (element.is(ValueKind::Table)) {
        PropertyTable table = make_property_table("next_line_bundle", std::move(element));
        std::optional<SourceValue> target = take_property(table, "target");
        if (!target) return std::nullopt;
        std::optional<Spanned<std::string>> text = expect_string_labelled(std::move(*target), "next_line_target");
        if (!text) return std::nullopt;
        std::optional<std::vector<PropertyTable>> requires_tables = take_array_property(table, "requires");
        return NextLineSpec{std::move(*text), requires_tables ? std::move(*requires_tables) : std::vector<PropertyTable>{},
                            span};
    }
    report<MismatchedTypes>(span, "table or string", std::string(element.kind_name()));
    return std::nullopt;
}

// `local` may be a string (one text), an array of strings, or `[]`, which only sets
// local_empty_array. Any other kind is reported and gives no texts.
void read_local(PropertyTable& table, LineProps& props) {
    std::optional<SourceValue> local = take_property(table, "local");
    if (!local) return;
    if (local->is(ValueKind::String)) {
        SourceSpan span = local->span();
        props.texts.push_back(Spanned<std::string>{std::move(local->as_string()), span});
        return;
    }
    if (!local->is(ValueKind::Array)) {
        report<MismatchedTypes>(local->span(), "Localization", std::string(local->kind_name()));
        return;
    }
    std::vector<SourceValue>& items = local->as_array().items;
    if (items.empty()) {
        props.local_empty_array = true;
        return;
    }
    bool all_strings = true;
    // Each non-string item is reported, and one bad item discards the whole array, its strings
    // included.
    for (const SourceValue& item : items)
        if (!item.is(ValueKind::String)) {
            report<MismatchedTypes>(item.span(), "Localization", std::string(item.kind_name()));
            all_strings = false;
        }
    if (all_strings) props.texts = spanned_strings(std::move(items));
}

// Non-table elements are skipped. A prompt without `local` is dropped only after its `next` is
// read, so errors in that next are still recorded. A non-string `local` keeps the prompt with
// empty text at the span of `local`.
std::vector<PromptSpec> read_prompts(std::vector<SourceValue> elements) {
    std::vector<PromptSpec> prompts;
    for (SourceValue& element : elements) {
        std::optional<SpannedTable> table = expect_table(std::move(element));
        if (!table) continue;
        PropertyTable prompt = make_property_table("prompt", std::move(*table));
        std::optional<std::vector<NextLineSpec>> next;
        if (std::optional<SourceValue> value = take_optional_property(prompt, "next"))
            next = read_next_lines(std::move(*value)).value_or(std::vector<NextLineSpec>{});
        std::optional<SourceValue> local = take_optional_property(prompt, "local");
        if (!local) continue;
        SourceSpan span = local->span();
        std::optional<Spanned<std::string>> text = expect_string(std::move(*local));
        prompts.push_back(PromptSpec{std::move(next), text ? std::move(*text) : Spanned<std::string>{{}, span}});
    }
    return prompts;
}

}  // namespace

// A bare string becomes one option with no requirements; array elements go through
// read_next_element.
std::optional<std::vector<NextLineSpec>> read_next_lines(SourceValue value) {
    return expect_array_or_string<NextLineSpec>(
        std::move(value),
        [](Spanned<std::string> text) {
            SourceSpan span = text.span;
            return NextLineSpec{std::move(text), {}, span};
        },
        read_next_element);
}

// Each take removes its key, so the caller can report whatever is left.
LineProps compile_line_props(PropertyTable& table) {
    LineProps props;
    read_local(table, props);
    props.speaker = take_optional_string(table, "speaker");
    props.portrait = take_optional_string(table, "portrait");
    props.effect = take_optional_string(table, "effect");
    if (std::optional<SourceValue> value = take_optional_property(table, "prompts")) {
        SourceSpan span = value->span();
        // A non-array `prompts` leaves prompts empty and prompts_span unset.
        if (std::optional<std::vector<SourceValue>> elements = expect_array(std::move(*value))) {
            props.prompts = read_prompts(std::move(*elements));
            props.prompts_span = span;
        }
    }
    // A `next` of the wrong kind is reported and leaves an empty option list, not a finishing line.
    if (std::optional<SourceValue> value = take_optional_property(table, "next"))
        props.next = read_next_lines(std::move(*value)).value_or(std::vector<NextLineSpec>{});
    props.rename_speaker = take_optional_string(table, "rename_speaker");
    props.actions = take_table_list(table, "actions", "action");
    props.writes = take_table_list(table, "writes", "writes");
    if (std::optional<SourceValue> value = take_optional_property(table, "no_speaker"))
        props.no_speaker = expect_bool(std::move(*value));
    return props;
}

}  // namespace t2
