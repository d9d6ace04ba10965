/*
 * Evaluates compiled requirements against the runtime fact database. requirements_pass walks a
 * list, check_requirement dispatches on the variant and recurses through groups, and
 * check_world_fact performs one comparison in fixed order: name, stored fact, expected value,
 * subtractions, comparator, sign. All three share the caller's scratch text. It is cleared before
 * each top-level requirement and each group member, and within one check the name and then the
 * value are appended to it.
 */
#include "t2/database/requirement_check.hpp"

#include <array>
#include <limits>

namespace t2 {

std::string_view check_outcome_name(CheckOutcomeKind kind) {
    // Indexed by the outcome's code, so the order must follow CheckOutcomeKind.
    static constexpr std::array<std::string_view, 7> kNames = {
        "Passed", "AnyFailed", "NameUnresolved", "ValueUnresolved", "NotNumeric", "NotPositive", "Mismatch",
    };
    return kNames[size_t(kind)];
}

namespace {

int64_t saturating_sub(int64_t a, int64_t b) {
    int64_t out;
    // The builtin returns true on overflow. For example, min - 1 with b = 1 gives min, and 1 - min
    // with b < 0 gives max.
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    // Overflow goes the way of the exact result: a positive minus a negative is above the range.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The value of a subtracted fact: present and a number.
const WorldFact* numeric_fact(const Database& database, const std::string& name) {
    const WorldFact* fact = database.get(name);
    // A missing, text or undefined fact gives null, which the caller reports as ValueUnresolved.
    if (!fact || !(fact->if_f32() || fact->if_i64())) return nullptr;
    return fact;
}

const std::string* literal_text(const Template& t) {
    // Only a single literal text part qualifies; a literal number returns null and takes the
    // resolve path.
    if (t.parts.size() != 1) return nullptr;
    const auto* value = std::get_if<WorldFact>(&t.parts.front());
    return value ? value->if_string() : nullptr;
}

bool comparison_holds(Comparator comparator, const FactView& actual, const FactView& expected) {
    switch (comparator) {
        case Comparator::Equal: return facts_equal(actual, expected);
        case Comparator::NotEqual: return !facts_equal(actual, expected);
        case Comparator::GreaterThan: return compare_facts(actual, expected) > 0;
        case Comparator::GreaterThanOrEqual: return compare_facts(actual, expected) >= 0;
        case Comparator::LessThan: return compare_facts(actual, expected) < 0;
        case Comparator::LessThanOrEqual: return compare_facts(actual, expected) <= 0;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

}  // namespace

CheckOutcome check_world_fact(const WorldFactCheck& check, std::string& scratch, const Database& database) {
    // A name of one literal text (the usual case) is used as it is; others are resolved into the
    // scratch text.
    std::string_view name;
    if (const std::string* text = literal_text(check.name)) {
        name = *text;
    } else {
        // The start is recorded because scratch may already hold text; the name is the view over
        // the bytes appended after it.
        const size_t name_start = scratch.size();
        if (!resolve_template(check.name, database, scratch))
            return CheckOutcome::of(CheckOutcomeKind::NameUnresolved);
        name = std::string_view(scratch.data() + name_start, scratch.size() - name_start);
    }
    const WorldFact* stored = database.get(name);
    // An absent fact is compared as undefined rather than failing the check.
    FactView actual = stored ? FactView::of(*stored) : FactView::undefined();

    // The value: one part is that part's value of any kind; several are their text, appended to
    // the scratch text after the name (which is not read again).
    FactView expected;
    if (check.value.parts.size() == 1) {
        const TemplatePart& part = check.value.parts.front();
        // A lone query looks up its fact directly, keeping its kind; a missing one fails as
        // ValueUnresolved.
        if (const auto* query = std::get_if<TemplateQuery>(&part)) {
            const WorldFact* value = database.get(query->name);
            if (!value) return CheckOutcome::of(CheckOutcomeKind::ValueUnresolved);
            expected = FactView::of(*value);
        } else {
            expected = FactView::of(std::get<WorldFact>(part));
        }
    } else {
        const size_t value_start = scratch.size();
        if (!resolve_template(check.value, database, scratch)) return CheckOutcome::of(CheckOutcomeKind::ValueUnresolved);
        // The view is taken after resolving, over the bytes appended after the name.
        expected = FactView::of_string(std::string_view(scratch).substr(value_start));
    }

    if (check.subtract_from) {
        const WorldFact* from = numeric_fact(database, *check.subtract_from);
        if (!from) return CheckOutcome::of(CheckOutcomeKind::ValueUnresolved);
        if (!actual.is_number()) return CheckOutcome::of(CheckOutcomeKind::NotNumeric);
        // From-fact minus the fact, both read as integers: date_time 1000 and fact 400 give 600.
        actual = FactView::of_i64(saturating_sub(FactView::of(*from).as_i64(), actual.as_i64()));
    }
    if (check.subtract) {
        const WorldFact* other = numeric_fact(database, *check.subtract);
        if (!other) return CheckOutcome::of(CheckOutcomeKind::ValueUnresolved);
        if (!actual.is_number()) return CheckOutcome::of(CheckOutcomeKind::NotNumeric);
        // The fact minus the other, applied after `subtract_from` when both are set.
        actual = FactView::of_i64(saturating_sub(actual.as_i64(), FactView::of(*other).as_i64()));
    }

    if (!comparison_holds(check.comparator, actual, expected))
        return CheckOutcome{CheckOutcomeKind::Mismatch, actual, expected};
    // Zero passes, and so does a value that does not order against a number.
    if (check.numeric_must_be_positive && compare_facts(actual, FactView::of_i64(0)) < 0)
        return CheckOutcome::of(CheckOutcomeKind::NotPositive);
    return CheckOutcome::of(CheckOutcomeKind::Passed);
}

CheckOutcome check_requirement(const Requirement& requirement, std::string& scratch, const Database& database) {
    if (const WorldFactCheck* check = requirement.if_check()) return check_world_fact(*check, scratch, database);
    if (const AnyRequirement* any = requirement.if_any()) {
        for (const Requirement& member : any->members) {
            // Each member starts from an empty scratch, which also clears whatever the caller had
            // in it.
            scratch.clear();
            if (check_requirement(member, scratch, database).passed()) return CheckOutcome::of(CheckOutcomeKind::Passed);
        }
        return CheckOutcome::of(CheckOutcomeKind::AnyFailed);
    }
    // The empty requirement always passes.
    return CheckOutcome::of(CheckOutcomeKind::Passed);
}

bool requirements_pass(const std::vector<Requirement>& requirements, std::string& scratch, const Database& database) {
    for (const Requirement& requirement : requirements) {
        scratch.clear();
        if (!check_requirement(requirement, scratch, database).passed()) return false;
    }
    return true;
}

}  // namespace t2
