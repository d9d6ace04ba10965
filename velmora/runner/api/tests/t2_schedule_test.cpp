// The `t2` schedule, clock and saved-effect builtins on hand-made content
// (t2/testing/schedule_content.hpp): Ada's "day" runs 21600 town/square (gold 1, delayed gold 1001
// after 600 s), 36000 town/bakery (gold 2, delayed 1002 after 1800 s), 50400 town/inn (gold 3);
// Bob's 21600 town/gate (5), 36000 town/inn (6). Departures give the negative amounts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "t2/database/write_back.hpp"
#include "t2/database/expirator.hpp"
#include "t2/diagnostics/log.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/schedule_content.hpp"
#include "velmora/runner/api/t2.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::t2 {
namespace {

using world::testing::WorldScripts;

// Runs scripts against the hand-made schedule content described at the top of the file. Each test
// gets a new WorldScripts, so no clock, schedule or saved-effect state is shared between tests.
class ScheduleScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.host.add_builtins(t2_builtins()).has_value());
        // The runtime is held through a shared pointer in game_data. runtime() reaches the same
        // object, so entries inserted from C++ are seen by the scripts and the reverse.
        w.world.game_data->t2_runtime = std::make_shared<::t2::T2Runtime>(::t2::test_support::schedule_test_runtime());
    }
    std::string run(std::string_view source) { return w.run(source); }
    ::t2::T2Runtime& runtime() { return *w.world.game_data->t2_runtime; }

    WorldScripts w;
};

TEST_F(ScheduleScripts, ArgumentConversions) {
    struct Case {
        const char* call;
        const char* output;
    };
    // For t2_schedule_execute_any(true) the error reports a missing u64, not a boolean. The
    // boolean first argument converts and the absent second one fails.
    const Case cases[] = {
        {"t2_schedule_execute(\"Ada\");", "error: runtime error: type error, expected u64, found undefined\n"},
        {"t2_schedule_execute(\"Ada\", -1);", "error: runtime error: type error, expected u64, found integer out of range\n"},
        {"t2_schedule_execute(\"Ada\", -0.5);", "ok\n"},  // truncated toward zero first: 0
        {"t2_schedule_execute(3, 0);", "error: runtime error: type error, expected string, found integer\n"},
        {"t2_schedule_start(\"Ada\", undefined, 0);", "error: runtime error: type error, expected string, found undefined\n"},
        {"t2_schedule_execute_any(true);", "error: runtime error: type error, expected u64, found undefined\n"},
        {"t2_update(1, 2);", "error: runtime error: type error, expected string, found integer\n"},
        {"t2_update([], \"farm\");", "error: runtime error: type error, expected u64, found array\n"},
        {"t2_begin_game();", "error: runtime error: type error, expected string, found undefined\n"},
        {"t2_schedule_deserialize_expirator({});", "error: runtime error: type error, expected string, found object\n"},
        {"t2_tp_to_zone(1.5);", "error: runtime error: type error, expected string, found float\n"},
    };
    // Starts a game first, so calls with good arguments get past the "no schedule" check and each
    // case fails only on conversion. When conversion fails, the script stops and the trailing
    // print never runs.
    ASSERT_EQ(run("t2_begin_game(\"Wren\");"), "");
    for (const Case& c : cases) {
        const std::string source = std::string(c.call) + " print(\"ok\");";
        EXPECT_EQ(run(source), c.output) << c.call;
    }
}

