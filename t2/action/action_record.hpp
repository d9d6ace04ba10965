#pragma once
// The JSON record form of an action, as delayed actions are saved and as scripts receive them:
// an object whose "type" names the kind and whose "content" holds the payload,
// {"type":"item","content":{"item_id":"apple","count":1}}. "no_speaker" has no content.
//
// The text writer puts "type" first and the payload members in their declared order, with no
// white space. The reader takes the object forms only: the two keys in either order, other keys
// skipped wherever they stand, payload members in any order; a key given twice, a missing
// required member, a number out of its range or a name that is not exactly one of the kinds
// fails the whole read.

#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/json/json_tree.hpp"

namespace t2 {

// The kind a record's "type" names (exact comparison, letter case included).
anvil::Result<ActionKind, JsonShapeError> action_variant_from_name(std::string_view name);

anvil::Result<Action, JsonShapeError> deserialize_action(JsonRef value);

// The payload readers, each from an object whose members may come in any order.
anvil::Result<ItemsData, JsonShapeError> read_items_data(JsonRef value);
anvil::Result<HeartPointData, JsonShapeError> read_heart_point_data(JsonRef value);
anvil::Result<AnimationData, JsonShapeError> read_animation_data(JsonRef value);
anvil::Result<OutfitData, JsonShapeError> read_outfit_data(JsonRef value);
anvil::Result<BarkRequestData, JsonShapeError> read_bark_request_data(JsonRef value);
anvil::Result<ActivityData, JsonShapeError> read_activity_data(JsonRef value);
anvil::Result<RoutineData, JsonShapeError> read_routine_data(JsonRef value);
anvil::Result<Point, JsonShapeError> read_point(JsonRef value);
// "thought" or "speech" (not the other names dialogue sources accept).
anvil::Result<BubbleKind, JsonShapeError> read_bubble_kind(JsonRef value);

// Appends the record as compact JSON text. An absent optional text is null (also the whole
// content of "can_talk" and "spoke_to"); a heart-point amount in the shortest form that reads
// back as the same 32-bit float, keeping a fraction ("5.0"), and null when it is not finite.
void serialize_action_text(std::string& out, const Action& action);
// The content alone (nothing for "no_speaker").
void serialize_action_content(std::string& out, const Action& action);
// {"location_id":"…","point_name":"…"}
void serialize_point_text(std::string& out, const Point& point);

}  // namespace t2
