/*
 * Backs the schedule, clock and saved-effect builtins. Each one borrows the World from the
 * context, takes a mutable borrow when the runtime call takes the runtime non-const and a shared
 * borrow for plain reads, and passes the NPC and schedule names to the matching t2 runtime
 * function. A refusal from the runtime reaches the script as a MessageError holding the runtime's
 * message. A success is turned into a script value: structured outcomes become records through
 * script_record under t2's record names, destinations become formatted text, and action lists
 * become converted JSON.
 */
#include "velmora/runner/api/t2_schedule.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/string.hpp"
#include "t2/program/point.hpp"
#include "t2/facts/date_time.hpp"
#include "t2/database/expirator.hpp"
#include "t2/records/records.hpp"
#include "t2/runtime/clock.hpp"
#include "t2/runtime/schedule.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/t2_records.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::t2 {

namespace {

using world::World;
using Runtime = ::t2::T2Runtime;

// Both overloads stop the process when the game data holds no runtime. The mutable one serves
// builtins holding a mutable borrow, and the const one serves those holding a shared borrow.
Runtime& dialogue_runtime(World& world) {
    // Start-up builds the runtime before any script runs.
    if (!world.game_data->t2_runtime) anvil::fatal("the World has no dialogue runtime");
    return *world.game_data->t2_runtime;
}

const Runtime& dialogue_runtime(const World& world) {
    if (!world.game_data->t2_runtime) anvil::fatal("the World has no dialogue runtime");
    return *world.game_data->t2_runtime;
}

// The script sees only the refusal's message text and nothing else of the ScheduleCallError.
MessageError refused(const ::t2::ScheduleCallError& error) { return MessageError{error.message()}; }

vm::Value text_value(vm::Context& cx, std::string_view text) { return vm::Value::string(vm::intern_string(cx, text)); }

// Destinations reach scripts as the text t2's format_point writes, not as objects.
vm::Value point_value(vm::Context& cx, const ::t2::Point& point) {
    std::string text;
    ::t2::format_point(text, point);
    return text_value(cx, text);
}

// Actions pass through t2's JSON form and then json_to_value, so scripts receive the same shape
// actions_json produces.
vm::Value actions_value(vm::Context& cx, std::span<const ::t2::Action> actions) {
    return anvil::stdlib::json_to_value(cx, ::t2::actions_json(actions));
}

// state.point is dereferenced unchecked, so every successful start or execution has to carry a
// point.
vm::Value state_record(vm::Context& cx, const ::t2::ScheduleState& state) {
    return script_record(cx, ::t2::kScheduleStateRecord,
                         ::t2::schedule_state_json(*state.point, state.time, state.actions));
}

// current.point is dereferenced unchecked, so a successful reload or current-action answer has to
// carry a point.
vm::Value current_action_record(vm::Context& cx, const ::t2::ScheduleCurrentAction& current) {
    return script_record(cx, ::t2::kScheduleCurrentActionRecord,
                         ::t2::schedule_current_action_json(*current.point, current.time, current.has_arrived));
}

}  // namespace

// ---- Choosing and positioning -----------------------------------------------------------------

Result<vm::Value, MessageError> t2_request_schedule(vm::Context& cx, vm::String* npc) {
    auto world = borrow_mut<World>(cx);
    // The choice draws from the script standard library's random generator, so the same generator
    // state gives the same schedule.
    auto chosen = ::t2::select_schedule(dialogue_runtime(*world), npc->view(), anvil::stdlib::stdlib_rng(cx));
    if (!chosen) return unexpected(refused(chosen.error()));
    // On success the script gets the chosen schedule's name as a string.
    return text_value(cx, *chosen);
}

Result<vm::Value, MessageError> t2_schedule_start(vm::Context& cx, vm::String* npc, vm::String* schedule,
                                                  uint64_t now, bool skip_arrival_writes) {
    auto world = borrow_mut<World>(cx);
    // skip_arrival_writes is handed to the runtime unchanged; this layer does not interpret it.
    auto started = ::t2::start_schedule(dialogue_runtime(*world), npc->view(), schedule->view(), now, skip_arrival_writes);
    if (!started) return unexpected(refused(started.error()));
    return state_record(cx, *started);
}

Result<vm::Value, MessageError> t2_schedule_reload(vm::Context& cx, vm::String* npc, vm::String* schedule,
                                                   uint64_t time_of_day, bool has_arrived) {
    auto world = borrow_mut<World>(cx);
    // Unlike a start, a reload answers with the current-action record, not a full schedule state.
    auto placed = ::t2::reload_schedule(dialogue_runtime(*world), npc->view(), schedule->view(), time_of_day, has_arrived);
    if (!placed) return unexpected(refused(placed.error()));
    return current_action_record(cx, *placed);
}

// ---- Moving on ----------------------------------------------------------------------------------

Result<std::optional<vm::Value>, MessageError> t2_schedule_execute(vm::Context& cx, vm::String* npc, uint64_t now) {
    auto world = borrow_mut<World>(cx);
    // The time of day is derived from `now`, and `now` is passed as well. With a day length D, now
    // = 2D + 30 gives time of day 30.
    auto moved = ::t2::execute_schedule(dialogue_runtime(*world), npc->view(), now % ::t2::kSecondsPerDay, now);
    if (!moved) return unexpected(refused(moved.error()));
    // A call that succeeds without moving the NPC gives none to the script, which is distinct from
    // the error path.
    if (!*moved) return std::optional<vm::Value>();
    return std::optional<vm::Value>(state_record(cx, **moved));
}

