/*
 * Runs each NPC's daily schedule through a ScheduleCursor kept per NPC in
 * runtime.schedule_cursors, which records the running schedule, the itinerary item the NPC is on,
 * when the next item starts and whether the NPC has reached the current destination.
 * select_schedule picks a schedule name from the NPC's ranked list, start_schedule or
 * reload_schedule places the cursor, execute_schedule and execute_any_schedule move it one item
 * forward once the time of day reaches the next start, arrive_at_destination marks arrival, and
 * end_schedule applies the final writes. Every apply of writes runs with the fact "npc" set to
 * that NPC, and delayed arrival actions go to the expirator.
 */
#include "t2/runtime/schedule.hpp"

#include <fmt/format.h>

#include <iterator>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "t2/program/lookups.hpp"
#include "t2/database/write_back.hpp"
#include "t2/diagnostics/log.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace t2 {

using anvil::util::saturating_add;

std::string ScheduleCallError::message() const {
    switch (kind) {
        case ScheduleCallErrorKind::UnknownNpc: return "bad npc_id given";
        case ScheduleCallErrorKind::NoCursor:
            return fmt::format("npc `{}` has no schedule, call t2_begin_game first", npc);
        case ScheduleCallErrorKind::UnknownSchedule: return "no entry found for key";
    }
    return "bad npc_id given";
}

namespace {

ScheduleCallError call_error(ScheduleCallErrorKind kind, std::string_view npc = {}) {
    return ScheduleCallError{kind, std::string(npc)};
}

// The cursor of an NPC the caller resolved; none before the first new game.
template <class Runtime>
auto* cursor_of(Runtime& runtime, std::string_view npc) {
    auto it = runtime.schedule_cursors.find(npc);
    return it == runtime.schedule_cursors.end() ? nullptr : &it->second;
}

// The resolved NPC and its cursor.
template <class Runtime>
struct NpcCursor {
    std::string_view npc;
    decltype(cursor_of(std::declval<Runtime&>(), std::string_view())) cursor;
};

// Fails with UnknownNpc when the name is not in the NPC table, then with NoCursor when that NPC
// has no cursor yet.
template <class Runtime>
ScheduleResult<NpcCursor<Runtime>> npc_cursor(Runtime& runtime, std::string_view name) {
    auto npc = resolve_schedule_npc(runtime, name);
    if (!npc) return anvil::unexpected(std::move(npc).error());
    auto* cursor = cursor_of(runtime, *npc);
    if (!cursor) return anvil::unexpected(call_error(ScheduleCallErrorKind::NoCursor, *npc));
    return NpcCursor<Runtime>{*npc, cursor};
}

// The schedule must be filed under this very NPC: a name filed only under another NPC gives null,
// which callers report as UnknownSchedule.
const ScheduleCandidate* filed_schedule(const T2Runtime& runtime, std::string_view schedule, std::string_view npc) {
    auto by_name = runtime.loaded.schedules_by_name.find(schedule);
    if (by_name == runtime.loaded.schedules_by_name.end()) return nullptr;
    auto entry = by_name->second.find(npc);
    return entry == by_name->second.end() ? nullptr : &entry->second;
}

// The itinerary is keyed by start time, so the following entry's key is when the current item
// ends; the last item gets kNoNextItem.
uint64_t start_time_after(const Itinerary& itinerary, Itinerary::const_iterator item) {
    auto next = std::next(item);
    return next == itinerary.end() ? kNoNextItem : next->first;
}

void apply(T2Runtime& runtime, uint64_t now, std::span<const Write> writes) {
    apply_writes(runtime.database, now, runtime.expirator, runtime.program.init_facts, writes);
}

// Each delayed action fires at arrival plus its delay; the saturating add pins an overlarge sum at
// the maximum instead of wrapping to an early time.
void queue_delayed_actions(T2Runtime& runtime, const ItineraryItem& item, uint64_t arrival) {
    for (const DelayedAction& delayed : item.delayed_arrival_actions)
        expirator_insert(runtime.expirator, saturating_add(arrival, delayed.after), Expiration(delayed.action));
}

const Itinerary& items_of(const NpcSchedule& schedule) {
    // The runtime build refuses schedules without items; one here is a broken invariant.
    if (schedule.itinerary.empty()) anvil::fatal("we have an empty schedule?");
    return schedule.itinerary;
}

}  // namespace