TEST_F(ScheduleScripts, TimesAreTruncatedAndFlagsAreTruthValues) {
    // 35999.9 truncates to 35999, before the 36000 bakery entry, so it reports false. 36000.1
    // truncates to 36000. 3600.9 + 32400 = 36000.9 truncates to 36000 and executes the bakery
    // point.
    EXPECT_EQ(run(R"(t2_begin_game("Wren");
        print(t2_schedule_will_execute("Ada", 35999.9), t2_schedule_will_execute("Ada", 36000.1));
        var s = t2_schedule_execute("Ada", 3600.9 + 32400);
        print(s.content.time, s.content.point);)"),
              "false true\n36000 town/bakery\n");
    struct Case {
        const char* flag;
        const char* arrived;
    };
    // These flags become truth values: numbers count as true only above 0.5 (0.5 false, 0.6 true,
    // −1 false). A string or an array is true, and undefined is false. The record and the later
    // query agree in every case.
    const Case cases[] = {{"0.5", "false"}, {"0.6", "true"}, {"\"no\"", "true"}, {"0", "false"},
                          {"2", "true"},    {"-1", "false"}, {"undefined", "false"}, {"[]", "true"}};
    for (const Case& c : cases) {
        const std::string source = std::string("var r = t2_schedule_reload(\"Ada\", \"day\", 40000, ") + c.flag +
                                   "); print(r.content.has_arrived, t2_schedule_current_action_has_arrived(\"Ada\"));";
        EXPECT_EQ(run(source), std::string(c.arrived) + " " + c.arrived + "\n") << c.flag;
    }
    // Reloading without the flag clears an earlier true. Starting at time 0, before the first
    // 21600 entry, still gives the square's gold 1 as the first action.
    EXPECT_EQ(run(R"(t2_schedule_reload("Ada", "day", 40000, true); t2_schedule_reload("Ada", "day", 40000);
                     print(t2_schedule_current_action_has_arrived("Ada"));
                     var s = t2_schedule_start("Ada", "day", 0); print(s.content.actions[0].content);)"),
              "false\n1\n");
}

TEST_F(ScheduleScripts, ADayThroughTheRecords) {
    // The start call uses "ada" in lower case and still finds Ada. Times past 86400 fall back into
    // the day: 86400 + 36000 executes the 36000 bakery entry, and its first action is the
    // departure −1 from the square. The update at 22200 hands over gold 1001, which was delayed
    // 600 s after the 21600 start. Each execute_any call gives the next pending point up to 50400
    // (Bob's inn, then Ada's inn), and a third call returns undefined.
    EXPECT_EQ(run(R"(t2_begin_game("Wren");
        var s = t2_schedule_start("ada", "day", 21600, false);
        print(s.type, s.content.point, s.content.time, s.content.actions[0].type, s.content.actions[0].content);
        print(t2_schedule_name("Ada"), t2_schedule_current_destination("Ada"), t2_schedule_execute("Ada", 30000));
        var due = t2_update(22200, "bakery");
        print(array_length(due), due[0].type, due[0].content);
        var e = t2_schedule_execute("Ada", 86400 + 36000);
        print(e.type, e.content.point, e.content.time, e.content.actions[0].content,
              t2_schedule_current_action_has_arrived("Ada"));
        var a = t2_schedule_arrived_at_destination("Ada", 86400 + 36100);
        print(array_length(a), a[0].content);
        var c = t2_schedule_current_action("Ada");
        print(c.type, c.content.point, c.content.time, c.content.has_arrived);
        var x = t2_schedule_execute_any(50400, 86400);
        print(x.type, x.content.npc_id, x.content.point, x.content.time, array_length(x.content.on_arrival_actions),
              x.content.expiration_actions[0].content, x.content.on_departure_actions[0].content);
        var y = t2_schedule_execute_any(50400, 86400);
        print(y.content.npc_id, y.content.time, array_length(y.content.on_arrival_actions),
              array_length(y.content.expiration_actions), y.content.on_departure_actions[0].content);
        print(t2_schedule_execute_any(50400, 86400));
        var end = t2_schedule_end("Ada", 86400 + 60000);
        print(end.type, array_length(end.content.on_arrival_actions), end.content.on_departure_actions[0].content);
        )"),
              "schedule_state town/square 21600 gold 1\n"
              "day town/square undefined\n"
              "1 gold 1001\n"
              "schedule_state town/bakery 36000 -1 false\n"
              "1 2\n"
              "schedule_current_action town/bakery 36000 true\n"
              "schedule_execute_any Bob town/inn 36000 0 1002 -5\n"
              "Ada 50400 0 0 -2\n"
              "undefined\n"
              "schedule_end 1 -3\n");
}

