/*
 * Reads and writes `Action`s as JSON objects of the form {"type": name, "content": value}.
 * `deserialize_action` reads the type name, maps it to an `ActionKind` through `kActionNames`, and
 * then `read_payload` picks the reader for that kind's content. Record readers fetch their members
 * by name with `json_read::fields` and require or allow each one. Every failure is a
 * `JsonShapeError`, passed straight up through `ANVIL_TRY` so the first one ends the read. Writing
 * mirrors reading: `serialize_action_text` writes the type and, unless the kind is no_speaker, the
 * content written by `serialize_action_content`.
 */
#include "t2/action/action_record.hpp"

#include <array>
#include <optional>

#include "anvil/stdlib/json_document.hpp"
#include "t2/json/json_read.hpp"

namespace t2 {

namespace {

using json_read::missing_field;
using json_read::read_f32;
using json_read::read_i64;
using json_read::read_optional_string;
using json_read::read_string;

template <class T>
using Read = anvil::Result<T, JsonShapeError>;

// The members of a record object by name, each at most once; other keys are skipped.
template <size_t N>
Read<std::array<std::optional<JsonRef>, N>> record_members(JsonRef value, const std::array<std::string_view, N>& names,
                                                           std::string_view record) {
    // The label "struct <record>" is handed to `json_read::fields` together with the member names.
    // The array it returns has one slot per entry in `names`, in the same order.
    return json_read::fields(value, names, "struct " + std::string(record));
}

// A missing member is reported under `name`, and a present member must read as a string. The view
// is then copied into an owned string.
Read<std::string> required_string(const std::optional<JsonRef>& member, std::string_view name) {
    if (!member) return missing_field(name);
    std::string_view text = ANVIL_TRY(read_string(*member));
    return std::string(text);
}

// Missing and null both mean absent.
Read<std::optional<std::string>> optional_string(const std::optional<JsonRef>& member) {
    // Errors from `read_optional_string` are passed on unchanged.
    if (!member) return std::optional<std::string>();
    std::optional<std::string_view> text = ANVIL_TRY(read_optional_string(*member));
    if (!text) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*text));
}

void write_string(std::string& out, std::string_view text) { anvil::stdlib::write_json_string(out, text); }

// An absent value is written as null, which `optional_string` reads back as absent.
void write_optional(std::string& out, const std::optional<std::string>& text) {
    if (text) write_string(out, *text);
    else out += "null";
}

// Writes `"key":` with the separator before it.
void key(std::string& out, std::string_view name, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

}  // namespace

// This is a linear search over the twenty names. The matching index is the kind code because the
// names are listed in `ActionKind` order. An unknown name gives `unknown_variant` with the full
// list of names.
anvil::Result<ActionKind, JsonShapeError> action_variant_from_name(std::string_view name) {
    for (size_t i = 0; i < kActionNames.size(); ++i)
        if (kActionNames[i] == name) return ActionKind(i);
    return json_read::unknown_variant(name, kActionNames);
}

// "count" is required here even though `ItemsData` defaults it to 1.
anvil::Result<ItemsData, JsonShapeError> read_items_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"item_id", "count"}, "ItemsData"));
    ItemsData data;
    data.item_id = ANVIL_TRY(required_string(m[0], "item_id"));
    if (!m[1]) return missing_field("count");
    data.count = ANVIL_TRY(read_i64(*m[1]));
    return data;
}

// "npc" may be missing or null, but "amount" is required and read as an f32.
anvil::Result<HeartPointData, JsonShapeError> read_heart_point_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"npc", "amount"}, "HeartPointData"));
    HeartPointData data;
    data.npc = ANVIL_TRY(optional_string(m[0]));
    if (!m[1]) return missing_field("amount");
    data.amount = ANVIL_TRY(read_f32(*m[1]));
    return data;
}

// Unlike the other NPC records, this one requires "npc".
anvil::Result<AnimationData, JsonShapeError> read_animation_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"npc", "animation"}, "AnimationData"));
    AnimationData data;
    data.npc = ANVIL_TRY(required_string(m[0], "npc"));
    data.animation = ANVIL_TRY(required_string(m[1], "animation"));
    return data;
}

anvil::Result<OutfitData, JsonShapeError> read_outfit_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"npc", "outfit"}, "OutfitData"));
    OutfitData data;
    data.npc = ANVIL_TRY(required_string(m[0], "npc"));
    data.outfit = ANVIL_TRY(required_string(m[1], "outfit"));
    return data;
}

// The match is exact, so "Speech" is an unknown variant.
anvil::Result<BubbleKind, JsonShapeError> read_bubble_kind(JsonRef value) {
    std::string_view name = ANVIL_TRY(read_string(value));
    if (name == "thought") return BubbleKind::Thought;
    if (name == "speech") return BubbleKind::Speech;
    static constexpr std::array<std::string_view, 2> names = {"thought", "speech"};
    return json_read::unknown_variant(name, names);
}

