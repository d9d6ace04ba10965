// Schedule playback on hand-made content (t2/testing/schedule_content.hpp): Ada's "day" runs
// 21600 square (1), 36000 bakery (2), 50400 inn (3); Bob's 21600 gate (5), 36000 inn (6).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "t2/program/point.hpp"
#include "t2/runtime/clock.hpp"
#include "t2/runtime/schedule.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "t2/testing/log_capture.hpp"
#include "t2/testing/schedule_content.hpp"

using namespace t2;
using namespace std::string_view_literals;
using t2::test_support::golds;

namespace {

// Seconds in a day; tests add multiples of it to show which calls compare times as given and which
// work from a day start.
constexpr uint64_t kDay = 86400;

// Each test gets a runtime built from the hand-made schedule content, with a new game begun.
class Schedules : public ::testing::Test {
protected:
    // Beginning the game creates the schedule cursors, which the cursor-based helpers below depend
    // on.
    void SetUp() override { begin_game(rt, "Wren"); }

    std::string fact(std::string_view name) const {
        // Reading the database directly lets tests check writes without going through the schedule
        // API.
        const WorldFact* f = rt.database.get(name);
        return f ? world_fact_display(*f) : "absent";
    }
    // at() throws for an NPC with no cursor, so call this only after a new game has begun.
    const ScheduleCursor& cursor(std::string_view npc) const { return rt.schedule_cursors.at(std::string(npc)); }
    // "index next_time arrived" of the NPC's cursor.
    std::string where(std::string_view npc) const {
        const ScheduleCursor& c = cursor(npc);
        // Example: a cursor at index 0, waiting for 36000 and arrived, prints "0 36000 arrived".
        return std::to_string(c.index) + " " + std::to_string(c.next_time) + (c.has_arrived ? " arrived" : " walking");
    }
    // "due:action" of every pending entry, in due order.
    std::string pending() const {
        std::vector<std::pair<uint64_t, std::string>> entries;
        // Action entries print as their gold amount, and write-back entries print by the name they
        // restore.
        for (const Expirator::Entry& e : expirator_entries(rt.expirator)) {
            const Action* action = std::get_if<Action>(&e.expiration);
            entries.emplace_back(e.due, action ? golds({action, 1}) : std::get<ExpirationWriteBack>(e.expiration).lhs);
        }
        // Sorting by due time, then by text, makes the output independent of the expirator's
        // internal order.
        std::sort(entries.begin(), entries.end());
        std::string out;
        for (const auto& [due, what] : entries) out += (out.empty() ? "" : " ") + std::to_string(due) + ":" + what;
        return out;
    }
    std::string state(const ScheduleState& s) const {
        // Shows the point, the item time and the actions carried by the result, such as
        // "town/square 21600 [1]".
        return format_point(*s.point) + " " + std::to_string(s.time) + " [" + golds(s.actions) + "]";
    }
    std::string state(const std::optional<ScheduleState>& s) const { return s ? state(*s) : "nothing"; }