// Before any t2_begin_game, read-only queries answer undefined, false or the schedule name. Calls
// that move a schedule stop with the "no schedule" error.
TEST_F(ScheduleScripts, BeforeTheFirstNewGame) {
    EXPECT_EQ(run(R"(print(t2_schedule_name("Ada"), t2_schedule_current_action_has_arrived("Bob"),
                           t2_request_schedule("ada"), t2_schedule_execute_any(90000, 0));)"),
              "undefined false day undefined\n");
    struct Case {
        const char* call;
        const char* output;
    };
    const Case cases[] = {
        {"t2_schedule_start(\"Ada\", \"day\", 0, false);",
         "error: runtime error: npc `Ada` has no schedule, call t2_begin_game first\n"},
        {"t2_schedule_will_execute(\"Bob\", 0);",
         "error: runtime error: npc `Bob` has no schedule, call t2_begin_game first\n"},
        {"t2_schedule_end(\"Bob\", 0);", "error: runtime error: npc `Bob` has no schedule, call t2_begin_game first\n"},
        {"t2_request_schedule(\"Zed\");", "error: runtime error: bad npc_id given\n"},
        {"t2_schedule_name(\"Zed\");", "error: runtime error: bad npc_id given\n"},
        {"t2_schedule_current_action_has_arrived(\"\");", "error: runtime error: bad npc_id given\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.call), c.output) << c.call;
    // An existing NPC with a schedule name the content lacks gets the lookup error, both for
    // reload and for start.
    EXPECT_EQ(run(R"(t2_begin_game("Wren"); t2_schedule_reload("Ada", "night", 0, false);)"),
              "error: runtime error: no entry found for key\n");
    EXPECT_EQ(run(R"(t2_begin_game("Wren"); t2_schedule_start("Bob", "rain", 0, false);)"),
              "error: runtime error: no entry found for key\n");
}

TEST_F(ScheduleScripts, ZonesOfPointTexts) {
    // town/square maps to a differently named zone, and town/well maps to itself. A point the
    // content lacks and the empty text both give undefined.
    EXPECT_EQ(run(R"(print(t2_tp_to_zone("town/square"), t2_tp_to_zone("town/well"), t2_tp_to_zone("town/nowhere"),
                           t2_tp_to_zone(""));)"),
              "town/centre town/well undefined undefined\n");
}

TEST_F(ScheduleScripts, UpdateHandsOverTheDueActionsInOrder) {
    // Two entries due at 1600 and 1800 both come out of the 5000 update, in due order. The 99999
    // update then finds nothing, so each due action is handed over exactly once.
    EXPECT_EQ(run(R"(t2_begin_game("Wren");
        t2_schedule_start("Ada", "day", 1000, false);       // gold 1001 due at 1600
        t2_schedule_start("Bob", "day", 1000, false);       // nothing delayed
        t2_schedule_arrived_at_destination("Ada", 1200);    // another gold 1001, due at 1800
        print(array_length(t2_update(1599, "farm")));
        var due = t2_update(5000, "farm");
        print(array_length(due), due[0].content, due[1].content, array_length(t2_update(99999, "farm")));)"),
              "0\n2 1001 1001 0\n");
}

