#pragma once
// Schedule playback: where each NPC is in its running schedule and the operations scripts use to
// choose, start, reposition, advance, report arrival at, inspect and end it. The runtime moves
// nobody; it says where an NPC should be, applies the schedule's fact writes, queues its delayed
// actions and hands back the actions to play.
//
// Times: item start times are seconds since midnight (the compiler stores the hours before 6:00am
// as the next morning's, above 86400); game times are seconds since the calendar began. Sums of
// the two saturate at the u64 maximum, which never falls due.

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/stdlib/random.hpp"
#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/program/point.hpp"
#include "t2/facts/database.hpp"
#include "t2/schedule/schedule.hpp"

namespace t2 {

struct T2Runtime;

inline constexpr uint64_t kNoNextItem = std::numeric_limits<uint64_t>::max();

using Itinerary = std::map<ScheduleTime, ItineraryItem>;

struct ScheduleCursor {
    std::string_view schedule_name;         // borrowed from the loaded program
    const NpcSchedule* schedule = nullptr;  // the running schedule, in the loaded program
    uint64_t index = 0;                     // the item the NPC is at or walking to
    uint64_t next_time = kNoNextItem;       // start time of item index + 1, or kNoNextItem at the last
    bool has_arrived = false;
    Itinerary::const_iterator item;  // item `index`, so moving on is one step

    uint64_t item_time() const { return item->first; }
    const ItineraryItem& current() const { return item->second; }
    bool at_last_item() const { return std::next(item) == schedule->itinerary.end(); }
};

// A call outside what the schedule operations accept; nothing has changed when one is returned.
enum class ScheduleCallErrorKind : uint8_t {
    UnknownNpc,       // "bad npc_id given"
    NoCursor,         // the NPC has no cursor before the first new game
    UnknownSchedule,  // "no entry found for key"
};

struct ScheduleCallError {
    ScheduleCallErrorKind kind;
    std::string npc;  // the NPC's name, for NoCursor
    std::string message() const;
};

template <class T>
using ScheduleResult = anvil::Result<T, ScheduleCallError>;

// Puts the fact `npc` = `npc` into the facts, runs `work`, then removes `npc` altogether (an
// earlier value, say a running conversation's, is not restored).
template <class F>
void run_with_npc_fact(Database& database, std::string_view npc, F&& work) {
    database.insert(kNpcFact, WorldFact::string(std::string(npc)));
    std::forward<F>(work)();
    database.remove(kNpcFact);
}

// A cursor at the given item of `schedule`, `next_time` following from it.
ScheduleCursor cursor_on_item(std::string_view schedule_name, const NpcSchedule& schedule,
                              Itinerary::const_iterator item, bool has_arrived);
// A cursor at item 0, arrived: where a started schedule and a new game put an NPC.
ScheduleCursor cursor_at_start(std::string_view schedule_name, const NpcSchedule& schedule);
// A cursor on `schedule` at time of day `time`: the last item starting at or before it (item 0
// when `time` comes before every item).
ScheduleCursor cursor_at_time(std::string_view schedule_name, const NpcSchedule& schedule, uint64_t time,
                              bool has_arrived);

// What moving a cursor on gives: the item reached, the item left and the new item's start time.
struct ScheduleAdvance {
    const ItineraryItem* next;
    const ItineraryItem* left;
    uint64_t time;
};

// Moves the cursor by one item when `time_of_day` has reached `next_time`; nothing otherwise (and
// nothing at the last item, whatever the time).
std::optional<ScheduleAdvance> advance_schedule(ScheduleCursor& cursor, uint64_t time_of_day);

// The records' contents, borrowing from the loaded program.
struct ScheduleState {
    const Point* point;
    uint64_t time;
    std::span<const Action> actions;
};

struct ScheduleCurrentAction {
    const Point* point;
    uint64_t time;
    bool has_arrived;
};

struct ScheduleExecuteAny {
    std::string_view npc;
    const Point* point;
    std::span<const Action> on_arrival_actions;
    std::vector<Action> expiration_actions;
    std::span<const Action> on_departure_actions;
    uint64_t time;
};

struct ScheduleEnd {
    std::span<const Action> on_arrival_actions;
    std::span<const Action> on_departure_actions;
};

// The canonical name of the NPC that accepts `name`.
ScheduleResult<std::string_view> resolve_schedule_npc(const T2Runtime& runtime, std::string_view name);

// Picks one of the best-ranked passing schedules of the NPC, uniformly, with `rng` (its guard held
// while drawing: finding it held already stops the program). Changes no cursor.
ScheduleResult<std::string_view> select_schedule(T2Runtime& runtime, std::string_view npc, anvil::stdlib::Rng& rng);

// Puts the NPC at item 0 of the schedule, arrived; applies item 0's arrival writes (unless
// `skip_arrival_writes`) and the start writes at `now`, and queues item 0's delayed actions.
ScheduleResult<ScheduleState> start_schedule(T2Runtime& runtime, std::string_view npc, std::string_view schedule,
                                             uint64_t now, bool skip_arrival_writes);

// Puts the NPC into the schedule at the item current at `time_of_day`, without playing anything.
ScheduleResult<ScheduleCurrentAction> reload_schedule(T2Runtime& runtime, std::string_view npc,
                                                      std::string_view schedule, uint64_t time_of_day,
                                                      bool has_arrived);

// Moves the NPC on by one item when `time_of_day` has reached the next item; the departure writes
// of the item left are applied at `now`.
ScheduleResult<std::optional<ScheduleState>> execute_schedule(T2Runtime& runtime, std::string_view npc,
                                                              uint64_t time_of_day, uint64_t now);

// Moves the NPC whose next item is due earliest (at or before `time_of_day`; ties go to the first
// name in byte order) by one item, playing its arrival first when it was not reported, then fires
// the expirations due at `day_start` + `time_of_day`. Nothing when no NPC is due.
std::optional<ScheduleExecuteAny> execute_any_schedule(T2Runtime& runtime, uint64_t time_of_day,
                                                       uint64_t day_start);

// Reports the NPC at its current destination: applies the arrival writes at `now`, queues the
// delayed actions and gives the arrival actions. Twice means twice.
ScheduleResult<std::span<const Action>> arrive_at_destination(T2Runtime& runtime, std::string_view npc,
                                                              uint64_t now);

ScheduleResult<ScheduleCurrentAction> current_schedule_action(const T2Runtime& runtime, std::string_view npc);
ScheduleResult<const Point*> current_destination(const T2Runtime& runtime, std::string_view npc);
// False for an NPC without a cursor.
ScheduleResult<bool> has_arrived(const T2Runtime& runtime, std::string_view npc);
// Whether `time` (as given) is at or after the cursor's `next_time`.
ScheduleResult<bool> will_execute(const T2Runtime& runtime, std::string_view npc, uint64_t time);
// None for an NPC without a cursor.
ScheduleResult<std::optional<std::string_view>> running_schedule_name(const T2Runtime& runtime, std::string_view npc);

// Ends the running schedule at `now`: the arrival at the current item when not reported, then the
// last item's departure writes and the end writes. An end before the last item is logged. The
// cursor stays as it is.
ScheduleResult<ScheduleEnd> end_schedule(T2Runtime& runtime, std::string_view npc, uint64_t now);

}  // namespace t2
