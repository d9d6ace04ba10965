/*
 * Serialises compiled records into `JsonValue` trees for the runtime: actions, requirements, world
 * facts and templates, conversation lines, schedule steps and the fact database. Objects come from
 * the variadic `object` helper, which takes members in the order passed. Tagged values are
 * `{"content", "type"}` objects, with content omitted for payload-free kinds. The public functions
 * compose one another: `conversation_state_json` goes through `actions_json`, `action_json` and
 * `action_content`, and `requirements_json` and `requirement_json` call each other to handle
 * nested `Any` groups.
 */
#include "t2/records/records.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace t2 {

using anvil::stdlib::JsonMember;

namespace {

JsonValue text(std::string_view s) { return JsonValue::string(std::string(s)); }

// An absent string becomes a default-constructed `JsonValue` rather than an empty string.
JsonValue optional_text(const std::optional<std::string>& s) { return s ? text(*s) : JsonValue(); }

// Members in byte order of their keys, so that `JsonValue::object` need not sort them.
template <class... Members>
JsonValue object(Members&&... members) {
    JsonValue::Object out;
    // The reserve matches the member count exactly, so the pack's push_backs never reallocate.
    out.reserve(sizeof...(members));
    (out.push_back(std::forward<Members>(members)), ...);
    return JsonValue::object(std::move(out));
}

JsonMember member(std::string_view key, JsonValue value) { return JsonMember(key, std::move(value)); }

JsonValue tagged(std::string_view type, JsonValue content) {
    // "content" is passed before "type" to keep the members in byte order.
    return object(member("content", std::move(content)), member("type", text(type)));
}
JsonValue tagged(std::string_view type) { return object(member("type", text(type))); }

template <class T, class Write>
JsonValue array_of(std::span<const T> items, Write write) {
    JsonValue::Array out;
    out.reserve(items.size());
    for (const T& item : items) out.push_back(write(item));
    return JsonValue::array(std::move(out));
}

JsonValue action_content(const Action& action) {
    // Each kind's content shape is fixed per case. Kinds holding one value emit that value bare,
    // without an object.
    switch (action.kind()) {
        case ActionKind::Item: {
            const ItemsData& d = action.get<ActionKind::Item>();
            return object(member("item_id", text(d.item_id)), member("count", JsonValue::integer(d.count)));
        }
        // Gold, like Blackout, is emitted as a bare integer.
        case ActionKind::Gold: return JsonValue::integer(action.get<ActionKind::Gold>());
        case ActionKind::HeartPoints: {
            const HeartPointData& d = action.get<ActionKind::HeartPoints>();
            return object(member("amount", f32_json(d.amount)), member("npc", optional_text(d.npc)));
        }
        case ActionKind::Animation: {
            const AnimationData& d = action.get<ActionKind::Animation>();
            return object(member("animation", text(d.animation)), member("npc", text(d.npc)));
        }
        case ActionKind::Outfit: {
            const OutfitData& d = action.get<ActionKind::Outfit>();
            return object(member("npc", text(d.npc)), member("outfit", text(d.outfit)));
        }
        case ActionKind::Bark: {
            const BarkRequestData& d = action.get<ActionKind::Bark>();
            return object(member("bark", text(d.bark)), member("bubble", text(bubble_kind_name(d.bubble))),
                          member("npc", optional_text(d.npc)));
        }
        case ActionKind::UnlockRecipe: return text(action.get<ActionKind::UnlockRecipe>());
        case ActionKind::Cutscene: return text(action.get<ActionKind::Cutscene>());
        case ActionKind::Activity: {
            const ActivityData& d = action.get<ActionKind::Activity>();
            return object(member("activity_id", text(d.activity_id)), member("npc", optional_text(d.npc)));
        }
        case ActionKind::Routine: {
            const RoutineData& d = action.get<ActionKind::Routine>();
            return object(member("npc", optional_text(d.npc)), member("routine_id", optional_text(d.routine_id)));
        }
        case ActionKind::CanTalk: return optional_text(action.get<ActionKind::CanTalk>());
        case ActionKind::SpokeTo: return optional_text(action.get<ActionKind::SpokeTo>());
        case ActionKind::Speaker: return text(action.get<ActionKind::Speaker>());
        case ActionKind::Portrait: return text(action.get<ActionKind::Portrait>());
        case ActionKind::Effect: return text(action.get<ActionKind::Effect>());
        // NoSpeaker has no payload and falls through to the default `JsonValue`. `action_json`
        // never asks for its content.
        case ActionKind::NoSpeaker: break;
        case ActionKind::RenameSpeaker: return text(action.get<ActionKind::RenameSpeaker>());
        // Props are emitted as `{location_id, point_name}` objects, unlike the schedule records,
        // which use the "location/point" text.
        case ActionKind::Prop: return point_json(action.get<ActionKind::Prop>());
        case ActionKind::DestroyProp: return point_json(action.get<ActionKind::DestroyProp>());
        case ActionKind::Blackout: return JsonValue::integer(action.get<ActionKind::Blackout>());
    }
    return JsonValue();
}

JsonValue world_fact_check_json(const WorldFactCheck& check) {
    return object(member("comparator", text(comparator_variant_name(check.comparator))),
                  member("name", template_json(check.name)),
                  member("numeric_must_be_positive", JsonValue::boolean(check.numeric_must_be_positive)),
                  member("parser", check.parser ? text(fact_parser_variant_name(*check.parser)) : JsonValue()),
                  member("priority_value", JsonValue::unsigned_integer(check.priority_value)),
                  member("subtract", optional_text(check.subtract)),
                  member("subtract_from", optional_text(check.subtract_from)),
                  member("value", template_json(check.value)));
}

}  // namespace