// Every action variant and all three write operators.
std::vector<std::pair<uint64_t, ::t2::Expiration>> every_kind_of_entry() {
    using ::t2::Action;
    using K = ::t2::ActionKind;
    // One action of every kind listed, with awkward texts (quotes, a newline) and absent
    // optionals, to exercise the saved-text encoding.
    std::vector<Action> actions = {
        Action::make<K::Item>(::t2::ItemsData{"apple", 3}),
        Action::make<K::Gold>(int64_t(-50)),
        Action::make<K::HeartPoints>(::t2::HeartPointData{"Ada", 0.1f}),
        Action::make<K::Animation>(::t2::AnimationData{"Bob", "wave"}),
        Action::make<K::Outfit>(::t2::OutfitData{"Bob", "coat"}),
        Action::make<K::Bark>(::t2::BarkRequestData{std::nullopt, "hello \"you\"", ::t2::BubbleKind::Thought}),
        Action::make<K::UnlockRecipe>("pie"),
        Action::make<K::Cutscene>("intro"),
        Action::make<K::Activity>(::t2::ActivityData{"Ada", "fishing"}),
        Action::make<K::Routine>(::t2::RoutineData{std::nullopt, std::string("nap")}),
        Action::make<K::CanTalk>(std::optional<std::string>("Ada")),
        Action::make<K::SpokeTo>(std::nullopt),
        Action::make<K::Speaker>("Ada"),
        Action::make<K::Portrait>("ada_happy"),
        Action::make<K::Effect>("shake"),
        Action::make<K::NoSpeaker>(),
        Action::make<K::RenameSpeaker>("Stranger\n"),
        Action::make<K::Prop>(::t2::Point{"town", "well"}),
        Action::make<K::DestroyProp>(::t2::Point{"farm", "barn"}),
        Action::make<K::Blackout>(int64_t(3)),
    };
    std::vector<std::pair<uint64_t, ::t2::Expiration>> entries;
    // `due += 37` runs before each emplace, so the actions are due at 137, 174, 211 and so on.
    uint64_t due = 100;
    for (Action& action : actions) entries.emplace_back(due += 37, ::t2::Expiration(std::move(action)));
    // The write-backs share a due of 5 and use extreme dues (i64 max, u64 max, 0). The list is
    // therefore not sorted by due.
    entries.emplace_back(5, ::t2::ExpirationWriteBack{"mood", ::t2::WorldFact::f32(1.5f), ::t2::WriteOperator::Add});
    entries.emplace_back(5, ::t2::ExpirationWriteBack{"debt", ::t2::WorldFact::f32(2), ::t2::WriteOperator::Subtract});
    entries.emplace_back(9223372036854775807ull,
                         ::t2::ExpirationWriteBack{"name", ::t2::WorldFact::string("x"), ::t2::WriteOperator::Set});
    entries.emplace_back(18446744073709551615ull,
                         ::t2::ExpirationWriteBack{"gone", ::t2::WorldFact::undefined(), ::t2::WriteOperator::Set});
    entries.emplace_back(0, ::t2::ExpirationWriteBack{"count", ::t2::WorldFact::i64(-7), ::t2::WriteOperator::Set});
    return entries;
}

TEST_F(ScheduleScripts, SavedEffectsReadBackExactly) {
    // With nothing pending, the saved text is an empty JSON array.
    EXPECT_EQ(run(R"(print(t2_schedule_serialize_expirator());)"), "[]\n");
    const auto entries = every_kind_of_entry();
    for (const auto& [due, expiration] : entries) ::t2::expirator_insert(runtime().expirator, due, expiration);
    // t2_begin_game empties the pending effects, which the first print shows. Deserializing the
    // saved text restores them so exactly that serializing again gives the same text.
    EXPECT_EQ(run(R"(var saved = t2_schedule_serialize_expirator();
                     t2_begin_game("Wren");
                     print(t2_schedule_serialize_expirator());
                     t2_schedule_deserialize_expirator(saved);
                     print(t2_schedule_serialize_expirator() == saved);)"),
              "[]\ntrue\n");
    // read[i] is paired with entries[i], so the test requires the entries to come back in
    // insertion order, not sorted by due, with each due and expiration unchanged.
    const auto read = ::t2::expirator_entries(runtime().expirator);
    ASSERT_EQ(read.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read[i].due, entries[i].first) << i;
        EXPECT_TRUE(::t2::same_expiration(read[i].expiration, entries[i].second)) << i;
    }
}