// The view returned points at the NPC table's stored id, so it stays valid after the caller's
// `name` is gone.
ScheduleResult<std::string_view> resolve_schedule_npc(const T2Runtime& runtime, std::string_view name) {
    if (const NpcId* npc = find_npc(runtime.program.npcs, name)) return std::string_view(*npc);
    return anvil::unexpected(call_error(ScheduleCallErrorKind::UnknownNpc));
}

ScheduleCursor cursor_on_item(std::string_view schedule_name, const NpcSchedule& schedule,
                              Itinerary::const_iterator item, bool has_arrived) {
    ScheduleCursor cursor;
    cursor.schedule_name = schedule_name;
    cursor.schedule = &schedule;
    cursor.index = static_cast<uint64_t>(std::distance(schedule.itinerary.begin(), item));
    cursor.next_time = start_time_after(schedule.itinerary, item);
    cursor.has_arrived = has_arrived;
    cursor.item = item;
    return cursor;
}

ScheduleCursor cursor_at_time(std::string_view schedule_name, const NpcSchedule& schedule, uint64_t time,
                              bool has_arrived) {
    const Itinerary& items = items_of(schedule);
    // Example with items starting at 0, 600 and 1200: a time of 600 or 700 makes upper_bound land
    // on 1200, and the step back gives the 600 item, index 1, next_time 1200. A time before the
    // first start leaves the iterator at begin, so the first item is used.
    auto item = items.upper_bound(time);
    if (item != items.begin()) --item;
    return cursor_on_item(schedule_name, schedule, item, has_arrived);
}

ScheduleCursor cursor_at_start(std::string_view schedule_name, const NpcSchedule& schedule) {
    // Starts on the first item as already arrived, so execute_any_schedule and end_schedule will
    // not apply its arrival writes; start_schedule applies them itself.
    return cursor_on_item(schedule_name, schedule, items_of(schedule).begin(), true);
}

std::optional<ScheduleAdvance> advance_schedule(ScheduleCursor& cursor, uint64_t time_of_day) {
    // At the last item `next_time` is the maximum, which a time of day can equal but never pass:
    // there is nowhere to go.
    if (time_of_day < cursor.next_time || cursor.next_time == kNoNextItem) return std::nullopt;
    const Itinerary& items = cursor.schedule->itinerary;
    // One call moves at most one item: on the 0 item of items 0, 600 and 1200, time 1300 moves
    // only to 600, whose next_time 1200 is then due again on the next call.
    auto next = std::next(cursor.item);
    // next_time must be the very next item's start; a mismatch means the cursor no longer fits its
    // schedule and stops the program.
    if (next == items.end() || next->first != cursor.next_time)
        anvil::fatal(fmt::format("We expected {} but got {}", next == items.end() ? kNoNextItem : next->first,
                                 cursor.next_time));
    ScheduleAdvance advance{&next->second, &cursor.item->second, next->first};
    cursor.index += 1;
    cursor.has_arrived = false;
    cursor.item = next;
    cursor.next_time = start_time_after(items, next);
    return advance;
}

ScheduleResult<std::string_view> select_schedule(T2Runtime& runtime, std::string_view name, anvil::stdlib::Rng& rng) {
    auto npc = resolve_schedule_npc(runtime, name);
    if (!npc) return anvil::unexpected(std::move(npc).error());
    const CandidateList<NpcSchedule>* list = runtime.loaded.schedule_list(*npc);
    // load_program gives every NPC of the table a schedule list, so a resolved NPC without one is
    // fatal.
    if (!list) anvil::fatal(fmt::format("npc `{}` has no schedule list", *npc));

    auto lock = anvil::stdlib::RngLock::take(rng);
    if (!lock) anvil::fatal("double-locked the rng: RngLockError");
    // Requests are rare (one per NPC and day); the lists only grow to the longest candidate list.
    thread_local std::string scratch;
    thread_local std::vector<ScheduleCandidate> passing;
    // The fact "npc" holds this NPC only while requirements are checked.
    run_with_npc_fact(runtime.database, *npc,
                      [&] { filter_candidates(*list, runtime.database, scratch, passing); });
    // Nothing passing, not even the lowest-ranked basement schedule, is fatal.
    if (passing.empty()) anvil::fatal("no basement line available");
    // The name views loaded storage rather than the thread-local vector, so it survives the next
    // request.
    return passing[anvil::stdlib::rng_index_below(rng, passing.size())].name;
}

