/*
 * Compiles `requires` property tables into Requirement values and computes their rank weights.
 * RequirementCompiler::compile first takes the control properties out of a table (ignore_priority,
 * any, time, comparator, subtract_from, subtract, parser, numeric_positive) and reads whatever
 * remains as a fact name and value. It then parses the value now when the scope resolves it,
 * partially resolves both name and value, and checks them against the program's initial facts.
 * Because each reader removes its property, toml_to_world_fact sees only the remaining entries,
 * and compile_any rejects any entry left beside `any`. compile_requirements feeds each resolved
 * equality back into the scope so later entries can resolve against it.
 */
#include "t2/database/requirement.hpp"

#include <array>
#include <limits>
#include <utility>

#include "t2/action/stringer.hpp"
#include "t2/facts/conversation_kind.hpp"

namespace t2 {

namespace {

// Matched as a suffix: a resolved name ending in this, with no time condition and no
// `subtract_from` of date_time, gets MissingOffsetFrom.
constexpr std::string_view kLastSpokenTo = "was_last_spoken_to";
// The fact a time condition measures against: After makes it `subtract_from`, Before makes it
// `subtract`.
constexpr std::string_view kDateTimeFact = "date_time";
// Its value must be a text naming an item, and it is only expected in a gift conversation.
constexpr std::string_view kGiftGiven = "gift_given";
constexpr std::string_view kGiftDesire = "gift_desire";

// Fact names a requirement may check without their being declared initial facts.
bool is_runtime_fact(std::string_view name) {
    return name == "npc" || name == "date" || name == kGiftGiven || name == kGiftDesire;
}

// Read from the `time` property; its presence changes the default comparator, forces the DateTime
// parser and rewrites the check at the end of compile.
enum class TimeCondition : uint8_t { Before, After };

// Maps a fact's kind onto the FactType used in WrongType reports; the return after the switch
// covers a value outside the enumerators.
FactType fact_type(const WorldFact& fact) {
    switch (fact.kind()) {
        case WorldFactKind::String: return FactType::String;
        case WorldFactKind::Float: return FactType::Float;
        case WorldFactKind::I64: return FactType::Int;
        case WorldFactKind::Undefined: return FactType::Undefined;
    }
    return FactType::Undefined;
}

// A string against a number, either way round; undefined never mismatches, nor do two numbers.
bool types_disagree(const WorldFact& initial, const WorldFact& value) {
    bool initial_text = initial.is_string();
    bool value_text = value.is_string();
    // Undefined on either side returns false before the text flags are compared, so an undefined
    // initial fact accepts any value.
    if (initial.is_undefined() || value.is_undefined()) return false;
    return initial_text != value_text;
}

bool is_time_parser(FactParser parser) { return parser == FactParser::DateTime || parser == FactParser::DayTime; }

// Only Equal and NotEqual fail this; a time parser needs one of the four ordering comparators.
bool is_ordering(Comparator comparator) {
    return comparator != Comparator::Equal && comparator != Comparator::NotEqual;
}

// A value the runtime can compare as a number without resolving anything.
bool is_known_number(const Template& value) {
    // Exactly one part, and that part a literal float or integer; a query part or several parts
    // return false.
    if (value.parts.size() != 1) return false;
    const WorldFact* fact = std::get_if<WorldFact>(&value.parts.front());
    return fact && (fact->if_f32() || fact->if_i64());
}

// The scope's conversation kind is gift.
bool in_gift_context(const ResolutionScope& scope) {
    const WorldFact* kind = scope.get("$conversation_kind$");
    const std::string* text = kind ? kind->if_string() : nullptr;
    // An absent kind, a non-text kind or one that does not parse all count as not gift.
    if (!text) return false;
    auto parsed = parse_conversation_kind(*text);
    return parsed && *parsed == ConversationKind::Gift;
}

// A String property naming a declared initial fact; the name stays as written when it is not one.
std::optional<std::string> read_fact_name(PropertyTable& table, std::string_view property, const Program& program) {
    std::optional<SourceValue> value = take_optional_property(table, property);
    if (!value) return std::nullopt;
    std::optional<Spanned<std::string>> text = expect_string(std::move(*value));
    if (!text) return std::nullopt;
    // The unknown name is reported but still returned, so the requirement compiles with it.
    if (!program.init_facts.contains(text->value))
        report<UnexpectedVariant>(text->span, "world_fact", text->value, names_of(program.init_facts));
    return std::move(text->value);
}

// A value that resolves with the scope to a String or Undefined where a number is needed.
void check_numeric_value(const Template& value, const ResolutionScope& scope, SourceSpan at) {
    // Nothing is reported when the value does not resolve now; only a value known to be text or
    // undefined is flagged.
    auto resolved = resolve_template_value(value, scope);
    if (resolved && (resolved->is_string() || resolved->is_undefined())) report<ValueMustBeNumeric>(at);
}

class RequirementCompiler {
public:
    // Holds references only, so the compiler must not outlive the scope or the program.
    RequirementCompiler(const ResolutionScope& scope, const Program& program) : scope_(scope), program_(program) {}

