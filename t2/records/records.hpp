#pragma once
// Dialogue values as scripts receive them: every value a dialogue builtin hands over is written
// as an in-memory JSON value in these shapes and converted for the script as a whole. Objects keep
// their members in byte order of the keys. A 32-bit float widens exactly to a double, and is null
// when it is not finite; times and weights are unsigned integers.
//
// A record is the content of a script object {type, content}: the record's name and one of the
// contents below.

#include <cstdint>
#include <span>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "t2/action/action.hpp"
#include "t2/program/point.hpp"
#include "t2/program/program.hpp"
#include "t2/conversation/lines.hpp"
#include "t2/database/requirement.hpp"
#include "t2/facts/template_string.hpp"
#include "t2/facts/world_fact.hpp"

namespace t2 {

using anvil::stdlib::JsonValue;

// The record names.
inline constexpr std::string_view kConversationStateRecord = "conversation_state";
inline constexpr std::string_view kPortraitFallbackRecord = "portrait_fallback";
inline constexpr std::string_view kScheduleStateRecord = "schedule_state";
inline constexpr std::string_view kScheduleCurrentActionRecord = "schedule_current_action";
inline constexpr std::string_view kScheduleExecuteAnyRecord = "schedule_execute_any";
inline constexpr std::string_view kScheduleEndRecord = "schedule_end";
inline constexpr std::string_view kWorldRecord = "world";

// "Equal", "NotEqual", "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual".
std::string_view comparator_variant_name(Comparator comparator);

JsonValue f32_json(float value);
// {location_id, point_name}
JsonValue point_json(const Point& point);
// {type, content}; "no_speaker" has only "type". An absent NPC or routine is null.
JsonValue action_json(const Action& action);
JsonValue actions_json(std::span<const Action> actions);
// {type: "string" | "float" | "i64", content} or {type: "undefined"}.
JsonValue world_fact_json(const WorldFact& fact);
// The parts in order, each {"Query": name} or {"Resolved": fact}.
JsonValue template_json(const Template& t);
// {"WorldFactCheck": {…}}, {"Any": [[members…], ignore_priority]} or "Empty".
JsonValue requirement_json(const Requirement& requirement);
JsonValue requirements_json(std::span<const Requirement> requirements);
// {line_id, requirements}
JsonValue next_line_json(const NextLine& next_line);
// {local, next_lines}
JsonValue prompt_json(const Prompt& prompt);
// {type: "prompts" | "next_lines", content} or {type: "finish"}.
JsonValue next_line_behavior_json(const NextLineBehavior& behavior);
// Fact name → fact, for every fact.
JsonValue database_json(const Database& database);

// Record contents.
JsonValue conversation_state_json(std::string_view line_id, const Line& line);
JsonValue portrait_fallback_json(const PortraitFallback& fallback);
JsonValue schedule_state_json(const Point& point, uint64_t time, std::span<const Action> actions);
JsonValue schedule_current_action_json(const Point& point, uint64_t time, bool has_arrived);
JsonValue schedule_execute_any_json(std::string_view npc_id, const Point& point,
                                    std::span<const Action> on_arrival_actions,
                                    std::span<const Action> expiration_actions,
                                    std::span<const Action> on_departure_actions, uint64_t time);
JsonValue schedule_end_json(std::span<const Action> on_arrival_actions, std::span<const Action> on_departure_actions);

}  // namespace t2
