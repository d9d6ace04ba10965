// Conversation requests and playback on the runtime compiled from the playback fixture.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "anvil/stdlib/random.hpp"
#include "t2/facts/database.hpp"
#include "t2/runtime/conversation.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/playback_fixture.hpp"
#include "t2/testing/snippets.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

using Code = PlaybackError::Code;

// Sums up the active conversation in one string: `none`, or its name followed by the line it is
// at, the number of prompts awaited, or `finished`. Tests compare these strings before and after
// each call.
std::string state_of(const T2Runtime& rt) {
    if (!rt.active_conversation) return "none";
    const ConversationState& s = *rt.active_conversation;
    if (const auto* at = s.if_at_line()) return std::string(s.name) + " at " + at->line->first;
    if (const auto* awaiting = s.if_awaiting())
        return std::string(s.name) + " awaiting " + std::to_string(awaiting->prompts->size());
    return std::string(s.name) + " finished";
}

// Shows a world fact as world_fact_display does, or `absent` when the database has no fact of that
// name.
std::string fact(const T2Runtime& rt, std::string_view name) {
    const WorldFact* f = rt.database.get(name);
    return f ? world_fact_display(*f) : "absent";
}

// Joins the dumped actions with commas so two action lists can be compared as text.
std::string actions(std::span<const Action> list) {
    std::string out;
    for (const Action& a : list) out += (out.empty() ? "" : ", ") + dump_action(a);
    return out;
}

// Gives the line id and its local text in quotes, or the playback error's message.
std::string played(const anvil::Result<PlayedLine, PlaybackError>& line) {
    if (!line) return "error: " + line.error().message();
    return std::string(line->line_id) + " \"" + line->line->local + "\"";
}

std::string error_of(const PlaybackError& e) { return e.message(); }

// Reseeds a generator with a fixed value, so two generators made from the same seed yield the same
// draws.
anvil::stdlib::Rng seeded(uint64_t seed) {
    anvil::stdlib::Rng rng;
    anvil::stdlib::rng_reseed(rng, seed);
    return rng;
}

// With the clock fact at 5000, starting under the accepted name Alice stores the key alice in npc
// and stamps alice_was_last_spoken_to with that time. Each execute plays the current line and
// moves to the chosen next one. A line with prompts leaves the conversation awaiting a choice
// instead.
TEST(Playback, TheFixtureConversationPlaysThroughLinesPromptsAndItsEnd) {
    T2Runtime rt = playback_runtime();
    rt.database.insert(kDateTimeFact, WorldFact::i64(5000));
    ASSERT_TRUE(start_conversation(rt, "Alice", "talk/chat").has_value());
    EXPECT_EQ(state_of(rt), "talk/chat at init");
    EXPECT_EQ(fact(rt, "npc"), "alice");
    EXPECT_EQ(fact(rt, "alice_was_last_spoken_to"), "5000");

    // mood is 0 when init is played, so "plain" follows; plain writes mood = 1 only after its own
    // next line was chosen, so "ask" follows it and not "happy".
    EXPECT_EQ(played(execute_conversation(rt, 100)), "init \"Hello.\"");
    EXPECT_EQ(state_of(rt), "talk/chat at plain");
    const auto plain = execute_conversation(rt, 100);
    EXPECT_EQ(played(plain), "plain \"Nice day.\"");
    EXPECT_EQ(actions(plain->line->actions), actions(rt.loaded.conversation("talk/chat")->lines.at("plain").actions));
    EXPECT_EQ(fact(rt, "mood"), "1");
    EXPECT_EQ(state_of(rt), "talk/chat at ask");
    EXPECT_EQ(played(execute_conversation(rt, 100)), "ask \"Stay a while?\"");
    EXPECT_EQ(state_of(rt), "talk/chat awaiting 2");

    // "Yes" leads to stay (mood 7) or plain; now plain's first option, happy, passes.
    EXPECT_EQ(select_prompt(rt, 0).value(), false);
    EXPECT_EQ(state_of(rt), "talk/chat at plain");
    EXPECT_EQ(played(execute_conversation(rt, 100)), "plain \"Nice day.\"");
    EXPECT_EQ(played(execute_conversation(rt, 100)), "happy \"You look happy.\"");
    EXPECT_EQ(played(execute_conversation(rt, 100)), "ask \"Stay a while?\"");
    EXPECT_EQ(select_prompt(rt, 1).value(), true);  // "No" leads nowhere
    EXPECT_EQ(state_of(rt), "talk/chat finished");

    // Ending applies the conversation's own actions and returns them. alice_mood goes from 0 to 4,
    // and npc is overwritten with the string "undefined" rather than removed.
    EXPECT_EQ(fact(rt, "alice_mood"), "0");
    auto ended = end_conversation(rt, 200);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(actions(*ended), actions(rt.loaded.conversation("talk/chat")->actions));
    EXPECT_EQ(ended->size(), 2u);  // the derived spoke_to and gold 2
    EXPECT_EQ(state_of(rt), "none");
    EXPECT_EQ(fact(rt, "alice_mood"), "4");
    EXPECT_EQ(fact(rt, "npc"), "\"undefined\"");
    ASSERT_NE(rt.database.get("npc"), nullptr);
}