    // Initialized before SetUp runs, so begin_game always works on this runtime.
    T2Runtime rt = test_support::schedule_test_runtime();
};

TEST_F(Schedules, ReloadFindsTheItemCurrentAtATimeWithoutPlayingIt) {
    struct Row {
        uint64_t time;
        bool arrived;
        const char* record;  // point time arrived
        const char* cursor;
    };
    // Each row reloads at a time and checks which item becomes current; times before the first
    // item still pick item 0.
    const Row rows[] = {
        {0, true, "town/square 21600 1", "0 36000 arrived"},
        {21599, false, "town/square 21600 0", "0 36000 walking"},
        {21600, true, "town/square 21600 1", "0 36000 arrived"},
        {35999, true, "town/square 21600 1", "0 36000 arrived"},
        {36000, false, "town/bakery 36000 0", "1 50400 walking"},
        {50400, true, "town/inn 50400 1", "2 18446744073709551615 arrived"},
        {kDay + 90000, true, "town/inn 50400 1", "2 18446744073709551615 arrived"},
    };
    // Recorded so the test can show that reloading writes no facts.
    const size_t facts = rt.database.size();
    for (const Row& row : rows) {
        // The lowercase id is accepted, and the cursor is filed under Ada.
        auto got = reload_schedule(rt, "ada", "day", row.time, row.arrived);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(format_point(*got->point) + " " + std::to_string(got->time) + " " + (got->has_arrived ? "1" : "0"),
                  row.record)
            << row.time;
        // At the last item, next_time is the largest uint64_t, the kNoNextItem value that is never
        // reached.
        EXPECT_EQ(where("Ada"), row.cursor) << row.time;
        // The cursor records which schedule it follows.
        EXPECT_EQ(cursor("Ada").schedule_name, "day");
    }
    // Reloading only repositions the cursor: no writes and no queued actions.
    EXPECT_EQ(rt.database.size(), facts);
    EXPECT_TRUE(rt.expirator.empty());
}

// Starting at 100000 puts Ada at item 0 whatever the time; the square's delayed action is queued
// 600 s later, at 100600.
TEST_F(Schedules, StartingPutsTheNpcAtItemZeroArrived) {
    auto started = start_schedule(rt, "Ada", "day", 100000, false);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(state(*started), "town/square 21600 [1]");
    EXPECT_EQ(where("Ada"), "0 36000 arrived");
    EXPECT_EQ(fact("arrived_Ada"), "1");
    EXPECT_EQ(fact("started_Ada"), "1");
    EXPECT_EQ(pending(), "100600:1001");

    // The skip flag leaves out only item 0's arrival writes.
    auto skipped = start_schedule(rt, "Bob", "day", 100000, true);
    // Bob still starts at item 0 and is marked arrived; only the arrival writes are left out,
    // while started_Bob is still written.
    ASSERT_TRUE(skipped.has_value());
    EXPECT_EQ(state(*skipped), "town/gate 21600 [5]");
    EXPECT_EQ(where("Bob"), "0 36000 arrived");
    EXPECT_EQ(fact("arrived_Bob"), "absent");
    EXPECT_EQ(fact("started_Bob"), "1");
}

TEST_F(Schedules, ASingleItemScheduleNeverMovesOn) {
    // The "rain" schedule has one item, so the cursor's next time is kNoNextItem from the start.
    ASSERT_TRUE(start_schedule(rt, "Ada", "rain", 0, false).has_value());
    EXPECT_EQ(where("Ada"), "0 18446744073709551615 arrived");
    // Even the largest time before kNoNextItem moves nothing; will_execute turns true only when
    // the time reaches kNoNextItem.
    for (uint64_t time : {uint64_t(0), uint64_t(30000), kDay - 1, kNoNextItem - 1, kNoNextItem}) {
        EXPECT_EQ(state(*execute_schedule(rt, "Ada", time, time)), "nothing") << time;
        EXPECT_EQ(*will_execute(rt, "Ada", time), time == kNoNextItem) << time;
    }
    // No call moved Ada, so no departure write ran.
    EXPECT_EQ(fact("left_Ada"), "absent");
}

TEST_F(Schedules, ExecuteMovesOneItemPerCallOnceItsTimeHasCome) {
    // Started at 21600, the next item is due at 36000.
    ASSERT_TRUE(start_schedule(rt, "Ada", "day", 21600, false).has_value());
    // 35999 is one second short, so nothing happens and the cursor stays put.
    EXPECT_EQ(state(*execute_schedule(rt, "Ada", 35999, 35999)), "nothing");
    EXPECT_EQ(where("Ada"), "0 36000 arrived");
    EXPECT_FALSE(*will_execute(rt, "Ada", 35999));
    EXPECT_TRUE(*will_execute(rt, "Ada", 36000));
    // Will-execute compares the time as given: a later day's time is past every item.
    EXPECT_TRUE(*will_execute(rt, "Ada", kDay + 100));

    // Long past both later items: each call moves one item, handing over the departure actions of
    // the item it leaves; arrival writes of skipped items never run.
    EXPECT_EQ(state(*execute_schedule(rt, "Ada", 60000, kDay + 60000)), "town/bakery 36000 [-1]");
    // Ada is now walking to the bakery; the arrival is not applied until it is reported or played
    // later.
    EXPECT_EQ(where("Ada"), "1 50400 walking");
    // The second call carries the bakery's departure action, -2, and moves the cursor to the last
    // item.
    EXPECT_EQ(state(*execute_schedule(rt, "Ada", 60000, kDay + 60000)), "town/inn 50400 [-2]");
    EXPECT_EQ(where("Ada"), "2 18446744073709551615 walking");
    // At the last item there is nowhere left to go, so a third call returns nothing.
    EXPECT_EQ(state(*execute_schedule(rt, "Ada", 60000, kDay + 60000)), "nothing");
    // One departure write for each of the two moves.
    EXPECT_EQ(fact("left_Ada"), "2");
    // Still the value from the start: the skipped arrivals wrote nothing.
    EXPECT_EQ(fact("arrived_Ada"), "1");
    // With next_time at kNoNextItem, no smaller time triggers a move.
    EXPECT_FALSE(*will_execute(rt, "Ada", kNoNextItem - 1));
}

TEST_F(Schedules, ExecuteAtTheSameTimeOfDayOnAnotherDayDoesTheSame) {
    // A second runtime gives the same content a separate cursor, so the two days can be compared
    // side by side.
    T2Runtime other = test_support::schedule_test_runtime();
    begin_game(other, "Wren");
    ASSERT_TRUE(start_schedule(rt, "Ada", "day", 21600, false).has_value());
    ASSERT_TRUE(start_schedule(other, "Ada", "day", 21600, false).has_value());
    auto today = execute_schedule(rt, "Ada", 36000, 36000);
    // Same time of day, five days later: the game-time argument does not change which item is
    // chosen.
    auto later = execute_schedule(other, "Ada", 36000, 5 * kDay + 36000);
    EXPECT_EQ(state(*today), "town/bakery 36000 [-1]");
    EXPECT_EQ(state(*later), state(*today));
    // Both cursors end on the same item.
    EXPECT_EQ(other.schedule_cursors.at("Ada").index, cursor("Ada").index);
}

TEST_F(Schedules, ArrivalAppliesItsWritesAndQueuesItsActionsEveryTimeItIsReported) {
    // Starting with skip set still queues the square's delayed action, at 21600 + 600 = 22200.
    ASSERT_TRUE(start_schedule(rt, "Ada", "day", 21600, true).has_value());
    // After the move Ada is walking, so has_arrived is false until an arrival is reported.
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, 36000)->has_value());
    EXPECT_FALSE(*has_arrived(rt, "Ada"));
    for (int i = 0; i < 2; ++i) {
        // Reporting twice applies the arrival twice; no guard stops a repeat.
        auto actions = arrive_at_destination(rt, "Ada", 40000);
        ASSERT_TRUE(actions.has_value());
        EXPECT_EQ(golds(*actions), "2");
    }
    EXPECT_TRUE(*has_arrived(rt, "Ada"));
    // The start skipped its arrival writes, so this value comes from the two reports alone.
    EXPECT_EQ(fact("arrived_Ada"), "2");
    // Each report queued the bakery's delayed action at 40000 + 1800 = 41800.
    EXPECT_EQ(pending(), "22200:1001 41800:1002 41800:1002");  // the first from the start
    auto current = current_schedule_action(rt, "Ada");
    // The current item is the bakery, now marked arrived.
    EXPECT_EQ(format_point(*current->point) + " " + std::to_string(current->time), "town/bakery 36000");
    EXPECT_TRUE(current->has_arrived);
    EXPECT_EQ(format_point(**current_destination(rt, "Ada")), "town/bakery");
}

