#pragma once
// Requirements: the conditions on world facts that decide which conversation is offered, which
// line option follows and which schedule applies. A `requires` entry compiles into a check of one
// fact, a group of which any one must hold, or an empty requirement that always holds. Whatever
// the compile-time scope already answers is filled in, day and season names and time texts become
// seconds, and the entry is checked against the declared initial facts, so that the runtime only
// resolves what depends on the game's state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/fact_parser.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// In this order: the index is the comparator's code.
enum class Comparator : uint8_t {
    Equal = 0,
    NotEqual = 1,
    GreaterThan = 2,
    GreaterThanOrEqual = 3,
    LessThan = 4,
    LessThanOrEqual = 5,
};

// "=", "!=", ">", ">=", "<", "<=": how messages and explanations write a comparator.
std::string_view comparator_display(Comparator comparator);

// "==" or "=", "!=" or "!", ">", ">=", "<", "<="; anything else is `UnexpectedVariant` of kind
// "comparator".
anvil::Result<Comparator, UnexpectedVariant> parse_comparator(std::string_view text);

// A comparison of one fact (after the subtractions) with a value.
struct WorldFactCheck {
    Template name;   // partly resolved at compile time
    Template value;  // partly resolved; one I64 part once a parser has read it
    Comparator comparator = Comparator::Equal;
    std::optional<FactParser> parser;  // kept only when the value could not be parsed yet
    std::optional<std::string> subtract_from;  // the fact is subtracted from this one
    std::optional<std::string> subtract;       // this one is subtracted from the fact
    uint64_t priority_value = 1;               // the weight in a rank key
    bool numeric_must_be_positive = false;     // the compared number must also be 0 or more
};

struct Requirement;

// Holds when one member holds; none hold when there are no members.
struct AnyRequirement {
    std::vector<Requirement> members;
    bool ignore_priority = false;
};

// Always holds.
struct EmptyRequirement {};

struct Requirement {
    // By the variant's code: WorldFactCheck 0, Any 1, Empty 2.
    using Value = std::variant<WorldFactCheck, AnyRequirement, EmptyRequirement>;
    Value value;

    const WorldFactCheck* if_check() const { return std::get_if<WorldFactCheck>(&value); }
    const AnyRequirement* if_any() const { return std::get_if<AnyRequirement>(&value); }
    bool is_empty() const { return std::holds_alternative<EmptyRequirement>(value); }
};

// What a requirement adds to a rank key: a check its priority value, a group 1 (0 when it ignores
// priority), an empty requirement 1.
uint64_t requirement_weight(const Requirement& requirement);
// The weights of a list added up, saturating at 2^64 - 1.
uint64_t requirements_weight(std::span<const Requirement> requirements);

// Compiles one `requires` entry. Every problem is recorded where it is found; none means the entry
// compiles to nothing (its problems recorded) and its list leaves it out.
std::optional<Requirement> compile_requirement(PropertyTable table, const ResolutionScope& scope,
                                               const Program& program);

// Compiles the entries of a `requires` list in order, appending what compiles to `out`. After each
// check with `==` whose name and value the scope resolves, binds that name to that value in the
// scope for the entries and compile steps that follow.
void compile_requirements(std::vector<PropertyTable> tables, ResolutionScope& scope, const Program& program,
                          std::vector<Requirement>& out);

}  // namespace t2