ScheduleResult<ScheduleState> start_schedule(T2Runtime& runtime, std::string_view name, std::string_view schedule,
                                             uint64_t now, bool skip_arrival_writes) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    const ScheduleCandidate* candidate = filed_schedule(runtime, schedule, found->npc);
    if (!candidate) return anvil::unexpected(call_error(ScheduleCallErrorKind::UnknownSchedule, found->npc));

    const NpcSchedule& plan = *candidate->item;
    ScheduleCursor& cursor = *found->cursor;
    // The schedule always starts on its first item, whatever `now` is.
    cursor = cursor_at_start(candidate->name, plan);

    const ItineraryItem& item = cursor.current();
    // Arrival writes, unless skipped, come before the schedule's start writes, both dated `now`.
    run_with_npc_fact(runtime.database, found->npc, [&] {
        if (!skip_arrival_writes) apply(runtime, now, item.on_arrival_writes);
        apply(runtime, now, plan.start_writes);
    });
    // Delayed arrival actions are queued even when the arrival writes were skipped.
    queue_delayed_actions(runtime, item, now);
    return ScheduleState{&item.destination, cursor.item_time(), item.on_arrival_actions};
}

ScheduleResult<ScheduleCurrentAction> reload_schedule(T2Runtime& runtime, std::string_view name,
                                                      std::string_view schedule, uint64_t time_of_day,
                                                      bool has_arrived) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    const ScheduleCandidate* candidate = filed_schedule(runtime, schedule, found->npc);
    if (!candidate) return anvil::unexpected(call_error(ScheduleCallErrorKind::UnknownSchedule, found->npc));

    ScheduleCursor& cursor = *found->cursor;
    // Only repositions the cursor by time of day with the caller's arrival flag; no writes are
    // applied and nothing is queued.
    cursor = cursor_at_time(candidate->name, *candidate->item, time_of_day, has_arrived);
    return ScheduleCurrentAction{&cursor.current().destination, cursor.item_time(), has_arrived};
}

ScheduleResult<std::optional<ScheduleState>> execute_schedule(T2Runtime& runtime, std::string_view name,
                                                              uint64_t time_of_day, uint64_t now) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    auto advance = advance_schedule(*found->cursor, time_of_day);
    // Not due yet is a success with no state; only the left item's departure writes run here, and
    // the new item's arrival is left to arrive_at_destination, execute_any_schedule or
    // end_schedule.
    if (!advance) return std::optional<ScheduleState>();
    run_with_npc_fact(runtime.database, found->npc, [&] { apply(runtime, now, advance->left->on_departure_writes); });
    return std::optional<ScheduleState>(
        ScheduleState{&advance->next->destination, advance->time, advance->left->on_departure_actions});
}

std::optional<ScheduleExecuteAny> execute_any_schedule(T2Runtime& runtime, uint64_t time_of_day, uint64_t day_start) {
    // The map walks names in byte order and only a strictly earlier `next_time` replaces the
    // choice, so of equally due NPCs the first name wins.
    std::string_view npc;
    ScheduleCursor* due = nullptr;
    for (auto& [name, cursor] : runtime.schedule_cursors) {
        if (cursor.next_time <= time_of_day && (!due || cursor.next_time < due->next_time)) {
            npc = name;
            due = &cursor;
        }
    }
    if (!due) return std::nullopt;

    ScheduleExecuteAny result{npc, nullptr, {}, {}, {}, 0};
    // An NPC that never reached the item it is leaving gets that item's arrival writes first,
    // dated day_start plus the item's start, so arrival writes precede departure writes.
    if (!due->has_arrived) {
        const ItineraryItem& item = due->current();
        const uint64_t arrival = saturating_add(day_start, due->item_time());
        run_with_npc_fact(runtime.database, npc, [&] { apply(runtime, arrival, item.on_arrival_writes); });
        queue_delayed_actions(runtime, item, arrival);
        result.on_arrival_actions = item.on_arrival_actions;
    }
    auto advance = advance_schedule(*due, time_of_day);
    // The cursor was chosen because its next_time was reached, so advance_schedule is expected to
    // move it.
    if (!advance) anvil::fatal(fmt::format("npc `{}` was due but its schedule did not move", npc));
    run_with_npc_fact(runtime.database, npc, [&] {
        // Departure writes are dated to when the next item became due, day_start plus its start,
        // not to the current time.
        apply(runtime, saturating_add(day_start, advance->time), advance->left->on_departure_writes);
    });
    // Expirations due by day_start plus time_of_day run after this NPC's writes, and their actions
    // are returned with the rest.
    expire_due(runtime.expirator, saturating_add(day_start, time_of_day), runtime.database, result.expiration_actions);
    result.point = &advance->next->destination;
    result.on_departure_actions = advance->left->on_departure_actions;
    result.time = advance->time;
    return result;
}

