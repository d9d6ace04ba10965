/*
 * Turns a game time and a location into the clock and place facts, and resets the runtime for a
 * new game. set_clock_facts writes the facts into the database, and update_clock runs it before
 * firing the timed effects that are due. begin_game empties the conversation, the expirator and
 * the facts, then refills them from the program's initial facts, the player's name, the new-game
 * clock and one basement schedule cursor per NPC. read_expirator_text replaces the pending timed
 * effects from saved text, or with an empty expirator when the text cannot be read.
 */
#include "t2/runtime/clock.hpp"

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "t2/facts/date_time.hpp"
#include "t2/database/expirator.hpp"
#include "t2/diagnostics/log.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace t2 {

using namespace std::string_view_literals;

namespace {

// Reinterprets the unsigned time as the signed integer a fact holds; times past the signed range
// do not keep their value.
int64_t fact_i64(uint64_t value) { return static_cast<int64_t>(value); }

}  // namespace

void set_clock_facts(Database& database, uint64_t now, std::string_view location, const Program& program) {
    // Seconds elapsed since the start of the current day; time_of_day and the calendar-start test
    // both read it.
    const uint64_t day_time = now % kSecondsPerDay;
    // The weekday and the season count from 5:30am; before 5:30am of the very first day the
    // previous day lies before the calendar, which reads as the week's and the year's last.
    uint64_t weekday = 6 * kSecondsPerDay;
    uint64_t season = 3 * kSecondsPerSeason;
    // A trace of the two cases: at now = 3600 on the first day, neither test holds, so weekday and
    // season keep the last-of-week and last-of-year defaults; at now = kSecondsPerDay + 3600 (1am
    // of day two), day_time 3600 < 19800, so calendar = 3600 and both come out 0, the first day.
    if (day_time >= kCalendarDayStart || now >= kSecondsPerDay) {
        const uint64_t calendar = day_time >= kCalendarDayStart ? now : now - kSecondsPerDay;
        // Truncating divisions leave each fact a whole multiple: the offset of the day's start
        // within the week, and of the season's start within the year.
        weekday = calendar % kSecondsPerWeek / kSecondsPerDay * kSecondsPerDay;
        season = calendar % kSecondsPerYear / kSecondsPerSeason * kSecondsPerSeason;
    }
    database.insert("date_time"sv, WorldFact::i64(fact_i64(now)));
    database.insert("day_time"sv, WorldFact::i64(fact_i64(day_time)));
    database.insert("year_time"sv, WorldFact::i64(fact_i64(now % kSecondsPerYear)));
    // Indexes the program's table by the hour of the day, so the table needs an entry for every
    // hour that day_time can reach.
    database.insert("time_of_day"sv, WorldFact::string(program.time_of_day[day_time / 3600]));
    database.insert("day_of_the_week"sv, WorldFact::i64(fact_i64(weekday)));
    database.insert("season"sv, WorldFact::i64(fact_i64(season)));

    // An unknown location leaves the record null, which gives inside 0 and an undefined building;
    // the location fact is still written as given.
    auto place = program.locations.by_id.find(location);
    const LocationRecord* record = place == program.locations.by_id.end() ? nullptr : &place->second;
    database.insert("is_inside"sv, WorldFact::f32(record && !record->outdoor ? 1.0f : 0.0f));
    database.insert("building"sv, record && record->building ? WorldFact::string(*record->building)
                                                           : WorldFact::undefined());
    database.insert("location"sv, WorldFact::string(std::string(location)));
}

void update_clock(T2Runtime& runtime, uint64_t now, std::string_view location, std::vector<Action>& due_actions) {
    // Clock facts go in first, so that write-backs fired by expire_due are applied on top of them
    // and are not overwritten.
    set_clock_facts(runtime.database, now, location, runtime.program);
    expire_due(runtime.expirator, now, runtime.database, due_actions);
}

void begin_game(T2Runtime& runtime, std::string_view player_name) {
    runtime.active_conversation.reset();
    expirator_clear(runtime.expirator);
    // Clearing comes before the initial facts, and the player's name after them, so the name wins
    // over any initial fact of the same name.
    runtime.database.clear();
    for (const auto& [name, fact] : runtime.program.init_facts) runtime.database.insert(name, fact.value);
    runtime.database.insert(kPlayerNameFact, WorldFact::string(std::string(player_name)));
    set_clock_facts(runtime.database, kNewGameTime, kNewGameLocation, runtime.program);

    runtime.schedule_cursors.clear();
    for (const auto& [npc, record] : runtime.program.npcs.by_name) {
        const CandidateList<NpcSchedule>* list = runtime.loaded.schedule_list(npc);
        // The runtime build gives every NPC a basement schedule.
        if (!list || list->empty()) anvil::fatal(fmt::format("npc `{}` has no basement schedule", npc));
        // The last candidate of each NPC's schedule list is taken as its basement schedule; an
        // empty or missing list stops the program.
        const ScheduleCandidate& basement = list->back();
        runtime.schedule_cursors.emplace(npc, cursor_at_start(basement.name, *basement.item));
    }
}

bool read_expirator_text(T2Runtime& runtime, std::string_view text) {
    auto read = expirator_from_json(text);
    if (!read) {
        log_error(builtins_log(), "failed to deserialize expirator! {}. using default...", read.error().message());
        // A failed read still resets to a default expirator, so no effects from an earlier game
        // stay pending.
        runtime.expirator = Expirator();
        return false;
    }
    runtime.expirator = std::move(*read);
    return true;
}

}  // namespace t2
