/*
 * Builds the texts of the diagnostic kinds declared in errors.hpp. The `debug` forms imitate a
 * struct dump with quoted strings and Some/None options, while `label` and `notes` give what is
 * shown at the span. Shared helpers wrap names in backticks and rank candidate names by edit
 * distance, so a misspelt name can be answered with the nearest known ones.
 */
#include "t2/diagnostics/errors.hpp"

#include <algorithm>
#include <numeric>

#include "anvil/util/debug_text.hpp"
#include "anvil/util/edit_distance.hpp"
#include "t2/diagnostics/list_names.hpp"

namespace t2 {

// Example: 46860 seconds is hour 13 and minute 1, shown as "1:01pm". 0 gives "12:00am", and 43200
// gives "12:00pm" because hour 12 is not above 12. The % 24 folds later days back into one clock
// day.
std::string format_day_time(uint64_t seconds) {
    uint64_t hour = (seconds / 3600) % 24;
    uint64_t minute = (seconds % 3600) / 60;
    uint64_t shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    std::string out = std::to_string(shown) + ':';
    if (minute < 10) out += '0';
    out += std::to_string(minute);
    out += hour < 12 ? "am" : "pm";
    return out;
}

namespace {

using anvil::util::debug_quoted;

// Each value goes through debug_quoted, so the list shows its strings quoted like the other debug
// fields.
std::string debug_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quoted(values[i]);
    }
    return out + "]";
}

std::string in_backticks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

}  // namespace

// closest_match chooses the index; when it finds nothing at the threshold, no help text is given.
std::optional<std::string> suggestion(std::string_view found, const std::vector<std::string>& candidates) {
    std::optional<size_t> best = anvil::util::closest_match(found, candidates, 0.5f);
    if (!best) return std::nullopt;
    return "help: did you mean " + in_backticks(candidates[*best]);
}

// The return after each switch covers values outside the enumerators, which the switch does not
// handle.
std::string_view fact_type_text(FactType type) {
    switch (type) {
        case FactType::String: return "string";
        case FactType::Float: return "number";
        case FactType::Int: return "int";
        case FactType::Undefined: return "undefined";
    }
    return "undefined";
}

std::string_view fact_type_name(FactType type) {
    switch (type) {
        case FactType::String: return "String";
        case FactType::Float: return "Float";
        case FactType::Int: return "Int";
        case FactType::Undefined: return "Undefined";
    }
    return "Undefined";
}

// A kind whose note text is empty gets no note line at all, rather than an empty one.
std::vector<std::string> FixedTextError::notes() const {
    std::string_view note = note_text();
    if (note.empty()) return {};
    return {std::string(note)};
}

std::string InputError::debug() const { return "InputError(" + debug_quoted(description) + ")"; }

std::string MismatchedTypes::debug() const {
    return "MismatchedTypes { expected: " + debug_quoted(expected) + ", found: " + debug_quoted(found) + " }";
}
std::string MismatchedTypes::label() const {
    return "expected " + in_backticks(expected) + ", found " + in_backticks(found);
}

std::string TableMissingProperty::debug() const {
    return "TableMissingProperty { table_kind: " + debug_quoted(table_kind) +
           ", missing_property: " + debug_quoted(missing_property) +
           ", possible_values: " + debug_list(possible_values) + " }";
}
std::string TableMissingProperty::label() const {
    return "property " + in_backticks(missing_property) + " not found; required on " + table_kind;
}
std::vector<std::string> TableMissingProperty::notes() const {
    if (possible_values.empty()) return {};
    return {"possible values are " + list_names(possible_values, "and")};
}

std::string UnexpectedProperty::debug() const {
    return "UnexpectedProperty { extra_property: " + debug_quoted(extra_property) + " }";
}
std::string UnexpectedProperty::label() const {
    return "unexpected property " + in_backticks(extra_property) + " found";
}

