/*
 * Tests the schedule compiler by feeding it small TOML snippets or fixture files and inspecting
 * the compiled NpcSchedule values, their text dumps and the diagnostics raised. compile_text and
 * compile_and_dump both install a fresh recording emitter, read the source, run
 * compile_schedule_file against a Program, and then drain the emitter. Most tests are
 * table-driven: each row builds an itinerary string, compiles it, and compares one slice of the
 * result. Helpers such as lines_starting pick dump lines by prefix, so a row can check only the
 * part it is about.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/schedule/schedule.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/log_capture.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using anvil::test_support::source_dir;

// Result of one compilation: every NPC's schedule keyed by NPC name, plus each emitted diagnostic
// formatted by describe_records as "Kind@`source`: message".
struct CompiledSchedule {
    NameMap<NpcSchedule> schedules;
    std::vector<std::string> diagnostics;
};

// Compiles a snippet under the schedule name "sched/day" by default. The recording emitter is
// installed before reading, so only records from this call are taken afterwards. When the text
// does not read, it records a test failure and returns an empty result with no schedules.
CompiledSchedule compile_text(std::string_view text, const Program& program = shared_fixture_program(),
                      std::string_view name = "sched/day") {
    RecordingEmitter& emitter = install_recording_emitter();
    auto root = read_source_value(text, kSnippetFile);
    EXPECT_TRUE(root.has_value()) << text;
    if (!root) return {};
    SourceSpan span = root->span();
    CompiledSchedule out;
    // The whole root table is the schedule file; its span lets describe_records quote each
    // record's source slice relative to the snippet text.
    out.schedules = compile_schedule_file(SpannedTable{span, std::move(root->as_table())}, name, kSnippetFile, program);
    out.diagnostics = describe_records(emitter.take(), text, span);
    return out;
}

// Every NPC's schedule of the file, then the diagnostics with their notes.
std::string compile_and_dump(std::string_view text, std::string_view name) {
    RecordingEmitter& emitter = install_recording_emitter();
    auto root = read_source_value(text, kSnippetFile);
    // A read failure becomes the dump itself, so a golden comparison shows the reader's message
    // instead of crashing.
    if (!root) return "does not read: " + root.error().message;
    SourceSpan span = root->span();
    NameMap<NpcSchedule> schedules = compile_schedule_file(SpannedTable{span, std::move(root->as_table())}, name,
                                                           kSnippetFile, shared_fixture_program());
    std::string out;
    // Each NPC gets an "== name" header, its dump, and a blank line; diagnostics follow with "! ",
    // and each of their notes with "  = ".
    for (const auto& [npc, schedule] : schedules) out += "== " + npc + "\n" + dump_schedule(schedule) + "\n";
    for (const ErrorRecord& record : emitter.take()) {
        out += "! " + describe_record(record, text, span) + "\n";
        for (const std::string& note : record.error->notes()) out += "  = " + note + "\n";
    }
    return out;
}

// Splits the dump on '\n' and keeps the lines that start with the prefix; rfind(prefix, 0) == 0 is
// a starts-with test. A last line without a newline is still seen, because npos is clamped to the
// size. After a trailing newline, at equals the size, so no empty line is produced. An empty
// prefix keeps every line.
std::vector<std::string> lines_starting(const std::string& dump, std::string_view prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        std::string line = dump.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Each parameter names a fixture: its source is fixtures/schedules/<name>.s.toml, its expected
// dump is golden/schedules/<name>.txt, and the schedule is compiled as "sched/<name>".
class ScheduleGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ScheduleGolden, CompilesToTheDump) {
    const std::string name = GetParam();
    const std::string text =
        anvil::test_support::read_file(source_dir() + "/t2/tests/fixtures/schedules/" + name + ".s.toml");
    // An empty text stops the test here, before any golden file is compared or written.
    ASSERT_FALSE(text.empty());
    anvil::test_support::expect_golden(source_dir() + "/t2/tests/golden/schedules/" + name + ".txt",
                                       compile_and_dump(text, "sched/" + name));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScheduleGolden, ::testing::Values("travel", "plan", "problems"));

// Times are seconds counted from midnight, but the day starts at 6am. Keys before 6am are moved to
// the next day: 1am is 86400 + 3600 = 90000. 5:59am is 86400 + 18000 + 3540 = 107940. 12am is
// 86400 and 6am stays 21600.
TEST(ScheduleTimes, RunFromSixInTheMorningToSixTheNextMorning) {
    struct Row {
        const char* key;
        ScheduleTime time;
    };
    for (const Row& row : std::vector<Row>{{"6am", 21600},
                                           {"11pm", 82800},
                                           {"1am", 90000},
                                           {"12am", 86400},
                                           {"5:59am", 107940},
                                           {"6:00am", 21600},
                                           {"12pm", 43200}}) {
        // The key is quoted because forms like "5:59am" are not bare TOML keys.
        CompiledSchedule c = compile_text(std::string("[alice]\n\"") + row.key + "\" = \"town/bench\"\n");
        ASSERT_EQ(c.schedules.at("alice").itinerary.size(), 1u) << row.key;
        EXPECT_EQ(c.schedules.at("alice").itinerary.begin()->first, row.time) << row.key;
        EXPECT_TRUE(c.diagnostics.empty()) << row.key;
    }
    // The itinerary is ordered by these times, not by source order: 6am (21600) < 11pm (82800) <
    // 1am (90000), which gives bench, bar, gate.
    CompiledSchedule c = compile_text("[alice]\n1am = \"town/gate\"\n11pm = \"inn/bar\"\n6am = \"town/bench\"\n");
    std::vector<std::string> order;
    for (const auto& [time, item] : c.schedules.at("alice").itinerary) order.push_back(item.destination.point_name);
    EXPECT_EQ(order, (std::vector<std::string>{"bench", "bar", "gate"}));
}

// A delayed arrival action is kept only if its start time plus `after` is strictly before the next
// kept item's time. For the last item, the bound is 2am of the next day. For example, 8am plus
// 3540s is 8:59am, which is before 9am and kept, while 8am plus 1h equals 9am and is dropped with
// a diagnostic.
TEST(ScheduleDelayedActions, MustFallBeforeTheNextItemOrTwoInTheMorning) {
    struct Row {
        const char* what;
        const char* itinerary;
        std::vector<uint64_t> kept;  // `after` of the first item's kept delayed actions
        std::vector<std::string> diagnostics;
    };
    const std::string too_late_9am =
        "DelayedArrivalActionTooDelayed@`\"1h\"`: arrival_action is delayed to 9:00am, but the next departure (or end "
        "of day) occurs at 9:00am";
    // Each row compiles one itinerary for alice and checks the delayed actions kept on her
    // earliest item, together with every diagnostic.
    const std::vector<Row> rows = {
        {"59 minutes fit between 8am and 9am",
         "8am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"3540s\", gold = 1 }] }\n"
         "9am = \"inn/bar\"",
         {3540},
         {}},
        {"an hour reaches 9am", "8am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"1h\", gold = 1 }] }\n9am = \"inn/bar\"",
         {},
         {too_late_9am}},
        {"the last item at 1am keeps 59 minutes",
         "1am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"3540s\", gold = 1 }] }",
         {3540},
         {}},
        {"the last item at 1am cannot wait an hour",
         "1am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"1h\", gold = 1 }] }",
         {},
         {"DelayedArrivalActionTooDelayed@`\"1h\"`: arrival_action is delayed to 2:00am, but the next departure (or "
          "end of day) occurs at 2:00am"}},
        {"an item at 2am keeps nothing, not even after 0s",
         "2am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"0s\", gold = 1 }] }",
         {},
         {"DelayedArrivalActionTooDelayed@`\"0s\"`: arrival_action is delayed to 2:00am, but the next departure (or "
          "end of day) occurs at 2:00am"}},
        {"a dropped next item does not bound: the next kept one does",
         "8am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"1h\", gold = 1 }] }\n"
         "9am = \"town/nowhere\"\n10am = \"inn/bar\"",
         {3600},
         {"UnexpectedVariant@`\"town/nowhere\"`: variant `town/nowhere` not found in `point`"}},
        {"with only dropped items after it, an item at 2am keeps nothing",
         "4am = \"towh/nowhere\"\n"
         "2am = { destination = \"inn/bar\", delayed_arrival_actions = [{ after = \"0s\", gold = 1 }] }",
         {},
         {"DelayedArrivalActionTooDelayed@`\"0s\"`: arrival_action is delayed to 2:00am, but the next departure (or "
          "end of day) occurs at 2:00am",
          "UnexpectedVariant@`\"towh/nowhere\"`: variant `towh/nowhere` not found in `point`"}},
        {"the longest duration does not wrap",
         "8am = { destination = \"town/bench\", delayed_arrival_actions = [{ after = \"9223372036854775807s\", gold = "
         "1 }] }",
         {},
         {"DelayedArrivalActionTooDelayed@`\"9223372036854775807s\"`: arrival_action is delayed to 11:30pm, but the "
          "next departure (or end of day) occurs at 2:00am"}},
    };
    for (const Row& row : rows) {
        CompiledSchedule c = compile_text(std::string("[alice]\n") + row.itinerary + "\n");
        const NpcSchedule& schedule = c.schedules.at("alice");
        ASSERT_FALSE(schedule.itinerary.empty()) << row.what;
        std::vector<uint64_t> kept;
        for (const DelayedAction& d : schedule.itinerary.begin()->second.delayed_arrival_actions) kept.push_back(d.after);
        EXPECT_EQ(kept, row.kept) << row.what;
        EXPECT_EQ(c.diagnostics, row.diagnostics) << row.what;
    }
}

// Checks the plan-level root keys: priority spelling, and how show_once and refresh turn into a
// once-only WorldFactCheck requirement on the schedule's own name plus a start Write of that fact.
// The Write never expires, or expires after the refresh length in seconds (2d = 172800, 1w =
// 604800).
TEST(SchedulePlan, PriorityOnceOnlyAndRefresh) {
    struct Row {
        const char* what;
        const char* root;
        std::string priority;
        std::vector<std::string> requirements;
        std::vector<std::string> start;
        std::vector<std::string> diagnostics;
    };
    const std::string once =
        "requires WorldFactCheck { name: \"sched/day\", value: undefined, comparator: =, parser: none, subtract_from: "
        "none, subtract: none, priority_value: 0, numeric_must_be_positive: false }";
    const std::string schedule_name =
        "start Write { name: \"alice_schedule\", value: \"sched/day\", op: Set, parser: none, expires: never }";
    auto once_write = [](const std::string& expires) {
        return "start Write { name: \"sched/day\", value: f32:1, op: Set, parser: none, expires: " + expires + " }";
    };
    // Every row's start actions include the write of alice_schedule to the schedule name. Priority
    // names are case-sensitive, so "Maximum" falls back to normal with a diagnostic. Writing a
    // default value explicitly is flagged as unnecessary. Giving both show_once and refresh is
    // flagged, yet the refresh expiry is still used. An unreadable refresh keeps the requirement
    // but emits no once-only write.
    const std::vector<Row> rows = {
        {"defaults", "", "normal", {}, {schedule_name}, {}},
        {"max", "priority = \"max\"", "maximum", {}, {schedule_name}, {}},
        {"maximum", "priority = \"maximum\"", "maximum", {}, {schedule_name}, {}},
        {"Maximum is no priority", "priority = \"Maximum\"", "normal", {}, {schedule_name},
         {"UnexpectedVariant@`\"Maximum\"`: variant `Maximum` not found in `priority`"}},
        {"normal is needless", "priority = \"normal\"", "normal", {}, {schedule_name},
         {"UnnecessaryProperty@`\"normal\"`: this property is not necessary, because it is either assumed or the default value"}},
        {"basement", "priority = \"basement\"", "basement", {}, {schedule_name}, {}},
        {"show_once without refresh never expires", "show_once = true", "normal", {once},
         {schedule_name, once_write("never")}, {}},
        {"refresh alone expires", "refresh = \"2d\"", "normal", {once}, {schedule_name, once_write("172800")}, {}},
        {"show_once with refresh", "show_once = true\nrefresh = \"1w\"", "normal", {once},
         {schedule_name, once_write("604800")},
         {"ShowOnceAndRefresh@`\"1w\"`: we cannot show_once and refresh"}},
        {"an unreadable refresh keeps the requirement only", "show_once = true\nrefresh = \"soon\"", "normal", {once},
         {schedule_name}, {"ShowOnceAndRefresh@`\"soon\"`: we cannot show_once and refresh", "DateTimeError@`\"soon\"`"}},
        {"show_once false is needless", "show_once = false", "normal", {}, {schedule_name},
         {"UnnecessaryProperty@`false`: this property is not necessary, because it is either assumed or the default value"}},
    };
    for (const Row& row : rows) {
        CompiledSchedule c = compile_text(std::string(row.root) + "\n[alice]\n8am = \"town/bench\"\n");
        std::string dump = dump_schedule(c.schedules.at("alice"));
        // The dump opens with "priority: <name>," so the text before the first comma names the
        // priority.
        EXPECT_EQ(dump.substr(0, dump.find(',')), "priority: " + row.priority) << row.what;
        EXPECT_EQ(lines_starting(dump, "requires "), row.requirements) << row.what;
        EXPECT_EQ(lines_starting(dump, "start "), row.start) << row.what;
        // Date-time problems are matched by kind and place only.
        std::vector<std::string> diagnostics = c.diagnostics;
        // The DateTimeError message text is not pinned, so it is cut at the first ':' to leave
        // only "Kind@`source`".
        for (std::string& d : diagnostics)
            if (d.rfind("DateTimeError@", 0) == 0) d = d.substr(0, d.find(':'));
        EXPECT_EQ(diagnostics, row.diagnostics) << row.what;
    }
}

// Beyond the item's own actions, arrival gets a can_talk action, and departure gets an idle
// animation, then can_talk, then the item's own departure actions. The reset_can_talk_* flags drop
// the matching can_talk action. A routine-reset action is placed first on departure only when an
// arrival or delayed arrival action names this NPC explicitly (matched regardless of case, as
// "Alice" shows). Actions that take the NPC from the scope do not trigger it, and neither do
// actions naming another NPC.
TEST(ScheduleItems, DerivedActionsOnArrivalAndDeparture) {
    struct Row {
        const char* what;
        const char* item;
        std::vector<std::string> arrival;
        std::vector<std::string> departure;
    };
    const std::string can_talk = R"(action {"type":"can_talk","content":"alice"})";
    const std::string idle = R"(action {"type":"animation","content":{"npc":"alice","animation":"idle"}})";
    const std::string reset = R"(action {"type":"routine","content":{"npc":"alice","routine_id":null}})";
    const std::string gold = R"(action {"type":"gold","content":3})";
    const std::vector<Row> rows = {
        {"a plain string", "\"town/bench\"", {can_talk}, {idle, can_talk}},
        {"own departure actions come last", "{ destination = \"town/bench\", on_departure_actions = [{ gold = 3 }] }",
         {can_talk}, {idle, can_talk, gold}},
        {"no can_talk on departure",
         "{ destination = \"town/bench\", reset_can_talk_departure = false, on_departure_actions = [{ gold = 3 }] }",
         {can_talk}, {idle, gold}},
        {"no can_talk on arrival", "{ destination = \"town/bench\", reset_can_talk_arrival = false }", {}, {idle, can_talk}},
        {"an activity naming the NPC resets the routine",
         "{ destination = \"town/bench\", on_arrival_actions = [{ activity = { activity = \"fishing\", npc = \"Alice\" } }] }",
         {can_talk, R"(action {"type":"activity","content":{"npc":"alice","activity_id":"fishing"}})"},
         {reset, idle, can_talk}},
        {"an activity lent the NPC by the scope does not",
         "{ destination = \"town/bench\", on_arrival_actions = [{ activity = \"fishing\" }] }",
         {can_talk, R"(action {"type":"activity","content":{"npc":"alice","activity_id":"fishing"}})"},
         {idle, can_talk}},
        {"an own delayed routine resets it",
         "{ destination = \"town/bench\", delayed_arrival_actions = [{ after = \"1h\", routine = { routine = \"patrol\", npc = \"alice\" } }] }",
         {can_talk}, {reset, idle, can_talk}},
        {"a routine without an NPC does not",
         "{ destination = \"town/bench\", on_arrival_actions = [{ routine = { routine = \"patrol\" } }] }",
         {can_talk, R"(action {"type":"routine","content":{"npc":"alice","routine_id":"patrol"}})"}, {idle, can_talk}},
        {"another NPC's routine does not",
         "{ destination = \"town/bench\", on_arrival_actions = [{ routine = { routine = \"patrol\", npc = \"bob\" } }] }",
         {can_talk, R"(action {"type":"routine","content":{"npc":"bob","routine_id":"patrol"}})"}, {idle, can_talk}},
    };
    for (const Row& row : rows) {
        CompiledSchedule c = compile_text(std::string("[alice]\n8am = ") + row.item + "\n");
        EXPECT_TRUE(c.diagnostics.empty()) << row.what << ": " << ::testing::PrintToString(c.diagnostics);
        std::string dump = dump_schedule(c.schedules.at("alice"));
        std::vector<std::string> arrival, departure;
        // "  arrival " is 10 characters and "  departure " is 12, so both substr calls leave lines
        // that begin "action ", matching the expected rows.
        for (std::string& line : lines_starting(dump, "  arrival action ")) arrival.push_back(line.substr(10));
        for (std::string& line : lines_starting(dump, "  departure action ")) departure.push_back(line.substr(12));
        EXPECT_EQ(arrival, row.arrival) << row.what;
        EXPECT_EQ(departure, row.departure) << row.what;
    }
}

TEST(ScheduleItineraries, UnreadableKeysEmptyTablesAndRepeatedKeys) {
    // Each unreadable time key gives its own DayTimeError and is left out, so the itinerary ends
    // up empty.
    CompiledSchedule unreadable = compile_text("[alice]\nnoon = \"town/bench\"\nlater = \"inn/bar\"\n");
    EXPECT_TRUE(unreadable.schedules.at("alice").itinerary.empty());
    ASSERT_EQ(unreadable.diagnostics.size(), 2u);
    for (const std::string& d : unreadable.diagnostics) EXPECT_EQ(d.rfind("DayTimeError@", 0), 0u) << d;

    CompiledSchedule empty = compile_text("[alice]\n");
    EXPECT_TRUE(empty.schedules.at("alice").itinerary.empty());
    EXPECT_EQ(empty.diagnostics, (std::vector<std::string>{"EmptyItinerary@`alice`: itineraries must have at least one entry in them, preferably at 6am"}));

    // The capture must exist before compiling, because the duplicate warnings go to the log, not
    // to the diagnostics.
    LogCapture log;
    // "6am" and "6:00am" give the same time, so the first stays and the second is dropped with a
    // warning. [Alice] names the same NPC as [alice], so its table replaces the earlier one whole:
    // only 7am at the gate survives, under the key "alice".
    CompiledSchedule twice = compile_text("[alice]\n6am = \"town/bench\"\n\"6:00am\" = \"inn/bar\"\n[Alice]\n7am = \"town/gate\"\n");
    EXPECT_TRUE(twice.diagnostics.empty());
    ASSERT_EQ(twice.schedules.size(), 1u);
    const NpcSchedule& alice = twice.schedules.at("alice");
    ASSERT_EQ(alice.itinerary.size(), 1u);
    EXPECT_EQ(alice.itinerary.begin()->second.destination.point_name, "gate");  // the later NPC key replaced
    EXPECT_NE(log.text().find("warning schedule `sched/day`: itinerary keys `6am` and `6:00am` of npc `alice` give the "
                              "same time; `6:00am` is left out"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("warning schedule `sched/day`: npc key `Alice` replaces the earlier key `alice` of npc "
                              "`alice`"),
              std::string::npos)
        << log.text();
}

// A coverage key names NPC tags, as a string or an array. Each NPC carrying the tag but lacking an
// itinerary gets a LackingCoverage diagnostic at the coverage value, in name order. A non-string,
// non-array value is a type mismatch that reports Array as the expected type.
TEST(ScheduleCoverage, EveryTaggedNpcNeedsAnItinerary) {
    CompiledSchedule some = compile_text("coverage = \"townsfolk\"\n[alice]\n8am = \"town/bench\"\n");
    EXPECT_EQ(some.diagnostics, (std::vector<std::string>{
                                    "LackingCoverage@`\"townsfolk\"`: `mira` is a member of tag, but schedule does not cover `mira`"}));

    CompiledSchedule none = compile_text("coverage = [\"townsfolk\"]\n");
    EXPECT_TRUE(none.schedules.empty());
    EXPECT_EQ(none.diagnostics, (std::vector<std::string>{
                                    "LackingCoverage@`\"townsfolk\"`: `alice` is a member of tag, but schedule does not cover `alice`",
                                    "LackingCoverage@`\"townsfolk\"`: `mira` is a member of tag, but schedule does not cover `mira`"}));

    // "all" asks only for NPCs carrying every tag.
    Program program = fixture_program();
    // Overwriting bob's tags on a private copy of the fixture makes him, per the expectations
    // below, the only NPC that "all" requires. Other tests still use the unchanged shared fixture.
    program.npcs.by_name.at("bob").tags = 2047;
    CompiledSchedule all = compile_text("coverage = \"all\"\n[alice]\n8am = \"town/bench\"\n", program);
    EXPECT_EQ(all.diagnostics,
              (std::vector<std::string>{"LackingCoverage@`\"all\"`: `bob` is a member of tag, but schedule does not cover `bob`"}));
    CompiledSchedule covered = compile_text("coverage = \"all\"\n[bob]\n8am = \"town/bench\"\n", program);
    EXPECT_TRUE(covered.diagnostics.empty()) << ::testing::PrintToString(covered.diagnostics);

    CompiledSchedule odd = compile_text("coverage = 3\n");
    EXPECT_EQ(odd.diagnostics, (std::vector<std::string>{"MismatchedTypes@`3`: expected `Array`, found `Integer`"}));

    // Tag names are case-sensitive: "Animal" is not read as a tag.
    EXPECT_EQ(parse_npc_tag("animal"), NpcTagBits(1024));
    EXPECT_EQ(parse_npc_tag("Animal"), std::nullopt);
}

// With the zone for inn/bar removed, its path still compiles. The missing zone is reported a
// single time, even though the arrival and both traveling writes need it, and each of those zone
// writes stores undefined.
TEST(ScheduleZones, APathWithoutAZoneIsReportedOnceAndWritesUndefined) {
    Program program = fixture_program();
    program.zones.erase("inn/bar");
    CompiledSchedule c = compile_text("[alice]\n8am = \"town/bench\"\n9am = \"inn/bar\"\n10am = \"inn/hearth\"\n", program);
    ASSERT_EQ(c.diagnostics.size(), 1u);
    EXPECT_EQ(c.diagnostics[0].rfind("UnexpectedVariant@`\"inn/bar\"`: variant `inn/bar` not found in `zone`", 0), 0u)
        << c.diagnostics[0];
    std::string dump = dump_schedule(c.schedules.at("alice"));
    EXPECT_NE(dump.find("departure Write { name: \"alice_is_traveling_to_zone\", value: undefined"), std::string::npos);
    EXPECT_NE(dump.find("arrival Write { name: \"alice_zone\", value: undefined"), std::string::npos);
    EXPECT_NE(dump.find("departure Write { name: \"alice_is_traveling_from_zone\", value: undefined"), std::string::npos);
}

// RankKey orders schedules by priority first, then by requirement weight, with a smaller key
// meaning a higher rank. A normal schedule ranks ahead of a basement one whatever their weights,
// and among equal priorities the heavier requirements rank first.
TEST(ScheduleRankKey, PriorityFirstThenHeavierRequirements) {
    auto key = [](std::string_view root) {
        CompiledSchedule c = compile_text(std::string(root) + "\n[alice]\n8am = \"town/bench\"\n");
        return schedule_rank_key(c.schedules.at("alice"));
    };
    RankKey basement_heavy = key("priority = \"basement\"\nrequires = [{ mood = 1 }, { alice_mood = 1 }]");
    RankKey normal_light = key("requires = [{ quest_state = \"none\" }]");
    RankKey normal_heavy = key("requires = [{ mood = 1 }, { alice_mood = 1 }]");
    RankKey ignored_any = key("requires = [{ any = [{ mood = 1 }], ignore_priority = true }]");
    RankKey once_only = key("show_once = true");
    // Requirements under ignore_priority add no weight, and neither does the once-only requirement
    // that show_once adds.
    EXPECT_EQ(normal_light.weight, 3u);
    EXPECT_EQ(normal_heavy.weight, 7u);
    EXPECT_EQ(ignored_any.weight, 0u);
    EXPECT_EQ(once_only.weight, 0u);
    EXPECT_FALSE(normal_heavy.is_group);
    EXPECT_LT(normal_light, basement_heavy);
    EXPECT_LT(normal_heavy, normal_light);
}

}  // namespace