std::string_view comparator_variant_name(Comparator comparator) {
    static constexpr std::array<std::string_view, 6> kNames = {
        "Equal", "NotEqual", "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual",
    };
    // The name is taken by the comparator's numeric code, so the array order must match the enum's
    // codes.
    return kNames[size_t(comparator)];
}

// Non-finite floats (NaN, infinities) have no JSON number form and become a default `JsonValue`.
// For example, 1.5f becomes 1.5.
JsonValue f32_json(float value) { return std::isfinite(value) ? JsonValue::number(double(value)) : JsonValue(); }

JsonValue point_json(const Point& point) {
    return object(member("location_id", text(point.location_id)), member("point_name", text(point.point_name)));
}

JsonValue action_json(const Action& action) {
    const std::string_view type = action_name(action.kind());
    // NoSpeaker is emitted as `{"type": name}` with no content member.
    if (action.kind() == ActionKind::NoSpeaker) return tagged(type);
    return tagged(type, action_content(action));
}

JsonValue actions_json(std::span<const Action> actions) { return array_of(actions, action_json); }

JsonValue world_fact_json(const WorldFact& fact) {
    const std::string_view type = world_fact_kind_name(fact.kind());
    switch (fact.kind()) {
        case WorldFactKind::String: return tagged(type, text(*fact.if_string()));
        case WorldFactKind::Float: return tagged(type, f32_json(*fact.if_f32()));
        case WorldFactKind::I64: return tagged(type, JsonValue::integer(*fact.if_i64()));
        case WorldFactKind::Undefined: break;
    }
    // Undefined facts carry no value and are emitted with only their type.
    return tagged(type);
}

JsonValue template_json(const Template& t) {
    return array_of(std::span<const TemplatePart>(t.parts), [](const TemplatePart& part) {
        // Each part becomes a one-member object: `{"Query": name}` for an unresolved query, and
        // otherwise `{"Resolved": fact}`, the part then being read as a `WorldFact`.
        if (const auto* query = std::get_if<TemplateQuery>(&part)) return object(member("Query", text(query->name)));
        return object(member("Resolved", world_fact_json(std::get<WorldFact>(part))));
    });
}

