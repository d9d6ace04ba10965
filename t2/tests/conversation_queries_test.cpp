// Name listings, short-name and fuzzy lookups, candidate listings and the availability report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "anvil/util/testing/golden.hpp"
#include "t2/runtime/conversation_queries.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/playback_fixture.hpp"

using namespace t2;
using namespace t2::test_support;

namespace {

Conversation of_kind(ConversationKind kind) {
    Conversation c;
    c.kind = kind;
    return c;
}

// A program of conversations (all normal unless listed in `gameplay`) and schedules for nobody's
// NPC table: only the by-name maps and the gameplay list are filled.
LoadedProgram loaded_of(std::vector<std::string> conversations, std::vector<std::string> gameplay = {},
                        std::vector<std::string> schedules = {}) {
    NameMap<Conversation> table;
    for (const std::string& name : conversations) table.emplace(name, of_kind(ConversationKind::Normal));
    for (const std::string& name : gameplay) table.emplace(name, of_kind(ConversationKind::GameplayTriggered));
    NameMap<NameMap<NpcSchedule>> by_npc;
    for (const std::string& name : schedules) by_npc["someone"].emplace(name, NpcSchedule{});
    static const Program empty;
    return load_program(std::move(table), std::move(by_npc), empty);
}

std::string joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (std::string_view n : names) out += (out.empty() ? "" : " ") + std::string(n);
    return out;
}

TEST(ConversationQueries, NamesAreFollowedByTheirShortNames) {
    struct Case {
        std::vector<std::string> names;
        const char* listed;
    };
    const Case cases[] = {
        {{"a/b", "c", "d/b"}, "a/b c d/b b"},
        {{"a/b", "c/d", "e/b"}, "a/b c/d e/b b d b"},
        {{"x/y/z", "z"}, "x/y/z z"},  // the short name repeats the last full name
        {{}, ""},
    };
    for (const Case& c : cases) {
        const LoadedProgram conversations = loaded_of(c.names);
        EXPECT_EQ(joined(resource_names(conversations, true)), c.listed);
        EXPECT_EQ(joined(resource_names(conversations, false)), "");
        const LoadedProgram schedules = loaded_of({}, {}, c.names);
        EXPECT_EQ(joined(resource_names(schedules, false)), c.listed);
    }
}

TEST(ConversationQueries, GameplayConversationsByShortName) {
    const LoadedProgram one = loaded_of({"side/intro", "intro"}, {"chapter/intro", "chapter/outro"});
    struct Case {
        const char* wanted;
        const char* found;
    };
    const Case cases[] = {
        {"intro", "chapter/intro"},
        {"outro", "chapter/outro"},
        {"chapter/intro", "(none)"},  // only the part after the last slash is compared
        {"", "(none)"},
    };
    for (const Case& c : cases) {
        auto r = exact_gameplay_conversation(one, c.wanted);
        ASSERT_TRUE(r.has_value()) << c.wanted;
        EXPECT_EQ(*r ? std::string(**r) : "(none)", c.found) << c.wanted;
    }
    const LoadedProgram two = loaded_of({}, {"chapter/intro", "epilogue/intro", "intro"});
    EXPECT_FALSE(exact_gameplay_conversation(two, "intro").has_value());
    EXPECT_TRUE(exact_gameplay_conversation(two, "epilogue").has_value());
}