    std::optional<Requirement> compile(PropertyTable& table) {
        // A table with no properties at all always holds.
        if (table.entries.empty()) return Requirement{EmptyRequirement{}};

        bool ignore_priority = false;
        if (std::optional<SourceValue> value = take_optional_property(table, "ignore_priority")) {
            std::optional<Spanned<bool>> flag = expect_bool(std::move(*value));
            if (!flag) return std::nullopt;
            // Writing false only repeats the default, so it is flagged but still accepted.
            if (!flag->value) report<UnnecessaryProperty>(flag->span);
            ignore_priority = flag->value;
        }

        // A group is handled before every other property; ignore_priority is the only one allowed
        // beside `any`.
        if (std::optional<SourceValue> any = take_optional_property(table, "any"))
            return compile_any(table, std::move(*any), ignore_priority);

        // Time is read before the comparator because the comparator's default depends on it.
        std::optional<TimeCondition> time = read_time(table);
        Comparator comparator = read_comparator(table, time.has_value());
        std::optional<std::string> subtract_from = read_fact_name(table, "subtract_from", program_);
        std::optional<std::string> subtract = read_fact_name(table, "subtract", program_);
        std::optional<FactParser> explicit_parser = take_named_property(table, "parser", parse_fact_parser);
        bool numeric_positive = read_numeric_positive(table);

        // Built from whatever properties remain after the reads above; every error it gives is
        // recorded and the entry compiles to nothing.
        auto entry = toml_to_world_fact(table);
        if (!entry) {
            for (ErrorRecord& record : entry.error()) record_error(record.span, std::move(record.error));
            return std::nullopt;
        }
        WorldFactCheck check;
        check.name = std::move(entry->name);
        check.value = std::move(entry->value);

        std::optional<FactParser> parser = explicit_parser;
        // Name checks run inside choose_parser, so an explicit `parser` also skips
        // MissingOffsetFrom and the unknown-name report.
        if (!explicit_parser) parser = choose_parser(check.name, time, subtract_from, table.span);

        if (parser) {
            check.parser = parser;
            scratch_.clear();
            // A value known now is parsed here and the parser dropped, so the runtime compares a
            // literal; a parse failure is recorded but compile goes on with the parser kept.
            if (resolve_template(check.value, scope_, scratch_)) {
                auto parsed = parse_fact_value(*parser, scratch_);
                if (parsed) {
                    check.value = Template::literal(std::move(*parsed));
                    check.parser.reset();
                } else {
                    record_error(table.span, std::move(parsed).error());
                }
            }
            // With `time` and no comparator the default is LessThan and passes; an explicit "=="
            // with a time parser fails here.
            if (is_time_parser(*parser) && !is_ordering(comparator)) {
                report<BadComparator>(table.span);
                return std::nullopt;
            }
        }

        // Each is replaced only when partial resolution yields something; otherwise the template
        // stays as read.
        if (auto name = partially_resolve_template(check.name, scope_)) check.name = std::move(*name);
        if (auto value = partially_resolve_template(check.value, scope_)) check.value = std::move(*value);

        std::optional<uint64_t> weight = check_known_values(check, table.span);
        // No weight means a gift_given value that is not a text.
        if (!weight) return std::nullopt;

        // Both subtractions are reported, yet the check compiles with both kept.
        if (subtract_from && subtract) report<TooManySubtracts>(table.span);
        if (subtract_from || subtract) check_numeric_value(check.value, scope_, table.span);
        if (numeric_positive) check_numeric_value(check.value, scope_, table.span);

        check.comparator = comparator;
        check.subtract_from = std::move(subtract_from);
        check.subtract = std::move(subtract);
        // ignore_priority zeroes the weight; otherwise it is the initial fact's priority or 1.
        check.priority_value = ignore_priority ? 0 : *weight;
        check.numeric_must_be_positive = numeric_positive;

        // Whatever was read, a time condition becomes "elapsed seconds below the value, and not
        // negative". With After and date_time 1000, fact 400, value 700, the runtime compares 1000
        // - 400 = 600 < 700 and passes; with Before it computes fact minus date_time instead.
        if (time) {
            check.comparator = Comparator::LessThan;
            check.numeric_must_be_positive = true;
            if (*time == TimeCondition::After) check.subtract_from = std::string(kDateTimeFact);
            else check.subtract = std::string(kDateTimeFact);
            // An elapsed-time check compares seconds, so the runtime must not be left a text.
            if (!is_known_number(check.value)) {
                report<TemplateResolveError>(table.span, TemplateResolveError::Code::MustResolve);
                return std::nullopt;
            }
        }
        return Requirement{std::move(check)};
    }

private:
    // `any` must stand alone and be an array of tables; each member compiles recursively (nested
    // groups included) and a single failing member drops the whole group.
    std::optional<Requirement> compile_any(PropertyTable& table, SourceValue any, bool ignore_priority) {
        if (!table.entries.empty()) {
            report_unexpected_properties(table);
            return std::nullopt;
        }
        std::optional<std::vector<SourceValue>> elements = expect_array(std::move(any));
        if (!elements) return std::nullopt;
        for (const SourceValue& element : *elements) {
            // Every element's shape is checked before any member compiles, so a type error is
            // reported ahead of member problems.
            if (!element.is(ValueKind::Table)) {
                report<MismatchedTypes>(element.span(), "Table", std::string(element.kind_name()));
                return std::nullopt;
            }
        }
        AnyRequirement group;
        group.ignore_priority = ignore_priority;
        group.members.reserve(elements->size());
        for (SourceValue& element : *elements) {
            PropertyTable member = make_property_table("requires", std::move(element));
            // Members share this compiler and its scratch text but not scope bindings; only
            // compile_requirements extends the scope.
            std::optional<Requirement> compiled = compile(member);
            if (!compiled) return std::nullopt;
            group.members.push_back(std::move(*compiled));
        }
        return Requirement{std::move(group)};
    }

