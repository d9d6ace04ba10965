#pragma once
// The facts a schedule keeps up to date by itself: which schedule an NPC follows, its zone, where
// it stands or walks to and from, and the flag that lets a schedule run only once (or again after
// its refresh time). Each write is inserted before the source's own entries of its list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "t2/program/program.hpp"
#include "t2/database/requirement.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/database/write.hpp"
#include "t2/diagnostics/source_span.hpp"

namespace t2 {

struct ItineraryItem;

// A plain Set of a fact whose name is known now; it never expires.
Write derived_write(std::string name, WorldFact value);

// The schedule's own fact must still be undefined; weighs nothing in a rank key.
Requirement once_only_requirement(std::string_view schedule_name);
// Sets the schedule's own fact to 1.0, undone after `expires` seconds when given.
Write once_only_write(std::string_view schedule_name, std::optional<uint64_t> expires);

// N_schedule = the schedule's name at the front of the start writes, undefined at the front of
// the end writes.
void add_schedule_name_writes(std::string_view npc, std::string_view schedule_name, std::vector<Write>& start_writes,
                              std::vector<Write>& end_writes);

// What the derived facts read of an item's destination.
struct ItemPlace {
    std::string path;  // "location/point"
    std::string location;
    const LocationRecord* record = nullptr;
    SourceSpan destination_span;
    std::optional<std::string> zone;  // none when the path has no zone
    bool zone_reported = false;
    bool emit_travel_flags = true;
};

ItemPlace item_place(const Program& program, const Point& destination, SourceSpan destination_span);

// The zone fact's value; a path without a zone is reported once, at the destination, and gives
// undefined.
WorldFact zone_value(ItemPlace& place, const Program& program);

// Pass one: N_zone on arrival (zone discovery) and on departure (clear zone).
void add_zone_writes(std::string_view npc, ItemPlace& place, const Program& program, bool zone_discovery,
                     bool clear_zone, ItineraryItem& item);

// Pass two: the position and travel facts of every item whose flag is on; `places` and `items`
// run in time order, one place per item.
void add_travel_facts(std::string_view npc, std::vector<ItemPlace>& places, const std::vector<ItineraryItem*>& items,
                      const Program& program);

}  // namespace t2