TEST(ConversationQueries, FuzzySearch) {
    const LoadedProgram gameplay = loaded_of({}, {"a/market", "b/harbor", "c/market", "market/x", "park"});
    const LoadedProgram schedules = loaded_of({}, {}, {"weekday/work", "weekend/rest", "weekend/walk"});
    const T2Runtime fixture = playback_runtime();
    struct Case {
        const LoadedProgram* loaded;
        const char* npc;
        const char* query;
        std::optional<ConversationKind> kind;
        const char* found;
    };
    constexpr auto kGameplay = ConversationKind::GameplayTriggered;
    const Case cases[] = {
        // The first name ending in the query, even when a later one equals it.
        {&gameplay, "", "market", kGameplay, "a/market"},
        {&gameplay, "", "", kGameplay, "a/market"},
        {&gameplay, "", "harbor", kGameplay, "b/harbor"},
        // Closest by edit distance: "parks" is one insertion from "park" (score 0.8).
        {&gameplay, "", "parks", kGameplay, "park"},
        // a/market and c/market tie (distance 2 from "b/marke", over 8 bytes): the later wins.
        {&gameplay, "", "a/marke", kGameplay, "a/market"},
        {&gameplay, "", "z/marke", kGameplay, "c/market"},
        // Nothing alike: every score is 0, so the last name is kept.
        {&gameplay, "", "qqqqqqqqqqqqqqqqqq", kGameplay, "park"},
        // No kind: schedule names, whatever the NPC.
        {&schedules, "alice", "rest", std::nullopt, "weekend/rest"},
        {&schedules, "nobody", "weekend/wal", std::nullopt, "weekend/walk"},
        // Per NPC, by the name as given (not resolved): "Alice" is no key of the lists.
        {&fixture.loaded, "alice", "cha", ConversationKind::Normal, "talk/chat"},
        {&fixture.loaded, "alice", "basement", ConversationKind::Normal, "talk/basement"},
        {&fixture.loaded, "Alice", "chat", ConversationKind::Normal, "(none)"},
        {&fixture.loaded, "bob", "thanks", ConversationKind::Gift, "talk/thanks"},
        {&fixture.loaded, "bob", "x", ConversationKind::DateAcceptance, "(none)"},
        {&gameplay, "", "market", std::nullopt, "(none)"},
    };
    for (const Case& c : cases) {
        auto r = fuzzy_search(*c.loaded, c.npc, c.query, c.kind);
        EXPECT_EQ(r ? std::string(*r) : "(none)", c.found) << c.npc << " " << c.query;
    }
}

TEST(ConversationQueries, ListingShowsRankKeysAndHonoursPassingOnly) {
    T2Runtime rt = playback_runtime();
    rt.database.insert(std::string_view("npc"), WorldFact::string("bob"));
    auto all = list_conversations(rt, "Alice", false);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, (std::vector<std::string>{"`talk/chat`: 1", "`talk/basement`: BASEMENT 0"}));
    auto passing = list_conversations(rt, "alice", true);
    ASSERT_TRUE(passing.has_value());
    EXPECT_EQ(*passing, (std::vector<std::string>{"`talk/chat`: 1"}));
    EXPECT_EQ(rt.database.get("npc"), nullptr);  // removed, not restored
    auto mira = list_conversations(rt, "mira", true);
    EXPECT_EQ(mira->size(), 3u);
    EXPECT_FALSE(list_conversations(rt, "zed", false).has_value());
}

TEST(ConversationQueries, WhyReports) {
    T2Runtime rt = playback_runtime();
    // A conversation with one requirement of every other kind.
    Conversation& mira_a = rt.loaded.conversations.at("talk/mira_a");
    Requirement any{AnyRequirement{{mira_a.requirements.front()}, false}};
    mira_a.requirements.push_back(any);
    mira_a.requirements.push_back(Requirement{EmptyRequirement{}});
    WorldFactCheck unresolved;
    unresolved.name = Template{{TemplateQuery{"missing_fact"}}};
    mira_a.requirements.push_back(Requirement{unresolved});

    struct Case {
        const char* title;
        const char* npc;
        const char* name;
        bool is_conversation;
    };
    const Case cases[] = {
        {"no requirements", "bob", "talk/basement", true},
        {"a passing requirement", "alice", "talk/chat", true},
        {"a mismatch", "bob", "talk/chat", true},
        {"every kind of requirement", "bob", "talk/mira_a", true},
        {"a schedule mismatch", "alice", "schedules/festival", false},
        {"a schedule without the npc", "bob", "schedules/festival", false},
        {"a schedule asked for as a conversation", "alice", "schedules/days", true},
        {"a conversation asked for as a schedule", "alice", "talk/chat", false},
        {"nothing of that name", "alice", "talk/none", true},
    };
    std::string out;
    for (const Case& c : cases) {
        rt.database.insert(std::string_view("npc"), WorldFact::string("someone"));
        const std::string report = why_report(rt, c.npc, c.name, c.is_conversation);
        out += "== " + std::string(c.title) + "\n" + report;
        // "npc" is set for the checks and removed after them; not touched when nothing was found.
        const bool found = report.find("Acquisition: ok") != std::string::npos;
        EXPECT_EQ(rt.database.get("npc") == nullptr, found) << c.title;
    }
    anvil::test_support::expect_golden(anvil::test_support::source_dir() + "/t2/tests/golden/why_reports.txt", out);
}

}  // namespace
