// The `t2` conversation and world-fact builtins over the playback fixture's dialogue runtime
// (t2/testing/playback_fixture.hpp), lent to scripts in the World.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "t2/records/records.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/playback_fixture.hpp"
#include "velmora/runner/api/t2.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::t2 {
namespace {

using world::testing::WorldScripts;

// Runs scripts through a WorldScripts host that has the t2 builtins registered and a playback
// dialogue runtime placed in the world's game data. Each test checks what the script printed, what
// was logged, and the runtime's facts, active conversation and expiration queue. Every test gets a
// fresh fixture, so SetUp registers the builtins and installs a new runtime each time. Failed
// builtin calls come back as "error: runtime error: …" lines in the run output. snapshot() gives
// the misuse test one string to compare before and after each failing call.
class T2Scripts : public ::testing::Test {
protected:
    void SetUp() override {
        // A result without a value means the builtins could not be registered, and the ASSERT
        // stops the test before any script runs against a half-set-up host.
        ASSERT_TRUE(w.host.add_builtins(t2_builtins()).has_value());
        // The runtime is shared through game data, so rt() reads and changes the same object the
        // builtins use; each test starts from the playback fixture's data.
        w.world.game_data->t2_runtime = std::make_shared<::t2::T2Runtime>(::t2::test_support::playback_runtime());
    }
    ::t2::T2Runtime& rt() { return *w.world.game_data->t2_runtime; }
    // Returns the text the script printed, with any runtime error as a trailing "error: …" line
    // instead of a thrown failure.
    std::string run(std::string_view source) { return w.run(source); }
    // The facts and the conversation state, to see that a failed call changed neither.
    std::string snapshot() {
        // The database JSON comes first, then the conversation name, the key of its current line
        // and its awaiting/finished flags. Any change to facts, conversation position or state
        // therefore changes the string.
        std::string out = anvil::stdlib::to_json_text(::t2::database_json(rt().database));
        if (const auto& s = rt().active_conversation) {
            out += " " + std::string(s->name);
            if (const auto* at = s->if_at_line()) out += " at " + at->line->first;
            if (s->if_awaiting()) out += " awaiting";
            if (s->finished()) out += " finished";
        }
        // Only the count of queued expirations is compared, not their due times or contents.
        return out + " expirations " + std::to_string(rt().expirator.size());
    }