// Every cell of the state table: the state before, the operation, what it gives, the state after.
TEST(Playback, EveryOperationInEveryState) {
    // The four starting states: no conversation, at its first line, awaiting ask's two prompts,
    // and finished.
    enum class Op { Start, Execute, Select, End };
    enum class From { None, AtLine, Awaiting, Finished };
    struct Case {
        From from;
        Op op;
        const char* result;
        const char* after;
    };
    const Case cases[] = {
        {From::None, Op::Start, "ok", "talk/basement at init"},
        {From::None, Op::Execute, "there was no conversation going", "none"},
        {From::None, Op::Select, "there was no conversation going", "none"},
        {From::None, Op::End, "there was no conversation going", "none"},
        {From::AtLine, Op::Start, "dropped talk/chat", "talk/basement at init"},
        {From::AtLine, Op::Execute, "init", "talk/chat at plain"},
        {From::AtLine, Op::Select, "we didn't need a prompt selected", "talk/chat at init"},
        {From::AtLine, Op::End, "ended", "none"},
        {From::Awaiting, Op::Start, "dropped talk/chat", "talk/basement at init"},
        {From::Awaiting, Op::Execute, "NeedPromptSelection", "talk/chat awaiting 2"},
        {From::Awaiting, Op::Select, "finished", "talk/chat finished"},
        {From::Awaiting, Op::End, "ended", "none"},
        {From::Finished, Op::Start, "dropped talk/chat", "talk/basement at init"},
        {From::Finished, Op::Execute, "AlreadyFinished", "talk/chat finished"},
        {From::Finished, Op::Select, "we didn't need a prompt selected", "talk/chat finished"},
        {From::Finished, Op::End, "ended", "none"},
    };
    // Each case uses a fresh runtime. Awaiting is reached by playing init, plain and ask, and
    // Finished then picks the second prompt, which leads nowhere.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.from) << " " << int(c.op));
        T2Runtime rt = playback_runtime();
        if (c.from != From::None) {
            ASSERT_TRUE(start_conversation(rt, "alice", "talk/chat").has_value());
            if (c.from != From::AtLine)
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(execute_conversation(rt, 0).has_value());
            if (c.from == From::Finished) ASSERT_EQ(select_prompt(rt, 1).value(), true);
        }
        std::string result;
        switch (c.op) {
            case Op::Start: {
                auto r = start_conversation(rt, "bob", "talk/basement");
                // start_conversation yields the name of the conversation it replaced, if there was
                // one. The three outcomes therefore read as the error message, `dropped` with that
                // name, or `ok`.
                result = !r ? error_of(r.error()) : *r ? "dropped " + std::string(**r) : "ok";
                break;
            }
            case Op::Execute: {
                auto r = execute_conversation(rt, 0);
                result = r ? std::string(r->line_id) : error_of(r.error());
                break;
            }
            case Op::Select: {
                auto r = select_prompt(rt, 1);
                // select_prompt yields true when the chosen prompt ends the conversation and false
                // when it leads to another line.
                result = !r ? error_of(r.error()) : *r ? "finished" : "at a line";
                break;
            }
            case Op::End: {
                auto r = end_conversation(rt, 0);
                result = r ? "ended" : error_of(r.error());
                break;
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(state_of(rt), c.after);
    }
}

// Misuse is tried while two prompts are awaited. mood is first set to 9 so that any stray write
// would show.
TEST(Playback, MisuseChangesNeitherTheStateNorTheFacts) {
    T2Runtime rt = playback_runtime();
    ASSERT_TRUE(start_conversation(rt, "alice", "talk/chat").has_value());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(execute_conversation(rt, 0).has_value());
    rt.database.insert(std::string_view("mood"), WorldFact::f32(9));
    // The list of fact names catches a fact added or removed, which the two compared values would
    // not.
    const std::vector<std::string_view> before = fact_names(rt.database);
    const std::string mood = fact(rt, "mood"), npc = fact(rt, "npc");

    struct Case {
        const char* what;
        std::function<std::string()> call;
        const char* message;
    };
    const Case cases[] = {
        {"prompt index", [&] { return error_of(select_prompt(rt, 2).error()); }, "index 2 given, but length is 2"},
        {"huge prompt index", [&] { return error_of(select_prompt(rt, UINT64_MAX).error()); },
         "index 18446744073709551615 given, but length is 2"},
        {"start an unknown conversation", [&] { return error_of(start_conversation(rt, "alice", "talk/nope").error()); },
         "couldn't find a conversation named `talk/nope`"},
        {"start for an unknown npc", [&] { return error_of(start_conversation(rt, "zed", "talk/chat").error()); },
         "bad npc_id given"},
        {"execute while a prompt is awaited", [&] { return error_of(execute_conversation(rt, 0).error()); },
         "NeedPromptSelection"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.message) << c.what;
        EXPECT_EQ(state_of(rt), "talk/chat awaiting 2") << c.what;
        EXPECT_EQ(fact(rt, "mood"), mood) << c.what;
        EXPECT_EQ(fact(rt, "npc"), npc) << c.what;
        EXPECT_EQ(fact_names(rt.database), before) << c.what;
    }
}

// A start that could not record the time would otherwise drop the running conversation for
// nothing: the clock is checked first.
TEST(Playback, AStartThatCannotRecordTheTimeKeepsTheRunningConversation) {
    // Two clock faults are tried: no date_time fact, and one holding an f32 instead of an i64.
    // Each start must fail before alice's conversation is dropped, so no time is stamped for bob.
    struct Case {
        std::optional<WorldFact> date_time;
        const char* message;
    };
    const Case cases[] = {
        {std::nullopt, "no date_time found!"},
        {WorldFact::f32(3), "it's not an i64!"},
    };
    for (const Case& c : cases) {
        T2Runtime rt = playback_runtime();
        ASSERT_TRUE(start_conversation(rt, "alice", "talk/chat").has_value());
        if (c.date_time) rt.database.insert(kDateTimeFact, *c.date_time);
        else remove_fact(rt.database, kDateTimeFact);
        auto r = start_conversation(rt, "bob", "talk/basement");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(state_of(rt), "talk/chat at init");
        EXPECT_EQ(fact(rt, "npc"), "alice");
        EXPECT_EQ(fact(rt, "bob_was_last_spoken_to"), "absent");
    }
}

// request_conversation picks a conversation name for the npc and kind, drawing from the given
// generator. Accepted names such as Alice and Bobby resolve to their npc. An npc with no candidate
// of that kind gets `no basement line available`, and an unknown one gets `bad npc_id given`.
TEST(Playback, RequestsFilterForTheNpcAndRemoveTheNpcFact) {
    T2Runtime rt = playback_runtime();
    anvil::stdlib::Rng rng = seeded(7);
    struct Case {
        const char* npc;
        ConversationKind kind;
        const char* result;
    };
    const Case cases[] = {
        {"Alice", ConversationKind::Normal, "talk/chat"},
        {"bob", ConversationKind::Normal, "talk/basement"},
        {"Bobby", ConversationKind::Gift, "talk/thanks"},
        {"alice", ConversationKind::Gift, "no basement line available"},
        {"bob", ConversationKind::GameplayTriggered, "talk/bob_visit"},
        {"mira", ConversationKind::GameplayTriggered, "no basement line available"},
        {"bob", ConversationKind::DateAcceptance, "no basement line available"},
        {"zed", ConversationKind::Normal, "bad npc_id given"},
    };
    ASSERT_TRUE(start_conversation(rt, "alice", "talk/chat").has_value());
    for (const Case& c : cases) {
        auto r = request_conversation(rt, c.npc, c.kind, rng);
        EXPECT_EQ(r ? std::string(*r) : r.error().message(), c.result) << c.npc << " " << int(c.kind);
        // The first successful request removes the npc fact that the start set, and no later
        // request brings it back. The generator's guard is 0 again after each request.
        EXPECT_EQ(fact(rt, "npc"), "absent") << c.npc;
        EXPECT_EQ(rng.guard, 0);
        // Requests neither read nor change the conversation being played.
        EXPECT_EQ(state_of(rt), "talk/chat at init");
    }
    // A request that finds nothing fails like any misuse: the facts stay as they were.
    rt.database.insert(kNpcFact, WorldFact::string("alice"));
    EXPECT_FALSE(request_conversation(rt, "alice", ConversationKind::Gift, rng).has_value());
    EXPECT_EQ(fact(rt, "npc"), "alice");
    // A successful request removes the npc fact.
    EXPECT_EQ(request_conversation(rt, "alice", ConversationKind::Normal, rng).value(), "talk/chat");
    EXPECT_EQ(fact(rt, "npc"), "absent");
}

// mira has three Normal candidates. Out of 30000 requests each must get between 9000 and 11100,
// around the even share of 10000. Reseeding with 51 then replays the first 50 picks in the same
// order.
TEST(Playback, EqualCandidatesAreDrawnUniformlyAndReplayWithTheSeed) {
    T2Runtime rt = playback_runtime();
    anvil::stdlib::Rng rng = seeded(51);
    std::map<std::string, int> counts;
    std::vector<std::string_view> first;
    constexpr int kRequests = 30000;
    for (int i = 0; i < kRequests; ++i) {
        auto r = request_conversation(rt, "mira", ConversationKind::Normal, rng);
        ASSERT_TRUE(r.has_value());
        ++counts[std::string(*r)];
        if (i < 50) first.push_back(*r);
    }
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [name, count] : counts) {
        EXPECT_GE(count, kRequests * 30 / 100) << name;
        EXPECT_LE(count, kRequests * 37 / 100) << name;
    }
    anvil::stdlib::Rng again = seeded(51);
    for (std::string_view name : first) EXPECT_EQ(*request_conversation(rt, "mira", ConversationKind::Normal, again), name);
}