// "bubble" must be present even though `BarkRequestData` defaults to speech.
anvil::Result<BarkRequestData, JsonShapeError> read_bark_request_data(JsonRef value) {
    auto m = ANVIL_TRY(
        record_members(value, std::array<std::string_view, 3>{"npc", "bark", "bubble"}, "BarkRequestData"));
    BarkRequestData data;
    data.npc = ANVIL_TRY(optional_string(m[0]));
    data.bark = ANVIL_TRY(required_string(m[1], "bark"));
    if (!m[2]) return missing_field("bubble");
    data.bubble = ANVIL_TRY(read_bubble_kind(*m[2]));
    return data;
}

anvil::Result<ActivityData, JsonShapeError> read_activity_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"npc", "activity_id"}, "ActivityData"));
    ActivityData data;
    data.npc = ANVIL_TRY(optional_string(m[0]));
    data.activity_id = ANVIL_TRY(required_string(m[1], "activity_id"));
    return data;
}

// Both members may be missing or null; an absent "routine_id" is stored as no routine.
anvil::Result<RoutineData, JsonShapeError> read_routine_data(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"npc", "routine_id"}, "RoutineData"));
    RoutineData data;
    data.npc = ANVIL_TRY(optional_string(m[0]));
    data.routine_id = ANVIL_TRY(optional_string(m[1]));
    return data;
}

anvil::Result<Point, JsonShapeError> read_point(JsonRef value) {
    auto m = ANVIL_TRY(record_members(value, std::array<std::string_view, 2>{"location_id", "point_name"}, "Point"));
    Point point;
    point.location_id = ANVIL_TRY(required_string(m[0], "location_id"));
    point.point_name = ANVIL_TRY(required_string(m[1], "point_name"));
    return point;
}

namespace {

template <ActionKind K, class T>
Read<Action> wrap(Read<T> payload) {
    // The reader's error is moved out unchanged. `K` must be the kind whose payload type is `T`.
    if (!payload) return anvil::unexpected(std::move(payload.error()));
    return Action::make<K>(std::move(*payload));
}

// The content must be a JSON string. `K` chooses which of the several `std::string` alternatives
// receives it.
template <ActionKind K>
Read<Action> text_payload(JsonRef content) {
    std::string_view text = ANVIL_TRY(read_string(content));
    return Action::make<K>(std::string(text));
}

template <ActionKind K>
Read<Action> optional_payload(std::optional<JsonRef> content) {
    // Missing content and null content both leave the optional empty.
    std::optional<std::string> npc;
    if (content) npc = ANVIL_TRY(optional_string(content));
    return Action::make<K>(std::move(npc));
}

// The payload of kind `kind` from its "content", which may be missing only where it can.
Read<Action> read_payload(ActionKind kind, std::optional<JsonRef> content) {
    using K = ActionKind;
    // These three kinds accept missing content, so they are handled before the check for it.
    // no_speaker also accepts null, but any other value is an invalid type.
    switch (kind) {
        case K::NoSpeaker:
            if (content && !content->is_null()) return json_read::invalid_type(*content, "unit variant");
            return Action::make<K::NoSpeaker>();
        case K::CanTalk: return optional_payload<K::CanTalk>(content);
        case K::SpokeTo: return optional_payload<K::SpokeTo>(content);
        default: break;
    }
    // Every remaining kind needs content.
    if (!content) return missing_field("content");
    JsonRef c = *content;
    switch (kind) {
        case K::Item: return wrap<K::Item>(read_items_data(c));
        case K::Gold: return wrap<K::Gold>(read_i64(c));
        case K::HeartPoints: return wrap<K::HeartPoints>(read_heart_point_data(c));
        case K::Animation: return wrap<K::Animation>(read_animation_data(c));
        case K::Outfit: return wrap<K::Outfit>(read_outfit_data(c));
        case K::Bark: return wrap<K::Bark>(read_bark_request_data(c));
        case K::UnlockRecipe: return text_payload<K::UnlockRecipe>(c);
        case K::Cutscene: return text_payload<K::Cutscene>(c);
        case K::Activity: return wrap<K::Activity>(read_activity_data(c));
        case K::Routine: return wrap<K::Routine>(read_routine_data(c));
        case K::Speaker: return text_payload<K::Speaker>(c);
        case K::Portrait: return text_payload<K::Portrait>(c);
        case K::Effect: return text_payload<K::Effect>(c);
        case K::RenameSpeaker: return text_payload<K::RenameSpeaker>(c);
        case K::Prop: return wrap<K::Prop>(read_point(c));
        case K::DestroyProp: return wrap<K::DestroyProp>(read_point(c));
        case K::Blackout: return wrap<K::Blackout>(read_i64(c));
        // These kinds are already handled by the first switch; they are listed so the switch names
        // every enumerator.
        case K::NoSpeaker:
        case K::CanTalk:
        case K::SpokeTo: break;
    }
    // This is reached only when `kind` holds a value outside the enumerators.
    return missing_field("content");
}

}  // namespace

