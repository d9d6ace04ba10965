#pragma once
// The object events. An event's value is also the index of its handler slot in every object and
// instance; scripts name the events in snake_case where they define objects from a struct.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::world {

enum class ObjectEvent : uint8_t {
    Create = 0,
    Destroy = 1,
    Cleanup = 2,
    RoomStart = 3,
    RoomEnd = 4,
    StepBegin = 5,
    Step = 6,
    StepEnd = 7,
    DrawBegin = 8,
    Draw = 9,
    DrawEnd = 10,
    AnimationEnd = 11,
};

inline constexpr size_t kObjectEventCount = 12;

// The events in value order.
inline constexpr std::array<ObjectEvent, kObjectEventCount> kObjectEvents = {
    ObjectEvent::Create,    ObjectEvent::Destroy, ObjectEvent::Cleanup,   ObjectEvent::RoomStart,
    ObjectEvent::RoomEnd,   ObjectEvent::StepBegin, ObjectEvent::Step,    ObjectEvent::StepEnd,
    ObjectEvent::DrawBegin, ObjectEvent::Draw,    ObjectEvent::DrawEnd, ObjectEvent::AnimationEnd,
};

// "create", "room_start", "animation_end", ...
std::string_view object_event_name(ObjectEvent event);
// The member name scripts see in the `ObjectEvent` enum: "Create", "RoomStart", ...
std::string_view object_event_variant(ObjectEvent event);
// The event of a snake_case name; none for any other text.
std::optional<ObjectEvent> object_event_from_name(std::string_view name);
// The event of an enum value; none outside 0 to 11.
std::optional<ObjectEvent> object_event_from_value(int64_t value);

constexpr size_t slot_of(ObjectEvent event) { return static_cast<size_t>(event); }

}  // namespace velmora::world
