/*
 * Tests compiling `requires` tables into Requirement records against a shared fixture program.
 * compile_entry parses one snippet, compiles it in a scope that knows the current line and
 * optionally the conversation kind, then returns the requirement's dump text, or "none", together
 * with the diagnostics it raised. The big table checks both for many inputs; the later tests cover
 * how an equality binds its fact in the scope for the entries after it, parsing comparator texts,
 * and summing requirement weights with saturation. Expected dump texts are built with check so
 * each row only spells out the fields that differ from the defaults.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "t2/program/lookups.hpp"
#include "t2/database/requirement.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

// Holds what one compile produced so a row can compare record and diagnostics together.
struct CompiledRequirement {
    std::string record;  // the dump, or "none"
    // Each diagnostic as text, located relative to the snippet and its table span.
    std::vector<std::string> diagnostics;
};

// Compiles the snippet as one `requires` entry of a conversation of `kind` (none: a schedule).
CompiledRequirement compile_entry(const std::string& text, const char* kind = "normal") {
    // Installs a fresh recording emitter for each entry, so only this compile's diagnostics are
    // taken below.
    RecordingEmitter& emitter = install_recording_emitter();
    // The scope names the current line, which a "<SELF>" template resolves to.
    ResolutionScope scope = self_scope("alice/talk");
    // Gift properties look at this fact; leaving it out is how a row stands for a schedule.
    if (kind) scope.insert(std::string_view("$conversation_kind$"), WorldFact::string(kind));
    PropertyTable table = snippet_table(text, "requires");
    // Saved before the table is moved into the compiler, because the diagnostics are located
    // against it afterwards.
    SourceSpan span = table.span;
    std::optional<Requirement> requirement = compile_requirement(std::move(table), scope, shared_fixture_program());
    // Drains the emitter after compiling, so any diagnostic raised on the way is included even
    // when no record came out.
    return CompiledRequirement{requirement ? dump_requirement(*requirement) : "none",
                    describe_records(emitter.take(), text, span)};
}

// Builds a check's expected dump text field by field; the defaults are equality, no parser, no
// subtractions, weight 1 and no sign check.
std::string check(std::string name, std::string value, std::string comparator = "=", std::string parser = "none",
                  std::string subtract_from = "none", std::string subtract = "none", int weight = 1,
                  bool positive = false) {
    return "WorldFactCheck { name: " + name + ", value: " + value + ", comparator: " + comparator +
           ", parser: " + parser + ", subtract_from: " + subtract_from + ", subtract: " + subtract +
           ", priority_value: " + std::to_string(weight) + ", numeric_must_be_positive: " +
           (positive ? "true" : "false") + " }";
}

struct RequirementRow {
    const char* what;
    const char* toml;
    std::string record;
    std::vector<std::string> diagnostics;
    // A null kind compiles the entry as part of a schedule rather than a conversation.
    const char* kind = "normal";
};

// The rows expect a mood check to carry weight 5 from its declaration in the fixture program.
const std::string kMood5 = check("\"mood\"", "f32:1", "=", "none", "none", "none", 5);

}  // namespace

// Side properties such as time, comparator, parser or numeric_positive that are misspelled or of
// the wrong kind still produce a record with their default plus a diagnostic; a bad fact value, a
// leftover property, a non-finite float or a missing fact produce no record.
TEST(Requirement, EntriesCompileToRecordsAndDiagnostics) {
    // With time, the comparator is flipped (> becomes <, == is refused), subtract_from becomes
    // date_time and the sign check is set; "1d" becomes 86400 and "3d" 259200, three times as
    // much; a time value unknown at compile time is refused; ignore_priority true sets weight 0,
    // and false is reported as unnecessary; gift properties outside a gift conversation still
    // compile but warn.
    const std::vector<RequirementRow> rows = {
        {"an empty table", "", "Empty", {}},
        {"npc equality", "npc = \"alice\"", check("\"npc\"", "\"alice\""), {}},
        {"a declared fact weighs its priority value", "mood = 1", kMood5, {}},
        {"a value the scope cannot answer weighs 1", "mood = \"<unknown>\"", check("\"mood\"", "<unknown>"), {}},
        {"any beside another property", "any = [{ mood = 1 }]\ncomparator = \">\"", "none",
         {"UnexpectedProperty@`comparator = \">\"`: unexpected property `comparator` found"}},
        {"an empty any", "any = []", "Any(ignore_priority: false) []", {}},
        {"any stops at its first failing member",
         "any = [{ mood = 1 }, { mood = [1] }, { mood = 1, comparator = \"~\" }]", "none",
         {"MismatchedTypes@`[1]`: expected `world fact value`, found `Array`"}},
        {"any with a member that is no table", "any = [{ mood = 1 }, 5]", "none",
         {"MismatchedTypes@`5`: expected `Table`, found `Integer`"}},
        {"any that is no array", "any = { mood = 1 }", "none",
         {"MismatchedTypes@`{ mood = 1 }`: expected `Array`, found `Table`"}},
        {"nested any", "any = [{ npc = \"bob\" }, { any = [{ mood = 1 }] }]",
         "Any(ignore_priority: false) [ " + check("\"npc\"", "\"bob\"") + ", Any(ignore_priority: false) [ " + kMood5 +
             " ] ]",
         {}},
        {"ignore_priority false is unnecessary", "ignore_priority = false\nmood = 1", kMood5,
         {"UnnecessaryProperty@`false`: this property is not necessary, because it is either assumed or the "
          "default value"}},
        {"ignore_priority true weighs 0", "ignore_priority = true\nmood = 1",
         check("\"mood\"", "f32:1", "=", "none", "none", "none", 0), {}},
        {"ignore_priority on a group", "ignore_priority = true\nany = [{ mood = 1 }]",
         "Any(ignore_priority: true) [ " + kMood5 + " ]", {}},
        {"ignore_priority of the wrong kind", "ignore_priority = \"yes\"\nmood = 1", "none",
         {"MismatchedTypes@`\"yes\"`: expected `Boolean`, found `String`"}},
        {"a season name is read by the parser the name implies", "season = \"summer\"\ncomparator = \">=\"",
         check("\"season\"", "i64:2419200", ">="), {}},
        {"an explicit parser replaces the inferred one", "parser = \"day_of_the_week\"\nseason = \"summer\"",
         check("\"season\"", "\"summer\"", "=", "day_of_the_week"),
         {"UnexpectedVariant@table: variant `summer` not found in `day`",
          "WrongType@table: we expected `int` but found `string`"}},
        {"a value to parse at run time keeps its parser", "season = \"<x>\"\ncomparator = \">\"",
         check("\"season\"", "<x>", ">", "season"), {}},
        {"last spoken to without an offset", "alice_was_last_spoken_to = 5\ncomparator = \">\"",
         check("\"alice_was_last_spoken_to\"", "f32:5", ">", "date_time"),
         {"MissingOffsetFrom@table: requires a `subtract_from` to be set"}},
        {"last spoken to with time after", "time = \"after\"\nalice_was_last_spoken_to = \"3d\"",
         check("\"alice_was_last_spoken_to\"", "i64:259200", "<", "none", "\"date_time\"", "none", 1, true), {}},
        {"last spoken to with subtract_from date_time",
         "subtract_from = \"date_time\"\nalice_was_last_spoken_to = \"1h\"\ncomparator = \"<\"",
         check("\"alice_was_last_spoken_to\"", "i64:3600", "<", "none", "\"date_time\""), {}},
        // A number is no text to parse, so the parser stays in the record; the runtime never uses it.
        {"time before", "time = \"before\"\nmet_alice = 90",
         check("\"met_alice\"", "f32:90", "<", "date_time", "none", "\"date_time\"", 1, true), {}},
        {"time with ==", "time = \"after\"\ncomparator = \"==\"\nmet_alice = \"1d\"", "none",
         {"BadComparator@table: this comparator is invalid for the given world-fact"}},
        {"time with > becomes <", "time = \"after\"\ncomparator = \">\"\nmet_alice = \"1d\"",
         check("\"met_alice\"", "i64:86400", "<", "none", "\"date_time\"", "none", 1, true), {}},
        {"time replaces a written subtract_from", "time = \"after\"\nsubtract_from = \"mood\"\nmet_alice = \"1d\"",
         check("\"met_alice\"", "i64:86400", "<", "none", "\"date_time\"", "none", 1, true), {}},
        {"time with a value unknown at compile time", "time = \"after\"\nmet_alice = \"<when>\"", "none",
         {"TemplateResolveError@table: a template string must either fully resolve at compile time or refer to a "
          "Known World Fact"}},
        {"time with a text that does not parse", "time = \"after\"\nmet_alice = \"3 parsecs\"", "none",
         {"DateTimeError@table: no time signifier in date_time",
          "WrongType@table: we expected `int` but found `string`",
          "TemplateResolveError@table: a template string must either fully resolve at compile time or refer to a "
          "Known World Fact"}},
        {"day_time with !=", "day_time = \"7:00pm\"\ncomparator = \"!=\"", "none",
         {"BadComparator@table: this comparator is invalid for the given world-fact"}},
        {"day_time with <", "day_time = \"7:00pm\"\ncomparator = \"<\"", check("\"day_time\"", "i64:68400", "<"),
         {}},
        {"both subtractions", "subtract = \"date_time\"\nsubtract_from = \"met_alice\"\nmood = 1",
         check("\"mood\"", "f32:1", "=", "none", "\"met_alice\"", "\"date_time\"", 5),
         {"TooManySubtracts@table: cannot have `subtract` and `subtract_from` -- since the order is unspecified, "
          "the result is unspecified"}},
        {"a text value with subtract", "subtract = \"date_time\"\nquest_state = \"done\"",
         check("\"quest_state\"", "\"done\"", "=", "none", "none", "\"date_time\"", 3),
         {"ValueMustBeNumeric@table: `subtract`, `subtract_from`, or `numeric_positive` require a numeric value"}},
        {"a text value with subtract and numeric_positive",
         "subtract = \"date_time\"\nnumeric_positive = true\nquest_state = \"done\"",
         check("\"quest_state\"", "\"done\"", "=", "none", "none", "\"date_time\"", 3, true),
         {"ValueMustBeNumeric@table: `subtract`, `subtract_from`, or `numeric_positive` require a numeric value",
          "ValueMustBeNumeric@table: `subtract`, `subtract_from`, or `numeric_positive` require a numeric value"}},
        {"gift_given outside a gift conversation", "gift_given = \"apple\"",
         check("\"gift_given\"", "\"apple\""),
         {"OutOfContextGiftProperty@table: `gift_given` cannot be used outside of a gift line`"}},
        {"gift_desire in a schedule", "gift_desire = \"apple\"", check("\"gift_desire\"", "\"apple\""),
         {"OutOfContextGiftProperty@table: `gift_desire` cannot be used outside of a gift line`"}, nullptr},
        {"gift_given with a number", "gift_given = 5", "none",
         {"WrongType@table: we expected `string` but found `number`"}},
        {"gift_given in a gift conversation", "gift_given = \"apple\"", check("\"gift_given\"", "\"apple\""), {},
         "gift"},
        {"gift_given naming no item", "gift_given = \"apples\"", check("\"gift_given\"", "\"apples\""),
         {"UnexpectedVariant@table: variant `apples` not found in `ItemId`"}, "gift"},
        {"an unknown time", "time = \"later\"\nmood = 1", kMood5,
         {"UnexpectedVariant@`\"later\"`: variant `later` not found in `time`"}},
        {"time of the wrong kind", "time = 5\nmood = 1", kMood5,
         {"MismatchedTypes@`5`: expected `String`, found `Integer`"}},
        {"an unknown comparator", "comparator = \"=>\"\nmood = 1", kMood5,
         {"UnexpectedVariant@`\"=>\"`: variant `=>` not found in `comparator`"}},
        {"a comparator of the wrong kind", "comparator = 3\nmood = 1", kMood5,
         {"MismatchedTypes@`3`: expected `String`, found `Integer`"}},
        {"the short comparators", "comparator = \"!\"\nmood = 1",
         check("\"mood\"", "f32:1", "!=", "none", "none", "none", 5), {}},
        {"subtract_from naming no declared fact", "subtract_from = \"nope\"\nmood = 1",
         check("\"mood\"", "f32:1", "=", "none", "\"nope\"", "none", 5),
         {"UnexpectedVariant@`\"nope\"`: variant `nope` not found in `world_fact`"}},
        {"an unknown parser", "parser = \"weekday\"\nmood = 1", kMood5,
         {"UnexpectedVariant@`\"weekday\"`: variant `weekday` not found in `parser`"}},
        {"numeric_positive of the wrong kind", "numeric_positive = \"yes\"\nmood = 1", kMood5,
         {"MismatchedTypes@`\"yes\"`: expected `Boolean`, found `String`"}},
        {"a fact that is not declared", "bogus_fact = 1", check("\"bogus_fact\"", "f32:1"),
         {"UnexpectedVariant@table: variant `bogus_fact` not found in `world fact`"}},
        {"a number against a text fact", "quest_state = 5", check("\"quest_state\"", "f32:5", "=", "none", "none", "none", 3),
         {"WrongType@table: we expected `string` but found `number`"}},
        {"a text the parser refuses stays", "mood = \"<SELF>\"\nparser = \"date_time\"\ncomparator = \">\"",
         check("\"mood\"", "\"alice/talk\"", ">", "date_time", "none", "none", 5),
         {"DateTimeError@table: no number in date_time",
          "WrongType@table: we expected `number` but found `string`"}},
        {"a validated value that is unknown", "favourite_npc = \"Alicia\"",
         check("\"favourite_npc\"", "\"Alicia\""), {"UnexpectedVariant@table: variant `Alicia` not found in `npc`"}},
        {"a validated value that is known", "favourite_outfit = \"apron\"", check("\"favourite_outfit\"", "\"apron\""),
         {}},
        {"a float that is not finite", "mood = inf", "none",
         {"MismatchedTypes@`inf`: expected `finite number`, found `Float`"}},
        {"a property left over", "mood = 1\nextra = 2", "none",
         {"UnexpectedProperty@`extra = 2`: unexpected property `extra` found"}},
        {"no fact", "comparator = \">\"", "none", {"WorldFactNotPresent@table: a world fact is required`"}},
        {"a name that does not parse", "\"<npc\" = 1", "none",
         {"TemplateParseError@`\"<npc\"`: `<` needs a matching `>`"}},
        {"a float against an integer fact", "season = 2", check("\"season\"", "f32:2", "=", "season"), {}},
        {"undefined against a text fact", "quest_state = \"undefined\"",
         check("\"quest_state\"", "undefined", "=", "none", "none", "none", 3), {}},
    };
    for (const RequirementRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row compiles in its own emitter and scope, so rows do not affect one another.
        CompiledRequirement got = compile_entry(row.toml, row.kind);
        EXPECT_EQ(got.record, row.record);
        EXPECT_EQ(got.diagnostics, row.diagnostics);
    }
}

TEST(Requirement, AnEqualityBindsItsFactForTheEntriesAfterIt) {
    install_recording_emitter();
    ResolutionScope scope = self_scope("alice/talk");
    std::vector<PropertyTable> tables;
    tables.push_back(snippet_table("npc = \"alice\"", "requires"));
    tables.push_back(snippet_table("\"<npc>_mood\" = 3\ncomparator = \">\"", "requires"));
    tables.push_back(snippet_table("mood = [1]", "requires"));  // fails: left out
    tables.push_back(snippet_table("quest_state = \"<npc>\"\ncomparator = \"!=\"", "requires"));
    tables.push_back(snippet_table("any = [{ quest_state = \"done\" }]", "requires"));
    std::vector<Requirement> out;
    out.push_back(Requirement{EmptyRequirement{}});  // what the list already held stays first
    // Entries compile in order, and an equality earlier in the list can fill a template in a later
    // entry.
    compile_requirements(std::move(tables), scope, shared_fixture_program(), out);

    // The prior Empty plus four compiled entries; the mood = [1] entry contributes nothing.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(dump_requirement(out[0]), "Empty");
    EXPECT_EQ(dump_requirement(out[1]), check("\"npc\"", "\"alice\""));
    // The query is gone: the name is the two texts, and the fact it names was found declared.
    EXPECT_EQ(dump_requirement(out[2]), check("\"alice\" + \"_mood\"", "f32:3", ">", "none", "none", "none", 2));
    // "<npc>" in the value resolved to the bound "alice", and the quest_state check weighs 3.
    EXPECT_EQ(dump_requirement(out[3]), check("\"quest_state\"", "\"alice\"", "!=", "none", "none", "none", 3));
    ASSERT_NE(scope.get("npc"), nullptr);
    // Only the equality against a plain value bound npc in the scope.
    EXPECT_EQ(*scope.get("npc")->if_string(), "alice");
    // Neither an ordering, nor `!=`, nor a group binds anything.
    EXPECT_EQ(scope.get("alice_mood"), nullptr);
    EXPECT_EQ(scope.get("quest_state"), nullptr);
    // The scope holds the line name set by self_scope and the npc binding, nothing else.
    EXPECT_EQ(scope.size(), 2u);
}

TEST(Requirement, ALaterEqualityReplacesTheBinding) {
    install_recording_emitter();
    ResolutionScope scope = self_scope("s");
    std::vector<PropertyTable> tables;
    tables.push_back(snippet_table("mood = 1", "requires"));
    tables.push_back(snippet_table("mood = 2", "requires"));
    std::vector<Requirement> out;
    compile_requirements(std::move(tables), scope, shared_fixture_program(), out);
    ASSERT_EQ(out.size(), 2u);
    // The second equality overwrote the first binding rather than keeping the earlier value.
    EXPECT_EQ(*scope.get("mood")->if_f32(), 2.0f);
}

TEST(Requirement, ComparatorTexts) {
    struct Case {
        const char* text;
        Comparator comparator;
        const char* display;
    };
    for (const Case& c : {Case{"==", Comparator::Equal, "="}, Case{"=", Comparator::Equal, "="},
                          Case{"!=", Comparator::NotEqual, "!="}, Case{"!", Comparator::NotEqual, "!="},
                          Case{">", Comparator::GreaterThan, ">"}, Case{">=", Comparator::GreaterThanOrEqual, ">="},
                          Case{"<", Comparator::LessThan, "<"}, Case{"<=", Comparator::LessThanOrEqual, "<="}}) {
        auto parsed = parse_comparator(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.comparator);
        // "==" and "=" both display as "=", and "!" displays as "!=".
        EXPECT_EQ(comparator_display(*parsed), c.display);
    }
    // "time_elapsed" is listed among the possible values but is still refused as a comparator
    // text, as are near misses with a leading space or reversed characters.
    for (const char* bad : {"time_elapsed", "", "=<", " ==", "EQ"}) {
        auto parsed = parse_comparator(bad);
        ASSERT_FALSE(parsed) << bad;
        // The error names what was being parsed, and the test asserts the full list of values
        // offered back.
        EXPECT_EQ(parsed.error().kind, "comparator");
        EXPECT_EQ(parsed.error().possible_values,
                  (std::vector<std::string>{"==", "!=", ">", ">=", "<", "<=", "time_elapsed"}));
    }
}

TEST(Requirement, WeightsAddUpAndSaturate) {
    auto weighted = [](uint64_t weight) {
        WorldFactCheck check;
        check.priority_value = weight;
        return Requirement{std::move(check)};
    };
    std::vector<Requirement> list;
    list.push_back(weighted(5));
    list.push_back(Requirement{AnyRequirement{{}, false}});
    list.push_back(Requirement{AnyRequirement{{}, true}});
    list.push_back(Requirement{EmptyRequirement{}});
    // The check weighs 5 and the three other entries add 2 between them, giving 7.
    EXPECT_EQ(requirements_weight(list), 7u);
    // An empty list weighs nothing.
    EXPECT_EQ(requirements_weight({}), 0u);

    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    list.push_back(weighted(kMax - 3));
    // Adding kMax minus 3 to 7 exceeds uint64, and the sum clamps to kMax instead of wrapping.
    EXPECT_EQ(requirements_weight(list), kMax);
    std::vector<Requirement> two;
    two.push_back(weighted(kMax));
    two.push_back(weighted(kMax));
    // Two maximal weights also clamp to kMax.
    EXPECT_EQ(requirements_weight(two), kMax);
}