TEST_F(Schedules, ExecuteAnyTakesTheEarliestDueNpcAndTheFirstNameOnATie) {
    // A day start three days in, to show that due times are compared by time of day.
    const uint64_t day = 3 * kDay;
    // After a new game both NPCs stand at item 0 with their next item at 36000.
    EXPECT_FALSE(execute_any_schedule(rt, 35999, day).has_value());
    // Both are due at 40000 with the same next time; the tie goes to the first name.
    auto first = execute_any_schedule(rt, 40000, day);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->npc, "Ada");
    // The second call finds Ada no longer due and takes Bob.
    auto second = execute_any_schedule(rt, 40000, day);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->npc, "Bob");
    EXPECT_EQ(format_point(*second->point), "town/inn");
    EXPECT_EQ(second->time, 36000u);
    EXPECT_EQ(golds(second->on_departure_actions), "-5");
    EXPECT_EQ(golds(second->on_arrival_actions), "");  // Bob had arrived (a new game's cursor)

    // Bob's 36000 move has happened; Ada's next is 50400, Bob has none left.
    ASSERT_TRUE(reload_schedule(rt, "Bob", "day", 21600, true).has_value());
    ASSERT_TRUE(reload_schedule(rt, "Ada", "day", 21600, true).has_value());
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, day + 36000)->has_value());  // Ada: next 50400
    // Bob's next time is 36000 and Ada's is 50400, so Bob goes first even though Ada's name sorts
    // earlier.
    auto earliest = execute_any_schedule(rt, 60000, day);
    ASSERT_TRUE(earliest.has_value());
    EXPECT_EQ(earliest->npc, "Bob");  // 36000 before Ada's 50400, whatever the names
}