    // Owns the host, the world and the script context that run() and cx() go through.
    WorldScripts w;
};

TEST_F(T2Scripts, AScriptPlaysAConversationThroughEveryState) {
    // The capture must exist before the script runs so that lines logged during playback are
    // collected.
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::t2"));
    const std::string dir = anvil::test_support::source_dir() + "/velmora/runner/api/tests/scripts/";
    const std::string out = run(anvil::test_support::read_file(dir + "t2_conversation.gml"));
    anvil::test_support::expect_golden(dir + "t2_conversation.out", out);
    // Starting a conversation while one is active is logged as an error, not raised as a script
    // error, so the script still runs on to the golden output.
    EXPECT_EQ(log.text(),
              "error Conversation `talk/chat` was already going on! We probably dropped some data on the ground...\n");
}

TEST_F(T2Scripts, MisuseIsAScriptErrorAndChangesNothing) {
    // Starting talk/chat for alice and executing three times leaves it waiting on a choice between
    // two prompts. Cases below depend on that: execute fails with NeedPromptSelection and prompt
    // index 2 is out of range for length 2.
    ASSERT_EQ(run(R"(t2_conversation_start("alice", "talk/chat"); t2_conversation_execute(0);
                     t2_conversation_execute(0); t2_conversation_execute(0);)"),
              "");
    // Taken once, after the setup, so every case is compared against the same state.
    const std::string before = snapshot();
    struct Case {
        const char* call;
        const char* error;
    };
    // The cases cover failed conversions (wrong type, missing argument, out of range), unknown
    // names and calls that are invalid in the current state. For example, request kinds 4 and -1
    // lie outside the 0..3 range that kind 3 (basement) shows is accepted.
    const Case cases[] = {
        {R"(t2_request_conversation("mira", 4);)", "type error, expected unexpected conversation request kind, found some other integer"},
        {R"(t2_request_conversation("mira", -1);)", "type error, expected unexpected conversation request kind, found some other integer"},
        {R"(t2_request_conversation("mira");)", "type error, expected i64, found undefined"},
        {R"(t2_request_conversation("mira", "0");)", "type error, expected i64, found string"},
        {R"(t2_request_conversation(3, 0);)", "type error, expected string, found integer"},
        {R"(t2_request_conversation("zed", 0);)", "bad npc_id given"},
        {R"(t2_request_conversation("mira", 3);)", "no basement line available"},
        {R"(t2_list_conversations("zed", true);)", "unexpected npc_id given"},
        {R"(t2_conversation_execute(-1);)", "type error, expected u64, found integer out of range"},
        {R"(t2_conversation_execute();)", "type error, expected u64, found undefined"},
        {R"(t2_conversation_execute(0);)", "NeedPromptSelection"},
        {R"(t2_conversation_end(-3);)", "type error, expected u64, found integer out of range"},
        {R"(t2_conversation_select_prompt(2);)", "index 2 given, but length is 2"},
        {R"(t2_conversation_select_prompt(-1);)", "type error, expected usize, found integer out of range"},
        {R"(t2_conversation_select_prompt("0");)", "type error, expected usize, found string"},
        {R"(t2_conversation_start("alice", "talk/nope");)", "couldn't find a conversation named `talk/nope`"},
        {R"(t2_conversation_start("zed", "talk/chat");)", "bad npc_id given"},
        {R"(t2_conversation_start("alice");)", "type error, expected string, found undefined"},
        {R"(t2_write_world_fact("mood", {}, 5);)", "type error, expected a string, int, bool, float, or undefined, found object"},
        {R"(t2_write_world_fact("mood", 3, -5);)", "type error, expected u64, found integer out of range"},
        {R"(t2_write_world_fact("mood", 3, "soon");)", "type error, expected u64, found string"},
        {R"(t2_write_world_fact(undefined, 3);)", "type error, expected string, found undefined"},
        {R"(t2_read_world_fact(1);)", "type error, expected string, found integer"},
        {R"(t2_why("alice");)", "type error, expected string, found undefined"},
        {R"(t2_fuzzy_search("alice", "x", 5);)", "type error, expected unexpected conversation request kind, found some other integer"},
        {R"(t2_fuzzy_search("nobody", "x", 0);)", "couldn't find conversation with fuzzy search"},
        {R"(t2_fuzzy_search("bob", "x", 3);)", "couldn't find conversation with fuzzy search"},
        {R"(t2_fallback_portrait("angry");)", "portrait does not exist"},
        {R"(t2_conversation_requirement_count("talk/nope");)", "unknown conversation name given"},
    };
    for (const Case& c : cases) {
        // Each bad call must produce exactly one error line and nothing printed before it.
        EXPECT_EQ(run(c.call), "error: runtime error: " + std::string(c.error) + "\n") << c.call;
        // The state must be unchanged, so every check has to fail before the builtin writes
        // anything.
        EXPECT_EQ(snapshot(), before) << c.call;
    }
}

TEST_F(T2Scripts, RequestKindsConvertLikeIntegers) {
    // Kinds go through the integer conversion. 1.9 and true both become 1 (talk/thanks), and 2.5
    // becomes 2; 1.9 giving 1 shows truncation, not rounding.
    EXPECT_EQ(run(R"(print(t2_request_conversation("bob", 1.9), t2_request_conversation("bob", true),
                           t2_request_conversation("bob", 2.5), t2_request_conversation("bob", false));)"),
              "talk/thanks talk/thanks talk/bob_visit talk/basement\n");
    // A gameplay request filters the one global list for the NPC asked about.
    EXPECT_EQ(run(R"(print(t2_request_conversation("mira", 2));)"), "error: runtime error: no basement line available\n");
}