// request_conversation locks the generator itself, so finding it already locked is fatal rather
// than an error result.
TEST(PlaybackDeathTest, ARequestFindingTheGeneratorLockedStops) {
    T2Runtime rt = playback_runtime();
    anvil::stdlib::Rng rng = seeded(1);
    auto lock = anvil::stdlib::RngLock::take(rng);
    ASSERT_TRUE(lock.has_value());
    EXPECT_DEATH((void)request_conversation(rt, "mira", ConversationKind::Normal, rng),
                 "double-locked the rng: RngLockError");
}

// Content the compiler would refuse (no option without requirements), built by hand: nothing is
// played and nothing written when no next line passes.
TEST(Playback, NoPassingNextLinePlaysNothing) {
    // init keeps only its guarded option, which needs mood == 1, and takes plain's writes, which
    // set mood to 1. The failure with mood still at 0 shows that the writes are not applied when
    // no next line passes.
    T2Runtime rt = playback_runtime();
    Conversation& chat = rt.loaded.conversations.at("talk/chat");
    NextLine guarded = chat.lines.at("init").next_line_behavior.if_next_lines()->front();  // happy, mood == 1
    chat.lines.at("init").next_line_behavior.value = std::vector<NextLine>{guarded};
    chat.lines.at("init").writes = chat.lines.at("plain").writes;

    ASSERT_TRUE(start_conversation(rt, "alice", "talk/chat").has_value());
    auto r = execute_conversation(rt, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "the lines slice was empty, or nothing satisfied it, so we couldn't return a line!");
    EXPECT_EQ(state_of(rt), "talk/chat at init");
    EXPECT_EQ(fact(rt, "mood"), "0");

    // The same from a prompt: the selection stays awaited.
    rt.active_conversation->step = ConversationState::AtLine{&*chat.lines.find("ask")};
    chat.lines.at("ask").next_line_behavior.value =
        std::vector<Prompt>{Prompt{"Go", {NextLine{"stay", guarded.requirements}}}};
    ASSERT_TRUE(execute_conversation(rt, 0).has_value());
    auto s = select_prompt(rt, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().code, Code::NoPassingLine);
    EXPECT_EQ(state_of(rt), "talk/chat awaiting 1");

    std::string scratch;
    // An empty option list gives nullptr.
    EXPECT_EQ(choose_next_line({}, scratch, rt.database), nullptr);
}

// With mood at 0, happy fails and plain, the second option, is chosen. Once mood is 1 both pass
// and the first is taken; choose_next_line takes no generator, so the choice never varies.
TEST(Playback, TheFirstPassingNextLineWinsInOrder) {
    T2Runtime rt = playback_runtime();
    std::string scratch;
    const auto& options = *rt.loaded.conversation("talk/chat")->lines.at("init").next_line_behavior.if_next_lines();
    EXPECT_EQ(choose_next_line(options, scratch, rt.database)->line_id, "plain");
    rt.database.insert(std::string_view("mood"), WorldFact::f32(1));
    // Both pass now; the first is taken every time.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(choose_next_line(options, scratch, rt.database)->line_id, "happy");
}

}  // namespace