TEST_F(Schedules, ExecuteAnyWithNothingDueChangesNothing) {
    // This entry is due at 10, long before the times used below.
    expirator_insert(rt.expirator, 10, Expiration(Action::make<ActionKind::Gold>(int64_t(9))));
    const size_t facts = rt.database.size();
    // When no NPC is due, the call returns nothing and leaves even overdue expirations queued.
    EXPECT_FALSE(execute_any_schedule(rt, 30000, kDay).has_value());
    // The entry queued at 10 is still pending.
    EXPECT_EQ(pending(), "10:9");
    EXPECT_EQ(rt.database.size(), facts);
    // With no cursors at all, not even the largest time finds anything.
    rt.schedule_cursors.clear();
    EXPECT_FALSE(execute_any_schedule(rt, kNoNextItem, kDay).has_value());
    EXPECT_EQ(pending(), "10:9");
}

TEST_F(Schedules, ExecuteAnyPlaysAnUnreportedArrivalBeforeTakingTheDueExpirations) {
    const uint64_t day = 2 * kDay;
    // Removing Bob's cursor leaves Ada as the only NPC execute_any can pick.
    rt.schedule_cursors.erase("Bob");
    // The move to the bakery uses game time day + 36000, which becomes the unreported arrival's
    // time below.
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, day + 36000)->has_value());  // walking to the bakery
    auto moved = execute_any_schedule(rt, 50400, day);
    ASSERT_TRUE(moved.has_value());
    // The arrival at the bakery happened at day + 36000, so its delayed action (1800 s later) is
    // due by day + 50400 and fires in the same call.
    EXPECT_EQ(golds(moved->on_arrival_actions), "2");
    // The bakery's delayed action, due at day + 36000 + 1800 = day + 37800, is no later than day +
    // 50400 and so comes back in the same result.
    EXPECT_EQ(golds(moved->expiration_actions), "1002");
    // After the arrival, the bakery's departure runs as Ada moves on to the inn.
    EXPECT_EQ(golds(moved->on_departure_actions), "-2");
    EXPECT_EQ(format_point(*moved->point), "town/inn");
    EXPECT_EQ(moved->time, 50400u);
    EXPECT_EQ(fact("arrived_Ada"), "1");
    EXPECT_EQ(fact("left_Ada"), "2");
    // The delayed action has fired, so nothing is left queued.
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(where("Ada"), "2 18446744073709551615 walking");
}

TEST_F(Schedules, ExecuteAnyTimesTheArrivalAndDepartureFromTheDayStart) {
    rt.schedule_cursors.erase("Bob");
    rt.program.init_facts.clear();
    // Writes with an expiry show the time they were applied at: the undo is due 10^6 s later.
    auto expiring = [](Write w) {
        // An expiring write queues a write-back that undoes it once the expiry has passed.
        w.expires = 1000000;
        return w;
    };
    // The content's bakery item is edited in place, so only this test's runtime sees these writes.
    ItineraryItem& bakery = rt.loaded.schedule_storage.at("Ada").at("day").itinerary.at(36000);
    bakery.on_arrival_writes = {expiring(test_support::set_write("here", WorldFact::f32(1)))};
    bakery.on_departure_writes = {expiring(test_support::set_write("gone", WorldFact::f32(1)))};
    // The square has no expiring writes, so the call's game time of 0 leaves no write-back for the
    // bakery.
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, 0)->has_value());
    // Clearing drops what the move queued, so the check below sees only what execute_any adds.
    expirator_clear(rt.expirator);
    // The day start is 7 * kDay; the unreported arrival is played at 7 * kDay + 36000 and the
    // departure at 7 * kDay + 50400.
    auto moved = execute_any_schedule(rt, 50400, 7 * kDay);
    ASSERT_TRUE(moved.has_value());
    // The delayed action (arrival + 1800) fell due in the call; the undos wait.
    EXPECT_EQ(golds(moved->expiration_actions), "1002");
    // Each undo is due one expiry after the time its write was applied.
    EXPECT_EQ(pending(), std::to_string(7 * kDay + 36000 + 1000000) + ":here " +
                             std::to_string(7 * kDay + 50400 + 1000000) + ":gone");
}

