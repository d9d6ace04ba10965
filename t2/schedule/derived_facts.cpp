/*
 * Builds the writes and requirements for facts a schedule keeps up to date by itself. Each fact is
 * named by the NPC's name plus a suffix. FrontWrites collects one batch in order and then splices
 * it in front of a list, so derived writes stand before the source's own. The zone pass runs per
 * item as items are compiled; the travel pass runs once all of an NPC's items exist, because each
 * departure batch needs the next item's place.
 */
#include "t2/schedule/derived_facts.hpp"

#include <memory>
#include <utility>

#include "t2/diagnostics/errors.hpp"
#include "t2/schedule/schedule.hpp"

namespace t2 {

namespace {

// Passed with the zone names to the report made for a path that has no zone.
constexpr uint64_t kZoneListLimit = 5;

// Plain concatenation, e.g. npc "ada" and suffix "_zone" give "ada_zone".
std::string fact_name(std::string_view npc, std::string_view suffix) {
    std::string name;
    name.reserve(npc.size() + suffix.size());
    name.append(npc).append(suffix);
    return name;
}

// The location's building name, or undefined when the location is in no building.
WorldFact building_value(const ItemPlace& place) {
    if (place.record->building) return WorldFact::string(*place.record->building);
    return WorldFact::undefined();
}

WorldFact inside_value(const ItemPlace& place) {
    // The facts named "_is_inside" carry the location's outdoor flag itself.
    return WorldFact::f32(place.record->outdoor ? 1.0f : 0.0f);
}

// Builds a list in the order it will stand, then puts it before the list's current entries.
class FrontWrites {
public:
    // Holds the NPC name as a view; the name must outlive the collector.
    explicit FrontWrites(std::string_view npc) : npc_(npc) {}
    void add(std::string_view suffix, WorldFact value) { writes_.push_back(derived_write(fact_name(npc_, suffix), std::move(value))); }
    // Moves the whole batch to the front in the order it was added, then empties it so the same
    // collector can gather the next batch (arrival, then departure, per item).
    void prepend_to(std::vector<Write>& list) {
        list.insert(list.begin(), std::make_move_iterator(writes_.begin()), std::make_move_iterator(writes_.end()));
        writes_.clear();
    }

private:
    std::string_view npc_;
    std::vector<Write> writes_;
};

}  // namespace

// Only the name, value and Set operator are filled; every other field keeps the Write defaults.
Write derived_write(std::string name, WorldFact value) {
    Write write;
    write.name = Template::literal(WorldFact::string(std::move(name)));
    write.value = std::move(value);
    write.op = WriteOperator::Set;
    return write;
}

// Compares the fact named after the schedule with undefined, so the schedule passes only until its
// once-only write has set that fact.
Requirement once_only_requirement(std::string_view schedule_name) {
    WorldFactCheck check;
    check.name = Template::literal(WorldFact::string(std::string(schedule_name)));
    check.value = Template::literal(WorldFact::undefined());
    check.comparator = Comparator::Equal;
    check.priority_value = 0;
    return Requirement{std::move(check)};
}

// With `expires` empty the flag stays set, so the schedule never passes again; with a duration it
// can pass again once the flag lapses.
Write once_only_write(std::string_view schedule_name, std::optional<uint64_t> expires) {
    Write write = derived_write(std::string(schedule_name), WorldFact::f32(1.0f));
    write.expires = expires;
    return write;
}

// Both writes go to index 0, ahead of everything the schedule already put in those lists, the
// once-only write included.
void add_schedule_name_writes(std::string_view npc, std::string_view schedule_name, std::vector<Write>& start_writes,
                              std::vector<Write>& end_writes) {
    start_writes.insert(start_writes.begin(),
                        derived_write(fact_name(npc, "_schedule"), WorldFact::string(std::string(schedule_name))));
    end_writes.insert(end_writes.begin(), derived_write(fact_name(npc, "_schedule"), WorldFact::undefined()));
}

// The location record comes from location_data, which stops the program for an unknown location
// id; the zone is looked up by the full "location/point" path and stays empty when none is listed.
ItemPlace item_place(const Program& program, const Point& destination, SourceSpan destination_span) {
    ItemPlace place;
    place.path = destination.location_id + "/" + destination.point_name;
    place.location = destination.location_id;
    place.record = &location_data(program.locations.by_id, destination.location_id);
    place.destination_span = destination_span;
    if (auto it = program.zones.find(place.path); it != program.zones.end()) place.zone = it->second;
    return place;
}

// Mutates `place` so that one destination yields at most one report, even though the travel pass
// asks for the same place's zone up to three times (its own arrival, as `here`, and as the
// previous item's `next`).
WorldFact zone_value(ItemPlace& place, const Program& program) {
    if (place.zone) return WorldFact::string(*place.zone);
    if (!place.zone_reported) {
        place.zone_reported = true;
        report<UnexpectedVariant>(place.destination_span, "zone", place.path, names_of(program.zones), kZoneListLimit);
    }
    return WorldFact::undefined();
}

// Runs before add_travel_facts, whose batches are also put in front, so in the final lists the
// travel facts come first, then N_zone, then the source's writes. The departure value is
// "personal/" plus the NPC name.
void add_zone_writes(std::string_view npc, ItemPlace& place, const Program& program, bool zone_discovery,
                     bool clear_zone, ItineraryItem& item) {
    if (zone_discovery)
        item.on_arrival_writes.insert(item.on_arrival_writes.begin(),
                                      derived_write(fact_name(npc, "_zone"), zone_value(place, program)));
    if (clear_zone)
        item.on_departure_writes.insert(
            item.on_departure_writes.begin(),
            derived_write(fact_name(npc, "_zone"), WorldFact::string("personal/" + std::string(npc))));
}

// Each flagged item gets an arrival batch stating where the NPC stands and undefining every
// traveling-to and traveling-from fact, and, unless it is the last item, a departure batch
// describing the walk to the next item. Only `here`'s flag is checked; the next place is read
// whatever its own flag.
void add_travel_facts(std::string_view npc, std::vector<ItemPlace>& places, const std::vector<ItineraryItem*>& items,
                      const Program& program) {
    FrontWrites front(npc);
    for (size_t i = 0; i < items.size(); ++i) {
        ItemPlace& here = places[i];
        // With the flag off the item gets neither batch, though its neighbours may still describe
        // walks into or out of it.
        if (!here.emit_travel_flags) continue;
        ItineraryItem& item = *items[i];

        front.add("_building", building_value(here));
        front.add("_is_inside", inside_value(here));
        front.add("_is_traveling", WorldFact::f32(0.0f));
        front.add("_is_at_location", WorldFact::string(here.location));
        front.add("_is_at", WorldFact::string(here.path));
        for (std::string_view suffix :
             {"_is_traveling_to_zone", "_is_traveling_to_inside", "_is_traveling_to_building",
              "_is_traveling_to_location", "_is_traveling_to", "_is_traveling_from_inside",
              "_is_traveling_from_building", "_is_traveling_from_zone", "_is_traveling_from_location",
              "_is_traveling_from"})
            front.add(suffix, WorldFact::undefined());
        front.prepend_to(item.on_arrival_writes);

        // The last item has no next place, so it gets no departure travel facts.
        if (i + 1 == items.size()) continue;
        ItemPlace& next = places[i + 1];
        WorldFact here_zone = zone_value(here, program);
        WorldFact next_zone = zone_value(next, program);
        const std::optional<std::string>& here_building = here.record->building;
        const std::optional<std::string>& next_building = next.record->building;
        // Two absent buildings compare equal, so walking between two outdoor spots in no building
        // leaves N_building and N_is_inside as they were.
        if (here_building != next_building) {
            front.add("_building", WorldFact::undefined());
            front.add("_is_inside", WorldFact::undefined());
        }
        // Only a change of location clears N_is_at_location; for "inn/bar" to "inn/door" it keeps
        // "inn" while N_is_at becomes undefined.
        if (here.location != next.location) front.add("_is_at_location", WorldFact::undefined());
        front.add("_is_traveling", WorldFact::f32(1.0f));
        front.add("_is_at", WorldFact::undefined());
        // The zones were computed above; the values are moved here, since each is used only once.
        front.add("_is_traveling_to_zone", std::move(next_zone));
        front.add("_is_traveling_to_inside", inside_value(next));
        front.add("_is_traveling_to_building", building_value(next));
        front.add("_is_traveling_to_location", WorldFact::string(next.location));
        front.add("_is_traveling_to", WorldFact::string(next.path));
        front.add("_is_traveling_from_zone", std::move(here_zone));
        front.add("_is_traveling_from_inside", inside_value(here));
        front.add("_is_traveling_from_building", building_value(here));
        front.add("_is_traveling_from_location", WorldFact::string(here.location));
        front.add("_is_traveling_from", WorldFact::string(here.path));
        front.prepend_to(item.on_departure_writes);
    }
}

}  // namespace t2
