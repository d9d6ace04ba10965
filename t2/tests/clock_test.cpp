// The game clock's facts, updates, a new game and the saved text of pending effects, on the
// hand-made content of t2/testing/schedule_content.hpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/runtime/clock.hpp"
#include "t2/runtime/schedule.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/log_capture.hpp"
#include "t2/testing/schedule_content.hpp"

using namespace t2;
using namespace std::string_view_literals;
using t2::test_support::golds;

namespace {

std::string shown(const Database& db, std::string_view name) {
    const WorldFact* f = db.get(name);
    if (!f) return "absent";
    switch (f->kind()) {
        case WorldFactKind::String: return "'" + *f->if_string() + "'";
        case WorldFactKind::Float: return world_fact_display(*f) + "f";
        case WorldFactKind::I64: return world_fact_display(*f);
        case WorldFactKind::Undefined: break;
    }
    return "undefined";
}

std::string all_facts(const Database& db) {
    std::string out;
    for (std::string_view name : db.names()) out += std::string(name) + "=" + shown(db, name) + " ";
    return out;
}

Action gold_reward(int64_t amount) { return Action::make<ActionKind::Gold>(amount); }

// Each row sets the clock facts at one time and reads six of them. In these rows a day starts at
// 19800 (5:30), not at midnight: at 19799, day_of_the_week is still 518400, six days of 86400. At
// 86400 + 19800 = 106200, day_time is 106200 mod 86400 = 19800 and day_of_the_week is 86400.
// year_time wraps at 9676800, four seasons of 2419200, already at 19799, while season and weekday
// wait for 19800.
TEST(Clock, FactsFollowTheCalendarWithDaysFromHalfPastFive) {
    struct Row {
        uint64_t time;
        const char* facts;  // date_time day_time year_time time_of_day day_of_the_week season
    };
    const Row rows[] = {
        {0, "0 0 0 'h0' 518400 7257600"},
        {19799, "19799 19799 19799 'h5' 518400 7257600"},
        {19800, "19800 19800 19800 'h5' 0 0"},
        {86399, "86399 86399 86399 'h23' 0 0"},
        {86400, "86400 0 86400 'h0' 0 0"},
        {86400 + 19800, "106200 19800 106200 'h5' 86400 0"},
        {604800 + 19799, "624599 19799 624599 'h5' 518400 0"},
        {604800 + 19800, "624600 19800 624600 'h5' 0 0"},
        {2419200 + 19799, "2438999 19799 2438999 'h5' 518400 0"},
        {2419200 + 19800, "2439000 19800 2439000 'h5' 0 2419200"},
        {9676800 + 19799, "9696599 19799 19799 'h5' 518400 7257600"},
        {9676800 + 19800, "9696600 19800 19800 'h5' 0 0"},
    };
    const std::string npcs[] = {"Ada"};
    const Program program = test_support::schedule_test_program(npcs);
    for (const Row& row : rows) {
        // Each row uses a fresh database, so no fact from an earlier time can carry into the next
        // row.
        Database db;
        set_clock_facts(db, row.time, "farm", program);
        std::string got;
        // The names follow the order given in the Row's facts comment.
        for (const char* name : {"date_time", "day_time", "year_time", "time_of_day", "day_of_the_week", "season"})
            got += (got.empty() ? "" : " ") + shown(db, name);
        EXPECT_EQ(got, row.facts) << row.time;
    }
}

// In the location table, the farm is outside, the bakery is inside with building 'town_bakery' and
// the shed is inside with no building. Unknown and empty names come out as outside, and the name
// is still stored as location.
TEST(Clock, PlaceFactsComeFromTheLocationTable) {
    struct Row {
        const char* location;
        const char* facts;  // is_inside building location
    };
    const Row rows[] = {
        {"farm", "0f undefined 'farm'"},
        {"bakery", "1f 'town_bakery' 'bakery'"},
        {"shed", "1f undefined 'shed'"},
        {"the moon", "0f undefined 'the moon'"},
        {"", "0f undefined ''"},
    };
    const std::string npcs[] = {"Ada"};
    const Program program = test_support::schedule_test_program(npcs);
    for (const Row& row : rows) {
        Database db;
        db.insert("building"sv, WorldFact::string("old"));  // replaced, never kept
        set_clock_facts(db, 50000, row.location, program);
        EXPECT_EQ(shown(db, "is_inside") + " " + shown(db, "building") + " " + shown(db, "location"), row.facts)
            << row.location;
        // There are nine facts: the six clock facts plus is_inside, building and location.
        // building shows as "undefined" rather than "absent", so it stays an entry even when no
        // building applies.
        EXPECT_EQ(db.size(), 9u) << row.location;
    }
}

// The write-backs are due at 29000, 29500 and 29900 and two golds at 30000, so all of them fire at
// 30000. The gold due at 30001 waits.
TEST(Clock, UpdateSetsTheClockBeforeTheDueEffectsFire) {
    T2Runtime rt = test_support::schedule_test_runtime();
    begin_game(rt, "Wren");
    expirator_insert(rt.expirator, 30000, Expiration(gold_reward(1)));
    expirator_insert(rt.expirator, 30000, Expiration(gold_reward(2)));
    expirator_insert(rt.expirator, 30001, Expiration(gold_reward(3)));
    expirator_insert(rt.expirator, 29000, Expiration(ExpirationWriteBack{"mood", WorldFact::f32(1.5f), WriteOperator::Add}));
    expirator_insert(rt.expirator, 29500, Expiration(ExpirationWriteBack{"debt", WorldFact::f32(2), WriteOperator::Subtract}));
    // The string is inserted after its Add write-back was queued. The write-back then meets a
    // string when it fires.
    rt.database.insert("mood"sv, WorldFact::string("grumpy"));
    // A write-back that copies the clock shows which time it saw.
    expirator_insert(rt.expirator, 29900, Expiration(ExpirationWriteBack{"seen", WorldFact::i64(7), WriteOperator::Set}));

    std::vector<Action> due;
    update_clock(rt, 30000, "bakery", due);
    // Golds due at the same time come out in the order they were inserted.
    EXPECT_EQ(golds(due), "1,2");
    EXPECT_EQ(shown(rt.database, "mood"), "1.5f");   // a string counts as 0
    EXPECT_EQ(shown(rt.database, "debt"), "-2f");    // a missing fact counts as 0
    EXPECT_EQ(shown(rt.database, "seen"), "7");
    EXPECT_EQ(shown(rt.database, "date_time"), "30000");
    EXPECT_EQ(shown(rt.database, "location"), "'bakery'");
    EXPECT_EQ(rt.expirator.size(), 1u);  // the one due a second later stays

    due.clear();
    update_clock(rt, 30001, "farm", due);
    EXPECT_EQ(golds(due), "3");
    EXPECT_TRUE(rt.expirator.empty());
}

// Runs begin_game on a game that already has moved cursors, pending effects, extra facts and a
// conversation, then checks that all of them are reset.
TEST(Clock, ANewGameResetsEverythingAndTwiceIsOnce) {
    T2Runtime rt = test_support::schedule_test_runtime();
    // A game in progress: facts, pending effects, moved cursors.
    begin_game(rt, "Old");
    // Starting Ada's "rain" schedule and executing Bob's at 40000 moves both cursors away from the
    // day schedule's start.
    ASSERT_TRUE(start_schedule(rt, "Ada", "rain", 40000, false).has_value());
    ASSERT_TRUE(execute_schedule(rt, "Bob", 40000, 40000)->has_value());
    expirator_insert(rt.expirator, 5, Expiration(gold_reward(1)));
    rt.database.insert("rainy"sv, WorldFact::f32(1));
    rt.database.insert("stray"sv, WorldFact::i64(3));
    rt.active_conversation = ConversationState{"chat", nullptr, ConversationState::Finished{}};

    // Builds the snapshot from every fact, the pending count and each cursor's
    // schedule@index/next_time. It then adds + or - for has_arrived, the item_time, and "
    // conversation" if one is active.
    auto snapshot = [](const T2Runtime& r) {
        std::string out = all_facts(r.database) + "| pending " + std::to_string(r.expirator.size()) + " |";
        for (const auto& [npc, c] : r.schedule_cursors)
            out += " " + npc + ":" + std::string(c.schedule_name) + "@" + std::to_string(c.index) + "/" +
                   std::to_string(c.next_time) + (c.has_arrived ? "+" : "-") + std::to_string(c.item_time());
        return out + (r.active_conversation ? " conversation" : "");
    };
    begin_game(rt, "Wren");
    // "player_home" is no location of this content: outside, no building.
    const std::string once = snapshot(rt);
    // The new game starts at 21600 ('h6') with coins=5. It keeps rainy as 0f, drops stray, has
    // nothing pending and puts both cursors back at day@0.
    EXPECT_EQ(once,
              "bryn_name='Wren' building=undefined coins=5 date_time=21600 day_of_the_week=0 day_time=21600 "
              "is_inside=0f location='player_home' rainy=0f season=0 time_of_day='h6' year_time=21600 "
              "| pending 0 | Ada:day@0/36000+21600 Bob:day@0/36000+21600");
    // The expirator's own time returns to 0 even though date_time is 21600.
    EXPECT_EQ(rt.expirator.current_time(), 0u);
    begin_game(rt, "Wren");
    // A second begin_game gives the same snapshot, so repeating it changes nothing.
    EXPECT_EQ(snapshot(rt), once);
}

// The saved text can be an array of [due, effect] pairs or an object keyed by due time. In
// rows[3], the entry keyed "x" is dropped and only the one under "100" is kept. A negative due
// time, a second document after the first, or text that is not JSON makes the read fail.
TEST(Clock, AnUnreadableSavedTextIsLoggedAndLeavesNothingPending) {
    T2Runtime rt = test_support::schedule_test_runtime();
    test_support::LogCapture log("velmora::runner::api::t2");
    struct Row {
        const char* text;
        size_t entries;  // SIZE_MAX: unreadable
    };
    const Row rows[] = {
        {"[]", 0},
        {"{}", 0},
        {" [ [ 7 , {\"Action\":{\"type\":\"gold\",\"content\":4}} ] ] ", 1},
        {R"({"100":{"Action":{"type":"gold","content":4}},"x":{"Action":{"type":"gold","content":5}}})", 1},
        {"not json", SIZE_MAX},
        {"[[-1,{\"Action\":{\"type\":\"gold\",\"content\":4}}]]", SIZE_MAX},
        {"[] []", SIZE_MAX},
    };
    for (const Row& row : rows) {
        // One entry is queued before each read. A failed read must empty the expirator rather than
        // keep that stale entry.
        expirator_insert(rt.expirator, 1, Expiration(gold_reward(1)));
        // Only the log text written by this read is compared.
        const std::string before = log.text();
        const bool read = read_expirator_text(rt, row.text);
        EXPECT_EQ(read, row.entries != SIZE_MAX) << row.text;
        EXPECT_EQ(rt.expirator.size(), row.entries == SIZE_MAX ? 0 : row.entries) << row.text;
        // A successful read logs nothing. A failed one logs exactly one error line.
        EXPECT_EQ(log.text().substr(before.size()), read ? ""
                                   : "error failed to deserialize expirator! failed to deserialize data. using "
                                     "default...\n")
            << row.text;
    }
    // The object form keeps the entry filed under 100.
    ASSERT_TRUE(read_expirator_text(rt, rows[3].text));
    auto entries = expirator_entries(rt.expirator);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].due, 100u);
}

}  // namespace
