/*
 * Tests evaluating compiled requirements against a fixed database of world facts. Each row builds
 * a WorldFactCheck, group or empty requirement, runs check_requirement with a reusable scratch
 * string, and compares the outcome's name and, for mismatches, the two compared values with kind
 * tags. The rows cover absent facts, name and value templates, comparisons across kinds, the
 * subtract and subtract_from arithmetic with its saturation, the sign check and groups. A second
 * test checks that requirements_pass needs every entry of a list to pass.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "t2/database/requirement_check.hpp"

using namespace t2;

namespace {

// Records a test failure when the text does not parse and falls back to an empty Template so the
// row can still run.
Template tmpl(std::string_view text) {
    auto parsed = parse_template(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? std::move(*parsed) : Template{};
}

// A null subtract_from or subtract leaves that field of the check unset.
struct CheckSpec {
    const char* name;
    Template value;
    Comparator comparator = Comparator::Equal;
    const char* subtract_from = nullptr;
    const char* subtract = nullptr;
    bool positive = false;
};

WorldFactCheck make_check(const CheckSpec& spec) {
    WorldFactCheck check;
    check.name = tmpl(spec.name);
    check.value = spec.value;
    check.comparator = spec.comparator;
    if (spec.subtract_from) check.subtract_from = spec.subtract_from;
    if (spec.subtract) check.subtract = spec.subtract;
    check.numeric_must_be_positive = spec.positive;
    return check;
}

Requirement fact_check(const CheckSpec& spec) { return Requirement{make_check(spec)}; }
Requirement any_of(std::vector<Requirement> members, bool ignore_priority = false) {
    return Requirement{AnyRequirement{std::move(members), ignore_priority}};
}

// Indexes the name table by the kind's numeric value, so the array order must match the order of
// that enumeration.
std::string kind_text(FactView v) {
    static constexpr const char* kKinds[] = {"string", "f32", "i64", "undefined"};
    return std::string(kKinds[size_t(v.kind)]) + ":" + world_fact_display(v.to_fact());
}

// Mismatch is the only outcome whose compared values are appended, which keeps the other expected
// strings short.
std::string describe(const CheckOutcome& outcome) {
    std::string out(check_outcome_name(outcome.kind));
    if (outcome.kind == CheckOutcomeKind::Mismatch)
        out += "(" + kind_text(outcome.actual) + " vs " + kind_text(outcome.expected) + ")";
    return out;
}

Template value(WorldFact fact) { return Template::literal(std::move(fact)); }

// Holds the facts the rows read: date_time 10000 with met 9900 puts met 100 s in the past, and
// future 10500 lies 500 s ahead; lowest and highest are the int64 limits for the saturation rows.
Database fixture_database() {
    Database db;
    db.insert(std::string_view("mood"), WorldFact::f32(2.9f));
    db.insert(std::string_view("count"), WorldFact::i64(5));
    db.insert(std::string_view("label"), WorldFact::string("happy"));
    db.insert(std::string_view("npc"), WorldFact::string("Ada"));
    db.insert(std::string_view("Ada_hearts"), WorldFact::f32(3));
    db.insert(std::string_view("date_time"), WorldFact::i64(10000));
    // 10000 minus 9900 gives the 100 shown in the "too long ago" mismatch.
    db.insert(std::string_view("met"), WorldFact::i64(9900));
    db.insert(std::string_view("future"), WorldFact::i64(10500));
    db.insert(std::string_view("nan"), WorldFact::f32(std::numeric_limits<float>::quiet_NaN()));
    db.insert(std::string_view("lowest"), WorldFact::i64(std::numeric_limits<int64_t>::min()));
    db.insert(std::string_view("highest"), WorldFact::i64(std::numeric_limits<int64_t>::max()));
    db.insert(std::string_view("declared_undefined"), WorldFact::undefined());
    return db;
}

struct CheckRow {
    const char* what;
    Requirement requirement;
    std::string outcome;
};

}  // namespace

TEST(RequirementCheck, OutcomesOfChecksGroupsAndEmpty) {
    using C = Comparator;
    // subtract_from computes highest minus lowest, which exceeds int64 and is expected to clamp to
    // max; subtract computes lowest minus highest, clamping to min.
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // An absent fact acts as undefined; templates in a name only resolve from text facts, while a
    // whole-value template takes the fact of any kind; with both subtractions, date_time minus met
    // is 100 and subtracting count gives 95; count minus count is 0, and 0 passes the sign check;
    // an ordering between a text and a number is a mismatch, but != passes; a group passes once
    // any member passes, and an empty group fails.
    const std::vector<CheckRow> rows = {
        {"an absent fact equals undefined", fact_check({"absent", value(WorldFact::undefined())}), "Passed"},
        {"an absent fact is not above 0", fact_check({"absent", value(WorldFact::i64(0)), C::GreaterThan}),
         "Mismatch(undefined:\"undefined\" vs i64:0)"},
        {"a fact holding undefined", fact_check({"declared_undefined", value(WorldFact::undefined())}), "Passed"},
        {"2.9 equals 2", fact_check({"mood", value(WorldFact::i64(2))}), "Passed"},
        {"a float against a float", fact_check({"mood", value(WorldFact::f32(2.9f)), C::LessThanOrEqual}), "Passed"},
        {"a name with a query", fact_check({"<npc>_hearts", value(WorldFact::f32(3)), C::GreaterThanOrEqual}),
         "Passed"},
        {"a query naming a number", fact_check({"<count>_x", value(WorldFact::i64(1))}), "NameUnresolved"},
        {"a query naming no fact", fact_check({"<nothing>_x", value(WorldFact::i64(1))}), "NameUnresolved"},
        {"a value query naming no fact", fact_check({"count", tmpl("<nothing>")}), "ValueUnresolved"},
        {"a value query of any kind", fact_check({"count", tmpl("<count>")}), "Passed"},
        {"a value of several parts is text", fact_check({"label", tmpl("<npc>-x")}),
         "Mismatch(string:happy vs string:Ada-x)"},
        {"several parts over a number", fact_check({"label", tmpl("<count>-x")}), "ValueUnresolved"},
        {"texts order by bytes", fact_check({"label", value(WorldFact::string("apple")), C::GreaterThan}), "Passed"},
        {"a text against a number", fact_check({"label", value(WorldFact::i64(5)), C::LessThan}),
         "Mismatch(string:happy vs i64:5)"},
        {"a text is unequal to a number", fact_check({"label", value(WorldFact::i64(5)), C::NotEqual}), "Passed"},
        {"NaN equals nothing", fact_check({"nan", value(WorldFact::f32(std::numeric_limits<float>::quiet_NaN()))}),
         "Mismatch(f32:NaN vs f32:NaN)"},
        {"time since, 100 s ago, under an hour",
         fact_check({"met", value(WorldFact::i64(3600)), C::LessThan, "date_time", nullptr, true}), "Passed"},
        {"time since, in the future",
         fact_check({"future", value(WorldFact::i64(3600)), C::LessThan, "date_time", nullptr, true}), "NotPositive"},
        {"time since, too long ago",
         fact_check({"met", value(WorldFact::i64(60)), C::LessThan, "date_time", nullptr, true}),
         "Mismatch(i64:100 vs i64:60)"},
        {"time until", fact_check({"future", value(WorldFact::i64(3600)), C::LessThan, nullptr, "date_time", true}),
         "Passed"},
        {"zero is positive", fact_check({"count", value(WorldFact::i64(0)), C::Equal, nullptr, "count", true}),
         "Passed"},
        {"a float minus truncates", fact_check({"mood", value(WorldFact::i64(-3)), C::Equal, nullptr, "count"}),
         "Passed"},
        {"a missing subtract_from fact", fact_check({"met", value(WorldFact::i64(0)), C::LessThan, "nothing"}),
         "ValueUnresolved"},
        {"a text subtract_from fact", fact_check({"met", value(WorldFact::i64(0)), C::LessThan, "label"}),
         "ValueUnresolved"},
        {"a text subtract fact", fact_check({"met", value(WorldFact::i64(0)), C::LessThan, nullptr, "label"}),
         "ValueUnresolved"},
        {"a text fact with subtract_from", fact_check({"label", value(WorldFact::i64(0)), C::LessThan, "date_time"}),
         "NotNumeric"},
        {"an absent fact with subtract", fact_check({"absent", value(WorldFact::i64(0)), C::LessThan, nullptr, "count"}),
         "NotNumeric"},
        {"subtract_from saturates upward", fact_check({"lowest", value(WorldFact::i64(max)), C::Equal, "highest"}),
         "Passed"},
        {"subtract saturates downward",
         fact_check({"lowest", value(WorldFact::i64(min)), C::Equal, nullptr, "highest"}), "Passed"},
        {"subtract_from first, then subtract",
         fact_check({"met", value(WorldFact::i64(100 - 5)), C::Equal, "date_time", "count"}), "Passed"},
        {"an incomparable value passes the sign check",
         fact_check({"label", value(WorldFact::i64(5)), C::NotEqual, nullptr, nullptr, true}), "Passed"},
        {"a negative value fails the sign check",
         fact_check({"lowest", value(WorldFact::i64(0)), C::LessThan, nullptr, nullptr, true}), "NotPositive"},
        {"an empty group", any_of({}), "AnyFailed"},
        {"a group of failures", any_of({fact_check({"count", value(WorldFact::i64(1))}),
                                        fact_check({"<count>", value(WorldFact::i64(1))})}),
         "AnyFailed"},
        {"a group whose second member passes",
         any_of({fact_check({"count", value(WorldFact::i64(1))}), fact_check({"count", value(WorldFact::i64(5))})}),
         "Passed"},
        {"a nested group", any_of({any_of({}), any_of({fact_check({"label", tmpl("happy")})})}), "Passed"},
        {"the empty requirement", Requirement{EmptyRequirement{}}, "Passed"},
    };
    const Database db = fixture_database();
    // One scratch buffer is shared by all rows and cleared before each check, so no row sees text
    // left by the previous one.
    std::string scratch;
    for (const CheckRow& row : rows) {
        // Names the failing row in the test output.
        SCOPED_TRACE(row.what);
        scratch.clear();
        EXPECT_EQ(describe(check_requirement(row.requirement, scratch, db)), row.outcome);
    }
}

TEST(RequirementCheck, ListsStopAtTheFirstFailure) {
    const Database db = fixture_database();
    // The scratch starts with leftover text, and the results below are expected regardless of it.
    std::string scratch = "left over";
    std::vector<Requirement> list;
    list.push_back(fact_check({"count", value(WorldFact::i64(5))}));
    EXPECT_TRUE(requirements_pass(list, scratch, db));
    // The second entry fails because count holds 5, so the whole list fails.
    list.push_back(fact_check({"count", value(WorldFact::i64(6))}));
    EXPECT_FALSE(requirements_pass(list, scratch, db));
    // An empty list has nothing to fail and passes.
    EXPECT_TRUE(requirements_pass({}, scratch, db));
}