JsonValue requirement_json(const Requirement& requirement) {
    // A check becomes `{"WorldFactCheck": ...}`. An Any group becomes `{"Any": [members,
    // ignore_priority]}`, a two-element array whose members recurse through `requirements_json`.
    // Anything else becomes the bare string "Empty".
    if (const WorldFactCheck* check = requirement.if_check())
        return object(member("WorldFactCheck", world_fact_check_json(*check)));
    if (const AnyRequirement* any = requirement.if_any()) {
        JsonValue::Array pair;
        pair.push_back(requirements_json(any->members));
        pair.push_back(JsonValue::boolean(any->ignore_priority));
        return object(member("Any", JsonValue::array(std::move(pair))));
    }
    return text("Empty");
}

JsonValue requirements_json(std::span<const Requirement> requirements) {
    return array_of(requirements, requirement_json);
}

JsonValue next_line_json(const NextLine& next_line) {
    return object(member("line_id", text(next_line.line_id)),
                  member("requirements", requirements_json(next_line.requirements)));
}

JsonValue prompt_json(const Prompt& prompt) {
    return object(member("local", text(prompt.local)),
                  member("next_lines", array_of(std::span<const NextLine>(prompt.next_lines), next_line_json)));
}

JsonValue next_line_behavior_json(const NextLineBehavior& behavior) {
    // Prompts are tested before next lines. A behaviour with neither becomes "finish" with no
    // content.
    if (const auto* prompts = behavior.if_prompts())
        return tagged("prompts", array_of(std::span<const Prompt>(*prompts), prompt_json));
    if (const auto* next_lines = behavior.if_next_lines())
        return tagged("next_lines", array_of(std::span<const NextLine>(*next_lines), next_line_json));
    return tagged("finish");
}

JsonValue database_json(const Database& database) {
    JsonValue::Object members;
    members.reserve(database.size());
    // Members follow the order of `database.names()`, and each listed name is dereferenced through
    // `get`, so every name must have a fact.
    for (std::string_view name : database.names()) members.emplace_back(name, world_fact_json(*database.get(name)));
    return JsonValue::object(std::move(members));
}

JsonValue conversation_state_json(std::string_view line_id, const Line& line) {
    return object(member("actions", actions_json(line.actions)), member("line_id", text(line_id)),
                  member("local", text(line.local)),
                  member("next_line_behavior", next_line_behavior_json(line.next_line_behavior)));
}

JsonValue portrait_fallback_json(const PortraitFallback& fallback) {
    return object(member("effect", optional_text(fallback.effect)), member("portrait_name", text(fallback.portrait)));
}

JsonValue schedule_state_json(const Point& point, uint64_t time, std::span<const Action> actions) {
    // The point is written in its text form, so {"farm", "well"} becomes "farm/well".
    return object(member("actions", actions_json(actions)), member("point", text(format_point(point))),
                  member("time", JsonValue::unsigned_integer(time)));
}

JsonValue schedule_current_action_json(const Point& point, uint64_t time, bool has_arrived) {
    return object(member("has_arrived", JsonValue::boolean(has_arrived)), member("point", text(format_point(point))),
                  member("time", JsonValue::unsigned_integer(time)));
}

JsonValue schedule_execute_any_json(std::string_view npc_id, const Point& point,
                                    std::span<const Action> on_arrival_actions,
                                    std::span<const Action> expiration_actions,
                                    std::span<const Action> on_departure_actions, uint64_t time) {
    // Keys are passed in byte order: the three action lists sit between "npc_id" and "point" by
    // their spelling, not by when they run.
    return object(member("expiration_actions", actions_json(expiration_actions)), member("npc_id", text(npc_id)),
                  member("on_arrival_actions", actions_json(on_arrival_actions)),
                  member("on_departure_actions", actions_json(on_departure_actions)),
                  member("point", text(format_point(point))), member("time", JsonValue::unsigned_integer(time)));
}

JsonValue schedule_end_json(std::span<const Action> on_arrival_actions, std::span<const Action> on_departure_actions) {
    // The schedule's end carries only the arrival and departure actions: no point, time or NPC.
    return object(member("on_arrival_actions", actions_json(on_arrival_actions)),
                  member("on_departure_actions", actions_json(on_departure_actions)));
}

}  // namespace t2