TEST_F(T2Scripts, SeededRequestsReplay) {
    // string_char_at is 1-based, and character 11 of "talk/mira_?" is its last letter. Forty draws
    // therefore give forty letters.
    const char* draw = R"(random_set_seed(99);
        var s = "";
        for (var i = 0; i < 40; i++) s += string_char_at(t2_request_conversation("mira", 0), 11);
        print(s);)";
    const std::string first = run(draw);
    // Forty letters plus the newline from print.
    EXPECT_EQ(first.size(), 41u);
    // Seeing a, b and c shows the request picks among all three mira conversations, not always the
    // same one.
    EXPECT_NE(first.find('a'), std::string::npos);
    EXPECT_NE(first.find('b'), std::string::npos);
    EXPECT_NE(first.find('c'), std::string::npos);
    // The same seed must give the same forty picks on a second run.
    EXPECT_EQ(run(draw), first);
}

TEST_F(T2Scripts, WorldFactsAndTheirExpiry) {
    const std::string out = run(R"(t2_write_world_fact("flag", true);
                     t2_write_world_fact("count", 7, 0);
                     t2_write_world_fact("name", "Wren", undefined);
                     t2_write_world_fact("gone", undefined, 300);
                     t2_write_world_fact("ratio", 0.1, 1000);
                     t2_write_world_fact("a_first", 2);
                     var f = t2_read_world_fact("flag");
                     print(f, is_real(f), t2_read_world_fact("count"), is_int64(t2_read_world_fact("count")),
                           t2_read_world_fact("name"), t2_read_world_fact("gone"), t2_read_world_fact("missing"),
                           t2_read_world_fact("ratio"));
                     var names = t2_world_fact_names(1, 2);
                     print(names[0], array_length(names));
                     var world = t2_read_world();
                     print(world.type, json_stringify(world.content.count), json_stringify(world.content.flag),
                           json_stringify(world.content.gone));)");
    // The bool fact reads back as the real 1, and the JSON shows it stored as float 1.0. The
    // integer 7 stays i64. The float 0.1 prints as 0.10000000149011612, its single-precision
    // value. A fact written as undefined and a fact never written both read as undefined. The name
    // list's length equals the whole database's size, with a_first first.
    EXPECT_EQ(out, "1 true 7 true Wren undefined undefined 0.10000000149011612\n"
                   "a_first " + std::to_string(rt().database.size()) + "\n"
                   "world {\"content\":7,\"type\":\"i64\"} {\"content\":1.0,\"type\":\"float\"} {\"type\":\"undefined\"}\n");
    // Only "ratio" expires: a time of 0 or an undefined value schedules nothing.
    EXPECT_EQ(rt().expirator.size(), 1u);
    // With one entry queued this runs once: due is the time given at write (1000), and the
    // expiration writes undefined back to "ratio".
    rt().expirator.for_each_entry([](uint64_t due, const ::t2::Expiration& e) {
        EXPECT_EQ(due, 1000u);
        const auto* back = std::get_if<::t2::ExpirationWriteBack>(&e);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->lhs, "ratio");
        EXPECT_TRUE(back->rhs.is_undefined());
    });
}

