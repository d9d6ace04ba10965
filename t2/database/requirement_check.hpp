#pragma once
// Evaluating requirements against the world-fact database: whether a conversation, line option or
// schedule applies, and if not, why. Evaluation never fails; every problem is an outcome. It
// allocates nothing but the resolved texts in the caller's scratch text, so a candidate list can
// be walked on every request.

#include <cstdint>
#include <string>
#include <string_view>

#include "t2/database/requirement.hpp"
#include "t2/facts/world_fact.hpp"

namespace t2 {

enum class CheckOutcomeKind : uint8_t {
    Passed = 0,
    AnyFailed = 1,        // no member of a group passed, or it has none
    NameUnresolved = 2,   // the fact name's template did not resolve to text
    ValueUnresolved = 3,  // the value did not resolve, or a subtracted fact is missing or no number
    NotNumeric = 4,       // the fact is no number where a subtraction needs one
    NotPositive = 5,      // the compared number had to be 0 or more and was below
    Mismatch = 6,         // the comparison is false: `actual` against `expected`
};

// "Passed", "AnyFailed", …: for tests and logs.
std::string_view check_outcome_name(CheckOutcomeKind kind);

// The result of one check. For a mismatch, `actual` (after any subtraction) and `expected` are
// views of the values compared: their texts point into the database, the requirement or the
// scratch text, so they are valid until one of those changes (`to_fact()` copies them).
struct CheckOutcome {
    CheckOutcomeKind kind = CheckOutcomeKind::Passed;
    FactView actual;
    FactView expected;

    bool passed() const { return kind == CheckOutcomeKind::Passed; }
    static CheckOutcome of(CheckOutcomeKind kind) { return CheckOutcome{kind, {}, {}}; }
};

// A check, a group (members in order, stopping at the first that passes; member details dropped)
// or the empty requirement (passes). `scratch` is cleared by the caller before each call; a
// group clears it before each member.
CheckOutcome check_requirement(const Requirement& requirement, std::string& scratch, const Database& database);

// One comparison: the name resolved as text into `scratch`; the fact (undefined when absent); the
// value (one part: its value of any kind; more: their text); then `subtract_from` (that fact minus
// this one) and `subtract` (this one minus that fact), in integers, saturating; then the
// comparator, and the sign when `numeric_must_be_positive` is set.
CheckOutcome check_world_fact(const WorldFactCheck& check, std::string& scratch, const Database& database);

// Whether every requirement of a list passes, stopping at the first that does not.
bool requirements_pass(const std::vector<Requirement>& requirements, std::string& scratch, const Database& database);

}  // namespace t2