std::string UnexpectedVariant::debug() const {
    return "UnexpectedVariant { kind: " + debug_quoted(kind) + ", found: " + debug_quoted(found) +
           ", possible_values: " + debug_list(possible_values) +
           ", limit: " + (limit ? "Some(" + std::to_string(*limit) + ")" : std::string("None")) + " }";
}
std::string UnexpectedVariant::label() const {
    return "variant " + in_backticks(found) + " not found in " + in_backticks(kind);
}
// The help line comes first when there is one; the "expected:" line always follows, even for an
// empty list of values.
std::vector<std::string> UnexpectedVariant::notes() const {
    std::vector<std::string> out;
    if (std::optional<std::string> help = suggestion(found, possible_values)) out.push_back(std::move(*help));
    // Nearest first; equally near values keep their order.
    std::vector<uint64_t> distance(possible_values.size());
    // levenshtein gives the edit count used for ranking, which is separate from the similarity
    // that suggestion relies on.
    for (size_t i = 0; i < possible_values.size(); ++i) distance[i] = anvil::util::levenshtein(found, possible_values[i]);
    std::vector<size_t> order(possible_values.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorting indices leaves possible_values untouched, and stable_sort keeps the given order
    // among equal distances.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance[a] < distance[b]; });
    size_t shown = order.size();
    // Example: five values with a limit of 2 show the two nearest and end with ", or 3 others".
    // With no limit, or a limit not below the count, every value is shown.
    if (limit && order.size() > *limit) shown = static_cast<size_t>(*limit);
    std::vector<std::string_view> names;
    names.reserve(shown);
    for (size_t i = 0; i < shown; ++i) names.push_back(possible_values[order[i]]);
    std::string expected = "expected: " + list_names(names);
    if (shown < order.size()) expected += ", or " + std::to_string(order.size() - shown) + " others";
    out.push_back(std::move(expected));
    return out;
}

std::string DiamondSpeakerProblem::debug() const {
    return "DiamondSpeakerProblem { line_id: " + debug_quoted(line_id) + ", speaker: " + debug_quoted(speaker) +
           ", target: " + (target ? "Some(" + debug_quoted(*target) + ")" : std::string("None")) + " }";
}
// Without a target, the second speaker is written as "unknown npc"; the names are inserted as they
// are, without quotes.
std::string DiamondSpeakerProblem::label() const {
    return "line " + line_id + " inherited speakers " + speaker + " and " + (target ? *target : "unknown npc");
}
// The help offers each speaker as a `speaker = ...` fix, giving the second one only when a target
// is known.
std::vector<std::string> DiamondSpeakerProblem::notes() const {
    std::string help = "help: consider setting an explicit speaker with `speaker = \"" + speaker + "\"`";
    if (target) help += " or `speaker = \"" + *target + "\"`";
    return {help};
}

std::string NextLineKeyInvalid::debug() const {
    return "NextLineKeyInvalid { incorrect_value: " + debug_quoted(incorrect_value) +
           ", possible_values: " + debug_list(possible_values) + " }";
}
std::string NextLineKeyInvalid::label() const { return "invalid key " + in_backticks(incorrect_value); }
std::vector<std::string> NextLineKeyInvalid::notes() const {
    std::optional<std::string> help = suggestion(incorrect_value, possible_values);
    if (!help) return {};
    return {std::move(*help)};
}

std::string WrongType::debug() const {
    return "WrongType { expected: " + std::string(fact_type_name(expected)) + ", found: " +
           std::string(fact_type_name(found)) + " }";
}
// Uses the message names ("number" for Float), while debug uses the enumerator names.
std::string WrongType::label() const {
    return "we expected " + in_backticks(fact_type_text(expected)) + " but found " + in_backticks(fact_type_text(found));
}

std::string OutOfContextGiftProperty::debug() const { return "OutOfContextGiftProperty(" + debug_quoted(name) + ")"; }
std::string OutOfContextGiftProperty::label() const {
    return in_backticks(name) + " cannot be used outside of a gift line`";
}

std::string LackingCoverage::debug() const { return "LackingCoverage(" + debug_quoted(name) + ")"; }
std::string LackingCoverage::label() const {
    return in_backticks(name) + " is a member of tag, but schedule does not cover " + in_backticks(name);
}

std::string DelayedArrivalActionTooDelayed::debug() const {
    return "DelayedArrivalActionTooDelayed(" + std::to_string(delayed) + ", " + std::to_string(departure) + ")";
}
// Both times go through format_day_time, so only the clock time of each is shown and the day count
// is dropped.
std::string DelayedArrivalActionTooDelayed::label() const {
    return "arrival_action is delayed to " + format_day_time(delayed) + ", but the next departure (or end of day) occurs at " +
           format_day_time(departure);
}

}  // namespace t2