    std::optional<TimeCondition> read_time(PropertyTable& table) {
        std::optional<SourceValue> value = take_optional_property(table, "time");
        if (!value) return std::nullopt;
        std::optional<Spanned<std::string>> text = expect_string(std::move(*value));
        if (!text) return std::nullopt;
        if (text->value == "before") return TimeCondition::Before;
        if (text->value == "after") return TimeCondition::After;
        // Any other text is reported and the entry compiles as if it had no time condition.
        report<UnexpectedVariant>(text->span, "time", text->value, std::vector<std::string>{"before", "after"});
        return std::nullopt;
    }

    Comparator read_comparator(PropertyTable& table, bool has_time) {
        // An absent comparator defaults to LessThan with a time condition, Equal otherwise; one
        // that does not parse falls back to Equal.
        if (!table.entries.contains("comparator")) return has_time ? Comparator::LessThan : Comparator::Equal;
        return take_named_property(table, "comparator", parse_comparator).value_or(Comparator::Equal);
    }

    bool read_numeric_positive(PropertyTable& table) {
        std::optional<SourceValue> value = take_optional_property(table, "numeric_positive");
        if (!value) return false;
        std::optional<Spanned<bool>> flag = expect_bool(std::move(*value));
        // A value that is not a bool counts as false.
        return flag && flag->value;
    }

    // The parser for a requirement that names none, from its fact name; also the checks on the
    // name that only make sense when it is known now.
    std::optional<FactParser> choose_parser(const Template& name, std::optional<TimeCondition> time,
                                            const std::optional<std::string>& subtract_from, SourceSpan at) {
        scratch_.clear();
        // An unresolved name infers no parser except DateTime under a time condition, and skips
        // the name checks.
        if (!resolve_template(name, scope_, scratch_)) {
            if (time) return FactParser::DateTime;
            return std::nullopt;
        }
        std::optional<FactParser> inferred;
        // A resolved name that is itself a parser's name selects that parser, though a time
        // condition overrides it below.
        if (auto parser = parse_fact_parser(scratch_)) inferred = *parser;
        // An absent `subtract_from` compares unequal to date_time, so it triggers the report too.
        if (scratch_.ends_with(kLastSpokenTo) && !time && subtract_from != kDateTimeFact)
            report<MissingOffsetFrom>(at);
        // Declared initial facts are checked first; the runtime fact names are accepted only when
        // undeclared.
        if (!program_.init_facts.contains(scratch_) && !is_runtime_fact(scratch_))
            report<UnexpectedVariant>(at, "world fact", scratch_, names_of(program_.init_facts));
        if (time) return FactParser::DateTime;
        return inferred;
    }