TEST_F(T2Scripts, Queries) {
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::t2"));
    // t2_names(true) lists full conversation names and then their short forms; with no argument it
    // lists schedules. The exact lookup takes only the short name, so "talk/bob_visit" and "chat"
    // give undefined. A "happy" portrait falls back to neutral with the blush effect. An unknown
    // conversation is not a group. Speaker checks take the conversation first, so swapped
    // arguments give false.
    EXPECT_EQ(run(R"(print(json_stringify(t2_names(true)));
                     print(json_stringify(t2_names()));
                     print(t2_exact_gameplay_conversation("bob_visit"), t2_exact_gameplay_conversation("talk/bob_visit"),
                           t2_exact_gameplay_conversation("chat"));
                     print(t2_fuzzy_search("whoever", "festivl"), t2_fuzzy_search("alice", "chat", 0),
                           t2_fuzzy_search("", "visit", 2), t2_fuzzy_search("bob", "", 1));
                     var happy = t2_fallback_portrait("happy");
                     var neutral = t2_fallback_portrait("neutral");
                     print(happy.type, happy.content.portrait_name, happy.content.effect, neutral.content.effect);
                     print(t2_conversation_is_group("talk/chat"), t2_conversation_is_group("talk/nope"),
                           t2_conversation_requirement_count("talk/chat"), t2_conversation_requirement_count("talk/basement"));
                     print(t2_npc_is_speaker_in_conversation("talk/chat", "alice"),
                           t2_npc_is_speaker_in_conversation("alice", "talk/chat"));
                     t2_list_conversations("alice", 0.5);
                     t2_list_conversations("Alice", "yes");)"),
              R"(["talk/basement","talk/bob_visit","talk/chat","talk/mira_a","talk/mira_b","talk/mira_c","talk/thanks",)"
              R"("basement","bob_visit","chat","mira_a","mira_b","mira_c","thanks"])" "\n"
              R"(["schedules/days","schedules/festival","days","festival"])" "\n"
              "talk/bob_visit undefined undefined\n"
              "schedules/festival talk/chat talk/bob_visit talk/thanks\n"
              "portrait_fallback neutral blush undefined\n"
              "false false 1 0\n"
              "true false\n");
    // The two t2_list_conversations calls print nothing and log three info lines between them;
    // "Alice" is accepted where "zed" was an error.
    EXPECT_EQ(log.text(), "info `talk/chat`: 1\ninfo `talk/basement`: BASEMENT 0\ninfo `talk/chat`: 1\n");
}

TEST_F(T2Scripts, WhyLooksForASchedulesUnlessAskedForAConversation) {
    // Inserted straight into the database so that talk/chat's `npc` requirement passes in the
    // second t2_why call.
    rt().database.insert(std::string_view("npc"), ::t2::WorldFact::string("someone"));
    // With two arguments the festival schedule is judged and fails on `mood` (0 is not > 3). With
    // a third argument of 1, talk/chat is judged and passes.
    EXPECT_EQ(run(R"(print(t2_why("alice", "schedules/festival"));
                     print(t2_why("alice", "talk/chat", 1));)"),
              "\tVerdict: FAILED\n---\nAcquisition: ok\n---\nRequirements: FAILED\n\ttesting `mood`...FAILED\n"
              "   `0` vs `3` (comparator >)\n--------\n\n"
              "\tVerdict: ok\n---\nAcquisition: ok\n---\nRequirements: ok\n\ttesting `npc`...ok\n--------\n\n");
    // After the script the inserted "npc" fact is no longer in the database.
    EXPECT_EQ(rt().database.get("npc"), nullptr);
}

using T2ScriptsDeathTest = T2Scripts;

TEST_F(T2ScriptsDeathTest, ARequestWhileTheGeneratorIsHeldStops) {
    // Holding the stdlib generator's lock makes the request's own attempt to lock it fail. That
    // ends the process, so this is a death test; the DeathTest suite name makes gtest run it
    // before other tests.
    auto lock = anvil::stdlib::RngLock::take(anvil::stdlib::stdlib_rng(w.cx()));
    ASSERT_TRUE(lock.has_value());
    EXPECT_DEATH((void)run(R"(t2_request_conversation("mira", 0);)"), "double-locked the rng: RngLockError");
}

}  // namespace
}  // namespace velmora::runner::api::t2