ScheduleResult<std::span<const Action>> arrive_at_destination(T2Runtime& runtime, std::string_view name,
                                                              uint64_t now) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    ScheduleCursor& cursor = *found->cursor;
    const ItineraryItem& item = cursor.current();
    // Marks arrival and applies the current item's arrival writes and delayed actions at `now`.
    cursor.has_arrived = true;
    run_with_npc_fact(runtime.database, found->npc, [&] { apply(runtime, now, item.on_arrival_writes); });
    queue_delayed_actions(runtime, item, now);
    return std::span<const Action>(item.on_arrival_actions);
}

ScheduleResult<ScheduleCurrentAction> current_schedule_action(const T2Runtime& runtime, std::string_view name) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    const ScheduleCursor& cursor = *found->cursor;
    return ScheduleCurrentAction{&cursor.current().destination, cursor.item_time(), cursor.has_arrived};
}

ScheduleResult<const Point*> current_destination(const T2Runtime& runtime, std::string_view name) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    return &found->cursor->current().destination;
}

ScheduleResult<bool> has_arrived(const T2Runtime& runtime, std::string_view name) {
    auto npc = resolve_schedule_npc(runtime, name);
    if (!npc) return anvil::unexpected(std::move(npc).error());
    const ScheduleCursor* cursor = cursor_of(runtime, *npc);
    // Unlike the calls built on npc_cursor, a known NPC without a cursor answers false rather than
    // NoCursor.
    return cursor && cursor->has_arrived;
}

ScheduleResult<bool> will_execute(const T2Runtime& runtime, std::string_view name, uint64_t time) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    // Example: on an item whose successor starts at 1200, time 1199 gives false and 1200 true; on
    // the last item next_time is kNoNextItem, so only that maximum gives true.
    return time >= found->cursor->next_time;
}

ScheduleResult<std::optional<std::string_view>> running_schedule_name(const T2Runtime& runtime,
                                                                      std::string_view name) {
    auto npc = resolve_schedule_npc(runtime, name);
    if (!npc) return anvil::unexpected(std::move(npc).error());
    const ScheduleCursor* cursor = cursor_of(runtime, *npc);
    // No cursor yields an empty optional rather than an error.
    if (!cursor) return std::optional<std::string_view>();
    return std::optional<std::string_view>(cursor->schedule_name);
}

ScheduleResult<ScheduleEnd> end_schedule(T2Runtime& runtime, std::string_view name, uint64_t now) {
    auto found = npc_cursor(runtime, name);
    if (!found) return anvil::unexpected(std::move(found).error());
    const ScheduleCursor& cursor = *found->cursor;
    const Itinerary& items = items_of(*cursor.schedule);
    // items_of stops the program on an empty itinerary, so this cannot wrap. With three items and
    // the cursor on index 1 the warning reads "(1/2)", and the end still goes ahead.
    const uint64_t last = items.size() - 1;
    if (cursor.index != last)
        log_error(builtins_log(), "\tWarning: {}'s schedule ended prematurely ({}/{})", found->npc, cursor.index, last);

    ScheduleEnd result;
    // A pending arrival at the current item is completed first, without queuing its delayed
    // actions.
    if (!cursor.has_arrived) {
        const ItineraryItem& item = cursor.current();
        run_with_npc_fact(runtime.database, found->npc, [&] { apply(runtime, now, item.on_arrival_writes); });
        result.on_arrival_actions = item.on_arrival_actions;
    }
    // The departure writes are those of the itinerary's last item, whichever item the cursor is
    // on, followed by the schedule's end writes; the cursor itself is left as it is.
    const ItineraryItem& final_item = std::prev(items.end())->second;
    run_with_npc_fact(runtime.database, found->npc, [&] {
        apply(runtime, now, final_item.on_departure_writes);
        apply(runtime, now, cursor.schedule->end_writes);
    });
    result.on_departure_actions = final_item.on_departure_actions;
    return result;
}

}  // namespace t2