TEST_F(Schedules, GameTimeSumsSaturateInsteadOfWrapping) {
    // Ten seconds below the maximum, so adding 600 or 1800 would overflow.
    const uint64_t late = kNoNextItem - 10;
    ASSERT_TRUE(start_schedule(rt, "Ada", "day", late, false).has_value());
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, late)->has_value());
    ASSERT_TRUE(arrive_at_destination(rt, "Ada", late).has_value());
    // Both delayed actions are capped at the largest uint64_t instead of wrapping to a small due
    // time.
    EXPECT_EQ(pending(), "18446744073709551615:1001 18446744073709551615:1002");
    // Nothing due at the largest time either: saturated entries never fall due.
    EXPECT_TRUE(expire_due(rt.expirator, kNoNextItem - 1, rt.database).empty());

    // The day start plus an item's time saturates too.
    ASSERT_TRUE(reload_schedule(rt, "Ada", "day", 36000, false).has_value());
    rt.schedule_cursors.erase("Bob");
    // The day start plus 36000 for the unreported bakery arrival saturates too, so its delayed
    // action is never due in this call.
    auto moved = execute_any_schedule(rt, 50400, late);
    ASSERT_TRUE(moved.has_value());
    // Nothing fired, because the saturated entries never come due.
    EXPECT_EQ(golds(moved->expiration_actions), "");
}

TEST_F(Schedules, EndingPlaysTheLastItemsDepartureAndLeavesTheCursor) {
    // Captures this log target so the premature-end warning can be compared as text.
    test_support::LogCapture log("velmora::runner::api::t2");
    ASSERT_TRUE(start_schedule(rt, "Ada", "day", 21600, false).has_value());
    ASSERT_TRUE(execute_schedule(rt, "Ada", 36000, 36000)->has_value());  // walking to item 1
    // Ada is walking to item 1 of an itinerary whose last index is 2, so ending here counts as
    // premature.
    auto early = end_schedule(rt, "Ada", 40000);
    ASSERT_TRUE(early.has_value());
    // The numbers read 1/2 with the cursor at index 1 and the last item at index 2.
    EXPECT_EQ(log.text(), "error \tWarning: Ada's schedule ended prematurely (1/2)\n");
    // Ending first plays the unreported arrival at the current item.
    EXPECT_EQ(golds(early->on_arrival_actions), "2");    // the current item's, not yet reported
    EXPECT_EQ(golds(early->on_departure_actions), "-3");  // the last item's
    // The bakery's arrival write ran once, during the end call.
    EXPECT_EQ(fact("arrived_Ada"), "2");
    EXPECT_EQ(fact("left_Ada"), "2");  // item 0's departure and the last item's
    // The end is recorded in its own fact.
    EXPECT_EQ(fact("ended_Ada"), "1");
    // The cursor is left where it was; ending does not move it to the last item.
    EXPECT_EQ(where("Ada"), "1 50400 walking");
    EXPECT_EQ(pending(), "22200:1001");  // the start's; the end's arrival queues none

    // Bob is reloaded at his last item, already arrived.
    ASSERT_TRUE(reload_schedule(rt, "Bob", "day", 40000, true).has_value());
    auto at_last = end_schedule(rt, "Bob", 40000);
    ASSERT_TRUE(at_last.has_value());
    // Ending at the last item logs nothing.
    EXPECT_EQ(log.text(), "error \tWarning: Ada's schedule ended prematurely (1/2)\n");  // nothing more
    // Bob's arrival was already reported, so none is played.
    EXPECT_EQ(golds(at_last->on_arrival_actions), "");
    // The last item's departure, -6, still runs.
    EXPECT_EQ(golds(at_last->on_departure_actions), "-6");
    // ended_Bob is written whether or not the end was premature.
    EXPECT_EQ(fact("ended_Bob"), "1");
}

