/*
 * Translates object events to and from their script names and enum values, using two name tables
 * indexed by the event's value.
 */
#include "velmora/world/object_event.hpp"

namespace velmora::world {

namespace {

// Both tables follow enum value order: slot_of indexes them directly, and a name match returns
// kObjectEvents at the same index.
constexpr std::array<std::string_view, kObjectEventCount> kNames = {
    "create", "destroy", "cleanup",    "room_start", "room_end", "step_begin",
    "step",   "step_end", "draw_begin", "draw",       "draw_end", "animation_end",
};

constexpr std::array<std::string_view, kObjectEventCount> kVariants = {
    "Create", "Destroy", "Cleanup",   "RoomStart", "RoomEnd", "StepBegin",
    "Step",   "StepEnd", "DrawBegin", "Draw",      "DrawEnd", "AnimationEnd",
};

}  // namespace

std::string_view object_event_name(ObjectEvent event) { return kNames[slot_of(event)]; }

std::string_view object_event_variant(ObjectEvent event) { return kVariants[slot_of(event)]; }

std::optional<ObjectEvent> object_event_from_name(std::string_view name) {
    for (size_t i = 0; i < kObjectEventCount; ++i)
        if (kNames[i] == name) return kObjectEvents[i];
    return std::nullopt;
}

std::optional<ObjectEvent> object_event_from_value(int64_t value) {
    // Checking in int64 before the cast keeps a negative value from wrapping into a huge index.
    if (value < 0 || value >= int64_t(kObjectEventCount)) return std::nullopt;
    return kObjectEvents[size_t(value)];
}

}  // namespace velmora::world