    // The checks that need both the name and the value known now; gives the weight, or none when
    // the requirement fails.
    std::optional<uint64_t> check_known_values(const WorldFactCheck& check, SourceSpan at) {
        scratch_.clear();
        // An unknown name or value gives the default weight 1 without any of the checks below.
        if (!resolve_template(check.name, scope_, scratch_)) return 1;
        auto value = resolve_template_value(check.value, scope_);
        if (!value) return 1;
        // A reference into scratch_, valid because nothing below clears or writes it.
        const std::string& name = scratch_;

        uint64_t weight = 1;
        if (auto it = program_.init_facts.find(name); it != program_.init_facts.end()) {
            const InitFact& initial = it->second;
            if (types_disagree(initial.value, *value))
                report<WrongType>(at, fact_type(initial.value), fact_type(*value));
            // A declared fact's priority becomes the weight; undeclared names keep 1.
            weight = initial.priority_value;
            if (initial.validator) {
                // The validator runs only on text values; numbers pass unchecked.
                if (const std::string* text = value->if_string()) {
                    stringer::CheckContext context = stringer::check_context(scope_, *initial.validator);
                    auto checked = stringer::value_checker(*initial.validator).check(program_, *text, context);
                    if (!checked) record_error(at, std::make_unique<UnexpectedVariant>(std::move(checked).error()));
                }
            }
        }
        if (name == kGiftGiven) {
            const std::string* item = value->if_string();
            if (!item) {
                report<WrongType>(at, FactType::String, fact_type(*value));
                return std::nullopt;
            }
            if (auto problem = stringer::check_name(program_.items, stringer::ItemId::type_name(), *item))
                record_error(at, std::make_unique<UnexpectedVariant>(std::move(*problem)));
        }
        // Out of a gift context it is reported, but the weight is still returned and the
        // requirement compiles.
        if ((name == kGiftGiven || name == kGiftDesire) && !in_gift_context(scope_))
            report<OutOfContextGiftProperty>(at, name);
        return weight;
    }

    const ResolutionScope& scope_;
    const Program& program_;
    // Each user clears it before writing, so its content is only valid until the next clear.
    std::string scratch_;  // resolved names and values, reused
};

// Indexed by the comparator's code, so the order must follow the enum.
constexpr std::array<std::string_view, 6> kComparatorDisplay = {"=", "!=", ">", ">=", "<", "<="};

uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum = a + b;
    // Unsigned addition wraps, so a sum below `a` means overflow: max + 1 wraps to 0 and yields
    // max.
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

// Relies on the enum's codes 0 to 5 matching the array.
std::string_view comparator_display(Comparator comparator) { return kComparatorDisplay[size_t(comparator)]; }

anvil::Result<Comparator, UnexpectedVariant> parse_comparator(std::string_view text) {
    if (text == "==" || text == "=") return Comparator::Equal;
    if (text == "!=" || text == "!") return Comparator::NotEqual;
    if (text == ">") return Comparator::GreaterThan;
    if (text == ">=") return Comparator::GreaterThanOrEqual;
    if (text == "<") return Comparator::LessThan;
    if (text == "<=") return Comparator::LessThanOrEqual;
    // "time_elapsed" is offered among the possible values but is not a comparator.
    return anvil::unexpected(UnexpectedVariant(
        "comparator", std::string(text), std::vector<std::string>{"==", "!=", ">", ">=", "<", "<=", "time_elapsed"}));
}

uint64_t requirement_weight(const Requirement& requirement) {
    if (const WorldFactCheck* check = requirement.if_check()) return check->priority_value;
    // A group's weight ignores its members' weights.
    if (const AnyRequirement* any = requirement.if_any()) return any->ignore_priority ? 0 : 1;
    return 1;
}

uint64_t requirements_weight(std::span<const Requirement> requirements) {
    uint64_t sum = 0;
    for (const Requirement& requirement : requirements) sum = saturating_add(sum, requirement_weight(requirement));
    return sum;
}

std::optional<Requirement> compile_requirement(PropertyTable table, const ResolutionScope& scope,
                                               const Program& program) {
    // A fresh compiler per entry, so scratch_ is never shared across entries.
    return RequirementCompiler(scope, program).compile(table);
}

void compile_requirements(std::vector<PropertyTable> tables, ResolutionScope& scope, const Program& program,
                          std::vector<Requirement>& out) {
    std::string name;
    for (PropertyTable& table : tables) {
        std::optional<Requirement> compiled = compile_requirement(std::move(table), scope, program);
        if (!compiled) continue;
        // Only top-level `==` checks bind; group members never do, and a failed entry binds
        // nothing. After compile the value may already be a parsed literal, so the bound value is
        // the parsed one.
        if (const WorldFactCheck* check = compiled->if_check(); check && check->comparator == Comparator::Equal) {
            name.clear();
            if (resolve_template(check->name, scope, name)) {
                // Insert replaces, so a later equality on the same name rebinds it.
                if (auto value = resolve_template_value(check->value, scope)) scope.insert(name, std::move(*value));
            }
        }
        out.push_back(std::move(*compiled));
    }
}

}  // namespace t2