TEST_F(Schedules, TheNpcFactIsGoneAfterEveryOperation) {
    anvil::stdlib::Rng rng;
    // A fixed seed keeps the draws the same on every run.
    anvil::stdlib::rng_reseed(rng, 7);
    using Op = void (*)(T2Runtime&, anvil::stdlib::Rng&);
    // Each operation is run in turn on the same runtime, so state builds up from one step to the
    // next.
    const std::pair<const char*, Op> ops[] = {
        {"request", [](T2Runtime& r, anvil::stdlib::Rng& g) { (void)select_schedule(r, "Ada", g); }},
        {"start", [](T2Runtime& r, anvil::stdlib::Rng&) { (void)start_schedule(r, "Ada", "day", 0, false); }},
        {"execute", [](T2Runtime& r, anvil::stdlib::Rng&) { (void)execute_schedule(r, "Ada", 36000, 36000); }},
        {"arrive", [](T2Runtime& r, anvil::stdlib::Rng&) { (void)arrive_at_destination(r, "Ada", 36000); }},
        {"execute any", [](T2Runtime& r, anvil::stdlib::Rng&) { (void)execute_any_schedule(r, 90000, 0); }},
        {"end", [](T2Runtime& r, anvil::stdlib::Rng&) { (void)end_schedule(r, "Ada", 90000); }},
    };
    // Swallows the warning that the end step may log.
    test_support::LogCapture quiet("velmora::runner::api::t2");
    for (const auto& [what, op] : ops) {
        // Setting "npc" before each step checks that the step removes it afterwards rather than
        // leaving it behind.
        rt.database.insert("npc"sv, WorldFact::string("Somebody"));  // as a running conversation sets it
        op(rt, rng);
        // Every operation clears "npc", including the ones that never write facts.
        EXPECT_EQ(fact("npc"), "absent") << what;
    }
    // The writes saw the NPC: their names were resolved with it.
    EXPECT_NE(fact("arrived_Ada"), "absent");
    // Fact names built from the NPC's name, such as started_Ada, show that the writes resolved
    // names while "npc" was set.
    EXPECT_NE(fact("started_Ada"), "absent");
}