// There is no error path here: when the runtime reports no move, for whatever reason, the script
// gets none.
std::optional<vm::Value> t2_schedule_execute_any(vm::Context& cx, uint64_t time_of_day, uint64_t day_start) {
    auto world = borrow_mut<World>(cx);
    auto moved = ::t2::execute_any_schedule(dialogue_runtime(*world), time_of_day, day_start);
    if (!moved) return std::nullopt;
    // The record carries the moved NPC, its destination, the arrival, expiration and departure
    // action lists, and the time.
    return script_record(cx, ::t2::kScheduleExecuteAnyRecord,
                         ::t2::schedule_execute_any_json(moved->npc, *moved->point, moved->on_arrival_actions,
                                                         moved->expiration_actions, moved->on_departure_actions,
                                                         moved->time));
}

Result<vm::Value, MessageError> t2_schedule_arrived_at_destination(vm::Context& cx, vm::String* npc, uint64_t now) {
    auto world = borrow_mut<World>(cx);
    // On success the actions triggered by arriving come back as a converted action list.
    auto actions = ::t2::arrive_at_destination(dialogue_runtime(*world), npc->view(), now);
    if (!actions) return unexpected(refused(actions.error()));
    return actions_value(cx, *actions);
}

// ---- Reading the cursor -------------------------------------------------------------------------

Result<vm::Value, MessageError> t2_schedule_current_action(vm::Context& cx, vm::String* npc) {
    auto world = borrow_mut<World>(cx);
    auto current = ::t2::current_schedule_action(dialogue_runtime(*world), npc->view());
    if (!current) return unexpected(refused(current.error()));
    return current_action_record(cx, *current);
}

Result<bool, MessageError> t2_schedule_current_action_has_arrived(vm::Context& cx, vm::String* npc) {
    // A shared borrow is enough here because the const overload of dialogue_runtime serves
    // read-only queries.
    auto world = borrow<World>(cx);
    auto arrived = ::t2::has_arrived(dialogue_runtime(*world), npc->view());
    if (!arrived) return unexpected(refused(arrived.error()));
    return *arrived;
}

Result<vm::Value, MessageError> t2_schedule_current_destination(vm::Context& cx, vm::String* npc) {
    auto world = borrow<World>(cx);
    auto point = ::t2::current_destination(dialogue_runtime(*world), npc->view());
    if (!point) return unexpected(refused(point.error()));
    // The success value is dereferenced once more, so a successful answer always carries a
    // destination.
    return point_value(cx, **point);
}

Result<vm::Value, MessageError> t2_schedule_end(vm::Context& cx, vm::String* npc, uint64_t now) {
    auto world = borrow_mut<World>(cx);
    auto ended = ::t2::end_schedule(dialogue_runtime(*world), npc->view(), now);
    if (!ended) return unexpected(refused(ended.error()));
    // The end record holds only the arrival and departure action lists.
    return script_record(cx, ::t2::kScheduleEndRecord,
                         ::t2::schedule_end_json(ended->on_arrival_actions, ended->on_departure_actions));
}

Result<bool, MessageError> t2_schedule_will_execute(vm::Context& cx, vm::String* npc, uint64_t time) {
    auto world = borrow<World>(cx);
    // This gives true or false for whether the NPC's schedule would execute at `time`, as the
    // runtime computes it.
    auto due = ::t2::will_execute(dialogue_runtime(*world), npc->view(), time);
    if (!due) return unexpected(refused(due.error()));
    return *due;
}

Result<std::optional<vm::Value>, MessageError> t2_schedule_name(vm::Context& cx, vm::String* npc) {
    auto world = borrow<World>(cx);
    auto name = ::t2::running_schedule_name(dialogue_runtime(*world), npc->view());
    if (!name) return unexpected(refused(name.error()));
    // An NPC with no running schedule gives none rather than an error.
    if (!*name) return std::optional<vm::Value>();
    return std::optional<vm::Value>(text_value(cx, **name));
}

std::optional<vm::Value> t2_tp_to_zone(vm::Context& cx, vm::String* text) {
    auto world = borrow<World>(cx);
    const auto& zones = dialogue_runtime(*world).program.zones;
    // The lookup is an exact key match in the program's zone map: unknown text gives none, and a
    // hit gives the mapped text.
    auto zone = zones.find(text->view());
    if (zone == zones.end()) return std::nullopt;
    return text_value(cx, zone->second);
}

// ---- The clock and the saved effects ----------------------------------------------------------

vm::Value t2_update(vm::Context& cx, uint64_t now, vm::String* location) {
    auto world = borrow_mut<World>(cx);
    // Starting from an empty vector means the result lists only the actions that update_clock
    // appended on this call.
    std::vector<::t2::Action> due;
    ::t2::update_clock(dialogue_runtime(*world), now, location->view(), due);
    return actions_value(cx, due);
}

void t2_begin_game(vm::Context& cx, vm::String* player_name) {
    auto world = borrow_mut<World>(cx);
    ::t2::begin_game(dialogue_runtime(*world), player_name->view());
}

vm::Value t2_schedule_serialize_expirator(vm::Context& cx) {
    auto world = borrow<World>(cx);
    // The pending timed effects are written out as text for save games, and the text is handed
    // back unchanged.
    return text_value(cx, ::t2::serialize_expirator(dialogue_runtime(*world).expirator));
}

void t2_schedule_deserialize_expirator(vm::Context& cx, vm::String* text) {
    auto world = borrow_mut<World>(cx);
    ::t2::read_expirator_text(dialogue_runtime(*world), text->view());
}

}  // namespace velmora::runner::api::t2