TEST_F(ScheduleScripts, SavedTextsThatCannotBeReadAreLoggedAndDropped) {
    anvil::test_support::LogCapture log(::t2::builtins_log());
    struct Case {
        const char* text;
        const char* after;  // the text written back
        bool logged;
    };
    // An object keyed by due texts is accepted, and the non-numeric "x" key is dropped without a
    // log. The array form of a write-back is read and written back in object form. Malformed JSON,
    // trailing text, an unknown operator and the empty text all log one line and leave the
    // default.
    const Case cases[] = {
        {"[]", "[]", false},
        {"{}", "[]", false},
        {R"({"100":{"Action":{"type":"gold","content":4}},"x":{"Action":{"type":"gold","content":5}}})",
         R"([[100,{"Action":{"type":"gold","content":4}}]])", false},
        {R"([[1,{"WriteBack":["a",{"type":"i64","content":1},"Set"]}]])",
         R"([[1,{"WriteBack":{"lhs":"a","rhs":{"type":"i64","content":1},"operator":"Set"}}]])", false},
        {"nonsense", "[]", true},
        {"[[1,{\"Action\":{\"type\":\"gold\",\"content\":4}}]] x", "[]", true},
        {"[[1,{\"WriteBack\":{\"lhs\":\"a\",\"rhs\":{\"type\":\"i64\",\"content\":1},\"operator\":\"Times\"}}]]", "[]",
         true},
        {"", "[]", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        ::t2::expirator_insert(runtime().expirator, 7,
                               ::t2::Expiration(::t2::Action::make<::t2::ActionKind::Gold>(int64_t(1))));
        // A fresh global name per case holds the raw text as a script string, so no script quoting
        // is needed.
        const std::string global = "text" + std::to_string(n++);
        w.set_global(global, vm::Value::string(vm::intern_string(w.cx(), c.text)));
        log.clear();
        EXPECT_EQ(run("t2_schedule_deserialize_expirator(" + global + "); print(t2_schedule_serialize_expirator());"),
                  std::string(c.after) + "\n")
            << c.text;
        EXPECT_EQ(log.text(), c.logged ? "error failed to deserialize expirator! failed to deserialize data. using "
                                         "default...\n"
                                       : "")
            << c.text;
    }
}

// The pending effects of games in progress, as saves hold them; they also seed the reader's fuzz
// target.
TEST_F(ScheduleScripts, SavedTextsOfGamesInProgress) {
    // Reads the saved text by printing it and cutting print's trailing newline.
    auto saved = [&] {
        const std::string text = run("print(t2_schedule_serialize_expirator());");
        return text.substr(0, text.size() - 1);
    };
    // Schedules running: delayed arrival actions wait.
    run(R"(t2_begin_game("Wren");
        t2_schedule_start("Ada", "day", 21600, false);
        t2_schedule_execute("Ada", 36000);
        t2_schedule_arrived_at_destination("Ada", 36500);
        t2_schedule_arrived_at_destination("Ada", 37000);
        t2_schedule_execute_any(30000, 0);
        t2_update(22000, "farm");)");
    const std::string running = saved();

    // Timed writes wait for their undo.
    run(R"(t2_begin_game("Wren"); t2_update(40000, "bakery");)");
    ::t2::Write mood = ::t2::test_support::add_write("mood_<location>", 2.5f);
    mood.expires = 3600;
    ::t2::Write title = ::t2::test_support::set_write("title", ::t2::WorldFact::string("Dr. \"W\"\n"));
    title.expires = 86400;
    ::t2::Write coins = ::t2::test_support::set_write("coins", ::t2::WorldFact::i64(9));
    coins.expires = 60;
    ::t2::T2Runtime& rt = runtime();
    ::t2::apply_writes(rt.database, 40000, rt.expirator, rt.program.init_facts, std::vector{mood, title, coins});
    const std::string writes = saved();

    // Both texts are compared with golden files in the fuzz corpus directory for the expirator
    // reader.
    const std::string dir = anvil::test_support::source_dir() + "/fuzz/corpus/fuzz_t2_expirator/";
    anvil::test_support::expect_golden(dir + "game_running_schedules.json", running);
    anvil::test_support::expect_golden(dir + "game_pending_write_backs.json", writes);
}

}  // namespace
}  // namespace velmora::runner::api::t2