TEST_F(Schedules, CallsOutsideTheContractAreRefusedAndChangeNothing) {
    // No new game has begun on this runtime, so every cursor-based call must fail.
    T2Runtime fresh = test_support::schedule_test_runtime();  // no new game yet: no cursors
    anvil::stdlib::Rng rng;
    struct Row {
        const char* what;
        T2Runtime* runtime;
        std::string (*call)(T2Runtime&);
        const char* message;
    };
// Each row's call becomes a captureless lambda that returns "accepted" or the error message.
#define CALL(expr) [](T2Runtime& r) { auto got = (expr); return got ? std::string("accepted") : got.error().message(); }
    // Rows cover an unknown NPC, a schedule the NPC lacks, and calls made before a new game.
    const Row rows[] = {
        {"start, unknown npc", &rt, CALL(start_schedule(r, "Zed", "day", 0, false)), "bad npc_id given"},
        {"reload, unknown npc", &rt, CALL(reload_schedule(r, "Zed", "day", 0, false)), "bad npc_id given"},
        {"execute, unknown npc", &rt, CALL(execute_schedule(r, "Zed", 0, 0)), "bad npc_id given"},
        {"arrive, unknown npc", &rt, CALL(arrive_at_destination(r, "Zed", 0)), "bad npc_id given"},
        {"current, unknown npc", &rt, CALL(current_schedule_action(r, "Zed")), "bad npc_id given"},
        {"destination, unknown npc", &rt, CALL(current_destination(r, "Zed")), "bad npc_id given"},
        {"has arrived, unknown npc", &rt, CALL(has_arrived(r, "Zed")), "bad npc_id given"},
        {"will execute, unknown npc", &rt, CALL(will_execute(r, "Zed", 0)), "bad npc_id given"},
        {"name, unknown npc", &rt, CALL(running_schedule_name(r, "Zed")), "bad npc_id given"},
        {"end, unknown npc", &rt, CALL(end_schedule(r, "Zed", 0)), "bad npc_id given"},
        {"start, schedule of another npc", &rt, CALL(start_schedule(r, "Bob", "rain", 0, false)),
         "no entry found for key"},
        {"reload, unknown schedule", &rt, CALL(reload_schedule(r, "ada", "night", 0, false)), "no entry found for key"},
        {"start before a new game", &fresh, CALL(start_schedule(r, "ada", "day", 0, false)),
         "npc `Ada` has no schedule, call t2_begin_game first"},
        {"reload before a new game", &fresh, CALL(reload_schedule(r, "Ada", "day", 0, false)),
         "npc `Ada` has no schedule, call t2_begin_game first"},
        {"execute before a new game", &fresh, CALL(execute_schedule(r, "Bob", 0, 0)),
         "npc `Bob` has no schedule, call t2_begin_game first"},
        {"arrive before a new game", &fresh, CALL(arrive_at_destination(r, "Bob", 0)),
         "npc `Bob` has no schedule, call t2_begin_game first"},
        {"current before a new game", &fresh, CALL(current_schedule_action(r, "Bob")),
         "npc `Bob` has no schedule, call t2_begin_game first"},
        {"destination before a new game", &fresh, CALL(current_destination(r, "Bob")),
         "npc `Bob` has no schedule, call t2_begin_game first"},
        {"will execute before a new game", &fresh, CALL(will_execute(r, "Bob", 0)),
         "npc `Bob` has no schedule, call t2_begin_game first"},
        {"end before a new game", &fresh, CALL(end_schedule(r, "Bob", 0)),
         "npc `Bob` has no schedule, call t2_begin_game first"},
    };
#undef CALL
    // Every refused call must leave facts, the expirator and the cursors as they were.
    for (const Row& row : rows) {
        const size_t facts = row.runtime->database.size();
        // The fresh runtime has no cursors to compare, so its rows skip that check.
        const std::string cursors = row.runtime->schedule_cursors.empty() ? "" : where("Ada") + where("Bob");
        EXPECT_EQ(row.call(*row.runtime), row.message) << row.what;
        EXPECT_EQ(row.runtime->database.size(), facts) << row.what;
        EXPECT_TRUE(row.runtime->expirator.empty()) << row.what;
        if (!cursors.empty()) {
            EXPECT_EQ(where("Ada") + where("Bob"), cursors) << row.what;
        }
    }
    // Without a cursor the two readers answer instead of failing, and a request still works.
    EXPECT_FALSE(*has_arrived(fresh, "Ada"));
    // Without a cursor there is no running schedule, which comes back as an empty optional, not an
    // error.
    EXPECT_FALSE(running_schedule_name(fresh, "Ada")->has_value());
    // Selecting needs only the schedule lists, not a cursor.
    EXPECT_EQ(*select_schedule(fresh, "Ada", rng), "day");
    EXPECT_EQ(select_schedule(fresh, "Zed", rng).error().message(), "bad npc_id given");
    // Selecting did not create a cursor.
    EXPECT_TRUE(fresh.schedule_cursors.empty());
}

TEST_F(Schedules, ARequestDrawsUniformlyAmongTheBestPassingSchedules) {
    anvil::stdlib::Rng rng;
    anvil::stdlib::rng_reseed(rng, 42);
    // Without "rainy", only the requirement-free basement passes for Ada.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(*select_schedule(rt, "Ada", rng), "day");  // only the basement passes
    EXPECT_EQ(*select_schedule(rt, "Bob", rng), "day");

    // Once "rainy" is set, Ada's rain and drizzle schedules both pass at the best rank and tie.
    rt.database.insert("rainy"sv, WorldFact::f32(1));
    int rain = 0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        std::string_view chosen = *select_schedule(rt, "Ada", rng);
        // Only the two tied schedules may be drawn; the basement is always outranked now.
        ASSERT_TRUE(chosen == "rain" || chosen == "drizzle") << chosen;
        rain += chosen == "rain";
    }
    // Fair coin over 4000 draws: 6 standard deviations is ±190.
    EXPECT_NEAR(rain, draws / 2, 190);
    // Selecting leaves Ada's cursor where the new game put it.
    EXPECT_EQ(where("Ada"), "0 36000 arrived");  // a request moves no cursor
    // Like every schedule operation, a request removes the "npc" fact.
    EXPECT_EQ(fact("npc"), "absent");
}

}  // namespace
