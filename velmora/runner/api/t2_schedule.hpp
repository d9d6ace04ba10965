#pragma once
// The `t2` builtins of NPC schedules, the game clock and the saved timed effects. Scripts request
// a schedule for an NPC, start or reposition it, move NPCs on item by item (also NPCs whose
// arrival no script reports), read where each NPC should be, push the game time and the player's
// location into the dialogue's facts, begin a new game and keep the pending timed effects in
// their save games as text.
//
// Calls for an unknown NPC, for an NPC before the first `t2_begin_game`, or naming a schedule not
// filed under the NPC fail for the script and change nothing.

#include <cstdint>
#include <optional>

#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::t2 {

// The builtins, listed in the module's one table (`t2_builtins()`, t2.hpp) among the
// conversation and world-fact builtins, in the module's registration order.
Result<vm::Value, MessageError> t2_request_schedule(vm::Context& cx, vm::String* npc);
Result<vm::Value, MessageError> t2_schedule_start(vm::Context& cx, vm::String* npc, vm::String* schedule,
                                                  uint64_t now, bool skip_arrival_writes);
Result<vm::Value, MessageError> t2_schedule_reload(vm::Context& cx, vm::String* npc, vm::String* schedule,
                                                   uint64_t time_of_day, bool has_arrived);
Result<std::optional<vm::Value>, MessageError> t2_schedule_execute(vm::Context& cx, vm::String* npc, uint64_t now);
std::optional<vm::Value> t2_schedule_execute_any(vm::Context& cx, uint64_t time_of_day, uint64_t day_start);
Result<vm::Value, MessageError> t2_schedule_arrived_at_destination(vm::Context& cx, vm::String* npc, uint64_t now);
Result<vm::Value, MessageError> t2_schedule_current_action(vm::Context& cx, vm::String* npc);
Result<bool, MessageError> t2_schedule_current_action_has_arrived(vm::Context& cx, vm::String* npc);
Result<vm::Value, MessageError> t2_schedule_current_destination(vm::Context& cx, vm::String* npc);
Result<vm::Value, MessageError> t2_schedule_end(vm::Context& cx, vm::String* npc, uint64_t now);
Result<bool, MessageError> t2_schedule_will_execute(vm::Context& cx, vm::String* npc, uint64_t time);
Result<std::optional<vm::Value>, MessageError> t2_schedule_name(vm::Context& cx, vm::String* npc);
std::optional<vm::Value> t2_tp_to_zone(vm::Context& cx, vm::String* text);
vm::Value t2_update(vm::Context& cx, uint64_t now, vm::String* location);
void t2_begin_game(vm::Context& cx, vm::String* player_name);
vm::Value t2_schedule_serialize_expirator(vm::Context& cx);
void t2_schedule_deserialize_expirator(vm::Context& cx, vm::String* text);

}  // namespace velmora::runner::api::t2
