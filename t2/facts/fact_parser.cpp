/*
 * Reads the single fact entry of a source table into name and value templates, maps parser and
 * operator names from sources or JSON to their enums, and turns a text into an I64 fact through
 * the parser it names. toml_to_world_fact collects every problem it finds before failing, and
 * value_template adds to that same list. The name tables below are indexed by the enums.
 */
#include "t2/facts/fact_parser.hpp"

#include <cmath>
#include <limits>

#include "t2/facts/date_time.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/json/json_read.hpp"

namespace t2 {

namespace {

// Indexed by FactParser code, so this order must follow the enum; fact_parser_source_name and the
// exact-match search in parse_fact_parser both rely on it.
constexpr std::string_view kParserSourceNames[] = {"day_of_the_week", "season", "date_time", "day_time"};
// Indexed by WriteOperator code and searched by deserialize_write_operator, so the order must
// follow the enum.
constexpr std::string_view kOperatorNames[] = {"Set", "Add", "Subtract"};
constexpr std::string_view kLastSpokenTo = "was_last_spoken_to";

// A value template, or the problem with the value.
std::optional<Template> value_template(SourceValue& value, std::vector<ErrorRecord>& errors) {
    // Each value kind becomes one literal part, except a string, which may hold queries. Every
    // failure adds its record to errors with the value's span and gives none.
    switch (value.kind()) {
        case ValueKind::String: {
            // The bare text "undefined" is the Undefined fact, not a String, and is not read as a
            // template.
            if (value.as_string() == "undefined") return Template::literal(WorldFact::undefined());
            auto parsed = parse_template(value.as_string());
            if (!parsed) {
                errors.push_back({value.span(), std::make_unique<TemplateParseError>(parsed.error())});
                return std::nullopt;
            }
            return std::move(*parsed);
        }
        // Integers become F32 literals too, and no float holds a number such as 16777217, so large
        // integers may not keep their exact value.
        case ValueKind::Integer: return Template::literal(WorldFact::f32(float(value.as_integer())));
        case ValueKind::Float: {
            std::optional<float> number = finite_f32(value.as_float());
            if (!number) {
                errors.push_back({value.span(), std::make_unique<MismatchedTypes>("finite number", "Float")});
                return std::nullopt;
            }
            return Template::literal(WorldFact::f32(*number));
        }
        // true and false are stored as 1 and 0.
        case ValueKind::Boolean: return Template::literal(WorldFact::f32(value.as_boolean() ? 1.0f : 0.0f));
        case ValueKind::Array:
        case ValueKind::Table:
            errors.push_back(
                {value.span(), std::make_unique<MismatchedTypes>("world fact value", std::string(value.kind_name()))});
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> names_of(std::initializer_list<std::string_view> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

std::optional<float> finite_f32(double value) {
    // Finite as a float below the midpoint between the largest float and 2^128, from where the
    // nearest float would be infinity; between the largest float and that midpoint it is the
    // largest float, as IEEE rounding gives.
    if (!std::isfinite(value) || std::fabs(value) >= 0x1.ffffffp127) return std::nullopt;
    constexpr float max = std::numeric_limits<float>::max();
    if (std::fabs(value) > double(max)) return value < 0 ? -max : max;
    return float(value);
}

// Both look up by the enum's code, so only listed members may be passed.
std::string_view fact_parser_source_name(FactParser parser) { return kParserSourceNames[size_t(parser)]; }
std::string_view write_operator_name(WriteOperator op) { return kOperatorNames[size_t(op)]; }

anvil::Result<FactEntry, std::vector<ErrorRecord>> toml_to_world_fact(PropertyTable& table) {
    // Takes every entry left in the table, so none remain in it after this call, whatever the
    // outcome.
    std::vector<SourceEntry> entries = table.entries.take_remaining();
    std::vector<ErrorRecord> errors;
    if (entries.empty()) {
        errors.push_back({table.span, std::make_unique<WorldFactNotPresent>()});
        return anvil::unexpected(std::move(errors));
    }
    // Entries come in source order, so the first one written is the fact.
    for (size_t i = 1; i < entries.size(); ++i) {
        SourceEntry& extra = entries[i];
        // The span runs from the key's start to the value's end, covering the whole extra entry.
        SourceSpan span{extra.key.span.file, extra.key.span.start, extra.value.span().end};
        errors.push_back({span, std::make_unique<UnexpectedProperty>(std::move(extra.key.text))});
    }
    SourceEntry& fact = entries.front();
    FactEntry entry;
    // Name and value are both checked even when one fails, so one call can report both.
    if (auto name = parse_template(fact.key.text)) {
        entry.name = std::move(*name);
    } else {
        errors.push_back({fact.key.span, std::make_unique<TemplateParseError>(name.error())});
    }
    if (auto value = value_template(fact.value, errors)) entry.value = std::move(*value);
    // Any record, including one for an extra entry, fails the whole call even when the name and
    // value parsed.
    if (!errors.empty()) return anvil::unexpected(std::move(errors));
    return entry;
}

anvil::Result<FactParser, UnexpectedVariant> parse_fact_parser(std::string_view text) {
    for (size_t i = 0; i < std::size(kParserSourceNames); ++i)
        if (kParserSourceNames[i] == text) return FactParser(i);
    // Any name ending with the suffix, such as "npc_was_last_spoken_to" or the suffix alone, reads
    // as a duration.
    if (text.size() >= kLastSpokenTo.size() && text.ends_with(kLastSpokenTo)) return FactParser::DateTime;
    // The listed names are the four parser names, with day_time before season.
    return anvil::unexpected(UnexpectedVariant("parser", std::string(text),
                                               names_of({"day_of_the_week", "day_time", "season", "date_time"})));
}

anvil::Result<WorldFact, std::unique_ptr<T2Error>> parse_fact_value(FactParser parser, std::string text) {
    using Boxed = std::unique_ptr<T2Error>;
    switch (parser) {
        case FactParser::DayOfTheWeek: {
            auto day = parse_day_of_the_week(text);
            if (!day) return anvil::unexpected(Boxed(std::make_unique<UnexpectedVariant>(std::move(day.error()))));
            // Index times day length: "wednesday" is 2, giving 172800.
            return WorldFact::i64(int64_t(*day) * int64_t(kSecondsPerDay));
        }
        case FactParser::Season: {
            auto season = parse_season(text);
            if (!season) return anvil::unexpected(Boxed(std::make_unique<UnexpectedVariant>(std::move(season.error()))));
            // Index times season length: "fall" is 2, giving 4838400.
            return WorldFact::i64(int64_t(*season) * int64_t(kSecondsPerSeason));
        }
        case FactParser::DateTime: {
            // At most 2^63 - 1 seconds, so the count fits.
            auto seconds = parse_date_time(text);
            if (!seconds) return anvil::unexpected(Boxed(std::make_unique<DateTimeError>(std::move(seconds.error()))));
            return WorldFact::i64(int64_t(*seconds));
        }
        case FactParser::DayTime: {
            auto seconds = parse_day_time(text);
            if (!seconds) return anvil::unexpected(Boxed(std::make_unique<DayTimeError>(seconds.error())));
            return WorldFact::i64(int64_t(*seconds));
        }
    }
    // Reached only for a parser code outside the four.
    return WorldFact::undefined();
}

anvil::Result<WriteOperator, UnexpectedVariant> parse_write_operator(std::string_view text) {
    // Each operator takes its bare and its assignment spelling, and "==" also sets; the error
    // lists only the bare ones.
    if (text == "=" || text == "==") return WriteOperator::Set;
    if (text == "+" || text == "+=") return WriteOperator::Add;
    if (text == "-" || text == "-=") return WriteOperator::Subtract;
    return anvil::unexpected(UnexpectedVariant("operator", std::string(text), names_of({"=", "+", "-"})));
}

anvil::Result<WriteOperator, JsonShapeError> deserialize_write_operator(JsonRef value) {
    // Accepts the name as a string or as the single key of an object with null, then matches it
    // against the operator names.
    std::string_view name = ANVIL_TRY(json_read::read_unit_variant_name(value));
    for (size_t i = 0; i < std::size(kOperatorNames); ++i)
        if (kOperatorNames[i] == name) return WriteOperator(i);
    return json_read::unknown_variant(name, kOperatorNames);
}

}  // namespace t2