anvil::Result<Action, JsonShapeError> deserialize_action(JsonRef value) {
    static constexpr std::array<std::string_view, 2> names = {"type", "content"};
    // "content" may be absent here; whether that is allowed depends on the kind, and
    // `read_payload` decides.
    auto [type, content] = ANVIL_TRY(json_read::fields(value, names, "adjacently tagged enum Action"));
    if (!type) return missing_field("type");
    // For example, {"type":"gold","content":5} gives kind Gold and then payload 5 through
    // `read_i64`.
    std::string_view name = ANVIL_TRY(read_string(*type));
    ActionKind kind = ANVIL_TRY(action_variant_from_name(name));
    return read_payload(kind, content);
}

void serialize_point_text(std::string& out, const Point& point) {
    // The keys are written in the order `read_point` lists them, so the output reads back.
    key(out += '{', "location_id", true);
    write_string(out, point.location_id);
    key(out, "point_name");
    write_string(out, point.point_name);
    out += '}';
}

// Only the content value is written, with object keys in the same order the readers list them.
// no_speaker writes nothing, and an absent NPC is written as null.
void serialize_action_content(std::string& out, const Action& action) {
    using K = ActionKind;
    switch (action.kind()) {
        case K::Item: {
            const ItemsData& d = action.get<K::Item>();
            key(out += '{', "item_id", true);
            write_string(out, d.item_id);
            key(out, "count");
            json_read::write_i64(out, d.count);
            out += '}';
            return;
        }
        case K::Gold: json_read::write_i64(out, action.get<K::Gold>()); return;
        case K::HeartPoints: {
            const HeartPointData& d = action.get<K::HeartPoints>();
            key(out += '{', "npc", true);
            write_optional(out, d.npc);
            key(out, "amount");
            json_read::write_f32(out, d.amount);
            out += '}';
            return;
        }
        case K::Animation: {
            const AnimationData& d = action.get<K::Animation>();
            key(out += '{', "npc", true);
            write_string(out, d.npc);
            key(out, "animation");
            write_string(out, d.animation);
            out += '}';
            return;
        }
        case K::Outfit: {
            const OutfitData& d = action.get<K::Outfit>();
            key(out += '{', "npc", true);
            write_string(out, d.npc);
            key(out, "outfit");
            write_string(out, d.outfit);
            out += '}';
            return;
        }
        case K::Bark: {
            const BarkRequestData& d = action.get<K::Bark>();
            key(out += '{', "npc", true);
            write_optional(out, d.npc);
            key(out, "bark");
            write_string(out, d.bark);
            key(out, "bubble");
            write_string(out, bubble_kind_name(d.bubble));
            out += '}';
            return;
        }
        case K::UnlockRecipe: write_string(out, action.get<K::UnlockRecipe>()); return;
        case K::Cutscene: write_string(out, action.get<K::Cutscene>()); return;
        case K::Activity: {
            const ActivityData& d = action.get<K::Activity>();
            key(out += '{', "npc", true);
            write_optional(out, d.npc);
            key(out, "activity_id");
            write_string(out, d.activity_id);
            out += '}';
            return;
        }
        case K::Routine: {
            const RoutineData& d = action.get<K::Routine>();
            key(out += '{', "npc", true);
            write_optional(out, d.npc);
            key(out, "routine_id");
            write_optional(out, d.routine_id);
            out += '}';
            return;
        }
        case K::CanTalk: write_optional(out, action.get<K::CanTalk>()); return;
        case K::SpokeTo: write_optional(out, action.get<K::SpokeTo>()); return;
        case K::Speaker: write_string(out, action.get<K::Speaker>()); return;
        case K::Portrait: write_string(out, action.get<K::Portrait>()); return;
        case K::Effect: write_string(out, action.get<K::Effect>()); return;
        case K::NoSpeaker: return;
        case K::RenameSpeaker: write_string(out, action.get<K::RenameSpeaker>()); return;
        case K::Prop: serialize_point_text(out, action.get<K::Prop>()); return;
        case K::DestroyProp: serialize_point_text(out, action.get<K::DestroyProp>()); return;
        case K::Blackout: json_read::write_i64(out, action.get<K::Blackout>()); return;
    }
}

// For example, gold 5 becomes {"type":"gold","content":5}, and no_speaker becomes
// {"type":"no_speaker"}, which `read_payload` accepts because no_speaker allows missing content.
// The type name is written without escaping.
void serialize_action_text(std::string& out, const Action& action) {
    out += "{\"type\":\"";
    out += action_name(action.kind());
    out += '"';
    if (action.kind() != ActionKind::NoSpeaker) {
        out += ",\"content\":";
        serialize_action_content(out, action);
    }
    out += '}';
}

}  // namespace t2
