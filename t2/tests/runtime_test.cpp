/*
 * Tests for building the runtime: basement checks, filing conversations and schedules into per-NPC
 * candidate lists, ranking those lists, filtering candidates against a database, and the NPC and
 * portrait lookups. Small helpers build the minimum Program, Conversation and NpcSchedule values
 * that each case needs. The Content fixture starts from content that builds, and each table row
 * changes one thing before calling build_t2_runtime. Other tests call load_program,
 * check_basements and filter_candidates directly so that each stage can be checked on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/program/lookups.hpp"
#include "t2/runtime/t2_runtime.hpp"

using namespace t2;

namespace {

// Each NPC gets an empty record and a name entry that maps to itself, so exact names resolve;
// tests add aliases such as "ada" to the names map afterwards.
Program program_of(std::vector<std::string> npcs) {
    Program program;
    for (const std::string& npc : npcs) {
        program.npcs.by_name[npc] = NpcRecord{};
        program.npcs.names[npc] = npc;
    }
    return program;
}

// Wraps a plain string as a template that always yields that string fact, with no placeholders to
// expand.
Template literal(std::string text) { return Template::literal(WorldFact::string(std::move(text))); }

// Checks the fact "npc" against a literal name; the NotEqual use in the filing test shows such a
// check is filed under every NPC.
Requirement npc_is(std::string npc, Comparator comparator = Comparator::Equal) {
    WorldFactCheck check;
    check.name = literal("npc");
    check.value = literal(std::move(npc));
    check.comparator = comparator;
    return Requirement{std::move(check)};
}

// A check of `fact` == 1 whose weight is `weight`.
Requirement flag(std::string fact, uint64_t weight = 1) {
    WorldFactCheck check;
    check.name = literal(std::move(fact));
    check.value = Template::literal(WorldFact::f32(1));
    // The weight feeds the rank key; the ranking test shows weights from several checks combine
    // into one key weight.
    check.priority_value = weight;
    return Requirement{std::move(check)};
}

// The second field is false here; the ranking test also builds a group with it set to true.
Requirement any_group(std::vector<Requirement> members) { return Requirement{AnyRequirement{std::move(members), false}}; }

// Every conversation gets an empty "init" line, so tests differ only in requirements, priority,
// kind and group flag.
Conversation conversation(std::vector<Requirement> requirements, Priority priority = Priority::Normal,
                          ConversationKind kind = ConversationKind::Normal, bool is_group = false) {
    Conversation c;
    c.requirements = std::move(requirements);
    c.priority = priority;
    c.kind = kind;
    c.is_group = is_group;
    c.lines["init"] = Line{};
    return c;
}

// Passing items=false leaves the itinerary empty, which the build rejects with "has no items".
NpcSchedule schedule(std::vector<Requirement> requirements, Priority priority = Priority::Normal, bool items = true) {
    NpcSchedule s;
    s.requirements = std::move(requirements);
    s.priority = priority;
    // 21600 is the one itinerary time given, so a built schedule has a single item.
    if (items) s.itinerary[21600].destination = Point{"town", "square"};
    return s;
}

// Joins candidate names with commas in list order, so an empty list gives "".
template <class T>
std::string names(const std::vector<Candidate<T>>& list) {
    std::string out;
    for (const Candidate<T>& c : list) out += (out.empty() ? "" : ",") + std::string(c.name);
    return out;
}

// Prints "none" for a null list, so a test can tell an absent NPC list from a present but empty
// one.
template <class T>
std::string names(const std::vector<Candidate<T>>* list) {
    return list ? names(*list) : "none";
}

// Two NPCs, each with a basement conversation and schedule.
struct Content {
    // Holds the three inputs build_t2_runtime consumes; the constructor fills them with the
    // smallest content that builds for both NPCs.
    Program program = program_of({"Ada", "Bob"});
    NameMap<Conversation> conversations;
    NameMap<NameMap<NpcSchedule>> schedules;

    Content() {
        conversations["basement"] = conversation({}, Priority::Basement);
        schedules["Ada"]["day"] = schedule({}, Priority::Basement);
        schedules["Bob"]["day"] = schedule({}, Priority::Basement);
    }
    // Moves the members into the build, so each Content is good for one call; it returns "built"
    // or the first error message.
    std::string build_error() {
        auto built = build_t2_runtime(std::move(program), std::move(conversations), std::move(schedules));
        return built ? "built" : built.error().message;
    }
};

}  // namespace

TEST(Runtime, BasementChecksNameTheFirstFailingNpcInNameOrder) {
    struct Row {
        const char* what;
        // A captureless lambda converts to this plain function pointer, which lets the rows sit in
        // a const vector.
        void (*change)(Content&);
        const char* message;
    };
    const std::vector<Row> rows = {
        {"complete content", [](Content&) {}, "built"},
        {"no normal conversations",
         [](Content& c) { c.conversations["basement"].kind = ConversationKind::Gift; },
         "Ada did not have any NPC_Conversations (it should at least have the basement)"},
        {"a lowest conversation with a requirement, whatever its priority",
         [](Content& c) {
             // Clearing removes the basement; talk/a (weight 1) ranks below talk/b (weight 2), so
             // it is the lowest entry the check inspects and the one named.
             c.conversations.clear();
             c.conversations["talk/a"] = conversation({flag("x")});
             c.conversations["talk/b"] = conversation({flag("y", 2)});
         },
         "Ada's basement CONVERSATION (talk/a) had requirements, which means it is not a true basement."},
        {"Zed fails later than Ada in name order",
         [](Content& c) {
             // Zed is listed first, but the conversation requiring Zed or Ada is filed under both,
             // and the message names Ada because NPCs are checked in name order.
             c.program = program_of({"Zed", "Ada"});
             c.conversations["basement"] = conversation({any_group({npc_is("Zed"), npc_is("Ada")})});
         },
         "Ada's basement CONVERSATION (basement) had requirements, which means it is not a true basement."},
        {"no schedule for Bob", [](Content& c) { c.schedules.erase("Bob"); },
         "Bob did not have any SCHEDULES (it should at least have the basement)"},
        {"a lowest schedule with a requirement",
         [](Content& c) {
             // Bob keeps a schedule map, but its only and lowest entry has a requirement.
             c.schedules["Bob"].clear();
             c.schedules["Bob"]["rainy"] = schedule({flag("rain")});
         },
         "Bob's basement SCHEDULE (rainy) had requirements, which means it is not a true basement."},
        {"a schedule without items",
         [](Content& c) { c.schedules["Ada"]["festival"] = schedule({flag("festival")}, Priority::Maximum, false); },
         "Ada's SCHEDULE (festival) has no items"},
    };
    // Each row starts from a fresh Content, so changes from one row never carry into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Content content;
        row.change(content);
        EXPECT_EQ(content.build_error(), row.message);
    }
}

TEST(Runtime, MissingListsAreReportedByTheCheck) {
    Program program = program_of({"Ada"});
    LoadedProgram loaded;
    // With no lists at all, the check reports the missing conversation list before anything about
    // schedules.
    EXPECT_EQ(check_basements(loaded, program)->message, "Ada did not have NPC_Conversations initialized");
    Conversation basement = conversation({});
    // Once Ada has a normal list, the same check moves on to the schedule list, which shows
    // conversations are checked first.
    loaded.normal["Ada"].push_back(ConversationCandidate::of("basement", basement));
    EXPECT_EQ(check_basements(loaded, program)->message, "Ada did not have SCHEDULES initialized");
}

TEST(Runtime, BuildsWithSeededFactsAndNothingRunning) {
    Content content;
    // Init facts are seeded into the database at build time, whatever their value type.
    content.program.init_facts["mood"] = InitFact{WorldFact::f32(2), 1, std::nullopt};
    content.program.init_facts["name"] = InitFact{WorldFact::string("x"), 0, std::nullopt};
    auto built = build_t2_runtime(std::move(content.program), std::move(content.conversations),
                                  std::move(content.schedules));
    ASSERT_TRUE(built);
    // Moving the runtime out of the result is what the pointer checks below rely on.
    T2Runtime runtime = std::move(*built);
    EXPECT_EQ(fact_names(runtime.database), (std::vector<std::string_view>{"mood", "name"}));
    EXPECT_FALSE(runtime.active_conversation.has_value());
    EXPECT_TRUE(runtime.expirator.empty());
    EXPECT_TRUE(runtime.schedule_cursors.empty());
    // The lists point into the runtime's own storage, which moved with it.
    const ConversationCandidate& basement = runtime.loaded.normal.at("Bob").front();
    // Both comparisons fail if candidates still point at storage the move left behind.
    EXPECT_EQ(basement.item, runtime.loaded.conversation("basement"));
    EXPECT_EQ(runtime.loaded.schedules_by_name.at("day").at("Bob").item, &runtime.loaded.schedule_storage.at("Bob").at("day"));

    // An empty program builds: with no NPCs there are no per-NPC lists and no basement to miss.
    auto empty = build_t2_runtime(Program{}, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->loaded.normal.empty());
    EXPECT_TRUE(empty->loaded.gameplay_triggered.empty());
}

TEST(Runtime, ConversationsAreFiledUnderTheNpcsTheyRequire) {
    Program program = program_of({"Ada", "Bob", "Cy"});
    // The alias lets the lowercase npc check in a/alias resolve to Ada.
    program.npcs.names["ada"] = "Ada";
    NameMap<Conversation> conversations;
    conversations["a/only_ada"] = conversation({npc_is("Ada")});
    conversations["a/alias"] = conversation({flag("x"), npc_is("ada")});
    // Nested any-groups are searched, so this conversation is filed under Ada and Bob but not Cy.
    conversations["a/ada_or_bob"] = conversation({any_group({npc_is("Ada"), any_group({npc_is("Bob")})})});
    // A name that matches no NPC gives no target, and the entry lands in every NPC's list.
    conversations["a/nobody"] = conversation({npc_is("Nobody")});
    conversations["a/not_ada"] = conversation({npc_is("Ada", Comparator::NotEqual)});
    // A template value such as "<who>" cannot be known at load time, so this entry also goes to
    // every NPC.
    conversations["a/query"] = conversation({[] {
        WorldFactCheck check;
        check.name = literal("npc");
        check.value = *parse_template("<who>");
        return Requirement{std::move(check)};
    }()});
    conversations["g/gift_ada"] = conversation({npc_is("Ada")}, Priority::Normal, ConversationKind::Gift);
    // Gameplay-triggered conversations form one shared list, not one per NPC.
    conversations["t/zz"] = conversation({}, Priority::Normal, ConversationKind::GameplayTriggered);
    conversations["t/aa"] = conversation({npc_is("Ada")}, Priority::Normal, ConversationKind::GameplayTriggered);
    // A requirement-free basement with no npc check is filed for every NPC, Bob included.
    conversations["d/z"] = conversation({}, Priority::Basement, ConversationKind::DateAcceptance);
    conversations["d/a"] = conversation({flag("x", 5)}, Priority::Normal, ConversationKind::DateAcceptance);
    NameMap<NameMap<NpcSchedule>> schedules;
    schedules["Ada"]["day"] = schedule({}, Priority::Basement);
    schedules["Ada"]["fair"] = schedule({flag("fair")});
    schedules["Bob"]["day"] = schedule({}, Priority::Basement);

    LoadedProgram loaded = load_program(std::move(conversations), std::move(schedules), program);
    // Ranked: the weight-2 check-and-npc entry first; the rest keep name order among equals.
    EXPECT_EQ(names(loaded.normal.at("Ada")), "a/alias,a/ada_or_bob,a/nobody,a/not_ada,a/only_ada,a/query");
    // Bob gets the shared entries and a/ada_or_bob, but nothing that names only Ada.
    EXPECT_EQ(names(loaded.normal.at("Bob")), "a/ada_or_bob,a/nobody,a/not_ada,a/query");
    EXPECT_EQ(names(loaded.normal.at("Cy")), "a/nobody,a/not_ada,a/query");
    EXPECT_EQ(names(loaded.gift.at("Ada")), "g/gift_ada");
    // Cy has a gift list even with no gift conversations for him, so at() finds an empty list.
    EXPECT_EQ(names(loaded.gift.at("Cy")), "");
    // t/aa has an npc check and t/zz has none, and the shared list puts t/aa first.
    EXPECT_EQ(names(loaded.gameplay_triggered), "t/aa,t/zz");
    // Not ranked: the basement one stays after the weighted one only because of name order.
    EXPECT_EQ(names(loaded.date_acceptance.at("Bob")), "d/a,d/z");
    // Schedules are ranked: fair at Normal priority comes before the Basement day.
    EXPECT_EQ(names(loaded.schedules.at("Ada")), "fair,day");
    EXPECT_EQ(names(loaded.schedules.at("Cy")), "");
    // schedules_by_name groups the "day" schedule across NPCs, one entry for Ada and one for Bob.
    EXPECT_EQ(loaded.schedules_by_name.at("day").size(), 2u);
    EXPECT_EQ(names(loaded.conversation_list(ConversationKind::Gift, "Ada")), "g/gift_ada");
    // An NPC with no list gives a null pointer rather than an empty list.
    EXPECT_EQ(names(loaded.conversation_list(ConversationKind::Normal, "Nobody")), "none");
    EXPECT_EQ(names(loaded.schedule_list("Bob")), "day");
    // Lists are reserved up front to at least these capacities, even when nearly empty.
    EXPECT_GE(loaded.normal.at("Cy").capacity(), kNpcListCapacity);
    EXPECT_GE(loaded.gameplay_triggered.capacity(), kGameplayTriggeredCapacity);
}

TEST(Runtime, RankKeysOrderByPriorityThenWeightThenGroups) {
    Program program = program_of({"Ada"});
    NameMap<Conversation> conversations;
    conversations["1_basement"] = conversation({}, Priority::Basement);
    // 2_light and 6_light_too share every key field, so their relative order comes from name order
    // alone.
    conversations["2_light"] = conversation({flag("a")});
    conversations["3_heavy"] = conversation({flag("a"), flag("b", 3)});
    // The is_group flag on 4_light_group breaks its tie with the other light entries and puts it
    // ahead of them.
    conversations["4_light_group"] = conversation({flag("a")}, Priority::Normal, ConversationKind::Normal, true);
    // Maximum priority outranks every weight, so 5_max leads with no requirements at all.
    conversations["5_max"] = conversation({}, Priority::Maximum);
    conversations["6_light_too"] = conversation({flag("a")});
    // UINT64_MAX plus 2 must not wrap to a small number; the sum stays at UINT64_MAX.
    conversations["7_saturated"] = conversation({flag("a", UINT64_MAX), flag("b", 2)});
    // These requirements hold no weighted check, yet the key weight asserted below is 2.
    conversations["8_empty_and_groups"] = conversation(
        {Requirement{EmptyRequirement{}}, any_group({}), Requirement{AnyRequirement{{}, true}}});
    LoadedProgram loaded = load_program(std::move(conversations), {}, program);
    EXPECT_EQ(names(loaded.normal.at("Ada")),
              "5_max,7_saturated,3_heavy,8_empty_and_groups,4_light_group,2_light,6_light_too,1_basement");
    // Position 1 is 7_saturated; its weight shows the sum was capped instead of wrapping.
    EXPECT_EQ(loaded.normal.at("Ada")[1].key.weight, UINT64_MAX);
    // Position 3 is 8_empty_and_groups, ranked below 3_heavy and above the single-flag entries.
    EXPECT_EQ(loaded.normal.at("Ada")[3].key.weight, 2u);
}

TEST(Runtime, FilterKeepsThePassingCandidatesOfTheBestRank) {
    Conversation a = conversation({flag("a"), flag("x")});
    Conversation b = conversation({flag("b"), flag("x")});
    Conversation c = conversation({}, Priority::Basement);
    Conversation light = conversation({flag("x")});
    const std::vector<ConversationCandidate> ranked = {
        ConversationCandidate::of("A", a), ConversationCandidate::of("B", b), ConversationCandidate::of("C", c)};
    Database db;
    db.insert(std::string_view("x"), WorldFact::f32(1));
    // With only x set, A and B both miss a flag, so the lower-ranked basement C is the best that
    // passes.
    EXPECT_EQ(names(filter_candidates(ranked, db)), "C");
    db.insert(std::string_view("a"), WorldFact::f32(1));
    // Once A passes, C is dropped even though it still passes: only the best passing rank is kept.
    EXPECT_EQ(names(filter_candidates(ranked, db)), "A");
    db.insert(std::string_view("b"), WorldFact::i64(1));
    // b is stored as an i64 1 and still satisfies the check against f32 1; A and B share a rank,
    // so both are kept.
    EXPECT_EQ(names(filter_candidates(ranked, db)), "A,B");
    EXPECT_EQ(names(filter_candidates(std::span<const ConversationCandidate>(), db)), "");

    // Unsorted: goes on while keys do not get worse than the last one accepted.
    const std::vector<ConversationCandidate> unsorted = {
        ConversationCandidate::of("C", c), ConversationCandidate::of("L", light), ConversationCandidate::of("A", a),
        ConversationCandidate::of("C2", c)};
    // Starting at C, L and A are not worse than the last accepted key, so they are taken; C2 is
    // worse than A, which ends the scan.
    EXPECT_EQ(names(filter_candidates(unsorted, db)), "C,L,A");

    std::string scratch;
    // The out parameter starts with a stale entry to show the overload replaces its contents
    // rather than appending.
    std::vector<ConversationCandidate> out = {ConversationCandidate::of("stale", c)};
    db.remove("x");
    // With x removed, A and B fail again, so only C remains in out.
    filter_candidates(std::span<const ConversationCandidate>(ranked), db, scratch, out);
    EXPECT_EQ(names(out), "C");

    const NpcSchedule fair = schedule({flag("fair")}), day = schedule({}, Priority::Basement);
    const std::vector<ScheduleCandidate> schedules = {ScheduleCandidate::of("fair", fair),
                                                      ScheduleCandidate::of("day", day)};
    // The same filter works on schedule candidates: fair fails without its flag, so only the
    // basement day passes.
    EXPECT_EQ(names(filter_candidates(schedules, db)), "day");
    db.insert(std::string_view("fair"), WorldFact::f32(1));
    EXPECT_EQ(names(filter_candidates(schedules, db)), "fair");
}

TEST(Runtime, LookupsAndPointText) {
    Program program = program_of({"Ada", "Bob"});
    program.npcs.names["ada"] = "Ada";
    // Aliases resolve to the canonical name.
    EXPECT_EQ(*lookup_npc(program.npcs, "ada"), "Ada");
    auto unknown = lookup_npc(program.npcs, "Eve");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, "npc_id");
    EXPECT_EQ(unknown.error().found, "Eve");
    // The possible values list the canonical names Ada and Bob, not the alias ada.
    EXPECT_EQ(unknown.error().possible_values, (std::vector<std::string>{"Ada", "Bob"}));
    // find_npc returns a pointer into the names map entry itself.
    EXPECT_EQ(find_npc(program.npcs, "Bob"), &program.npcs.names.at("Bob"));

    program.portrait_fallbacks["ada_sad"] = PortraitFallback{"ada_neutral", "tears"};
    program.portrait_fallbacks["bob_sad"] = PortraitFallback{"bob_neutral", std::nullopt};
    // A found entry comes back as a pointer to the stored PortraitFallback.
    auto entry = lookup_portrait_fallback(program.portrait_fallbacks, "ada_sad");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)->portrait, "ada_neutral");
    auto missing = lookup_portrait_fallback(program.portrait_fallbacks, "eve");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, "portrait_fallbacks");
    EXPECT_EQ(missing.error().possible_values, (std::vector<std::string>{"ada_sad", "bob_sad"}));
    // The unchecked accessor returns the entry directly for a known id.
    EXPECT_EQ(portrait_fallback_entry(program.portrait_fallbacks, "bob_sad").portrait, "bob_neutral");
    // For an unknown id the unchecked accessor aborts with this message instead of returning an
    // error.
    EXPECT_DEATH(portrait_fallback_entry(program.portrait_fallbacks, "eve"), "illegal portrait id somehow\\?");

    // A point prints as its two parts joined by a slash.
    EXPECT_EQ(format_point(Point{"town", "well"}), "town/well");
}
