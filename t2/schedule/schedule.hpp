#pragma once
// Schedules: where each NPC goes during one game day and under which conditions that day plan
// applies. A schedule file's root table holds the plan's properties and one itinerary table per
// NPC; each NPC gets its own compiled copy of the plan with an itinerary ordered from 6am to 6am.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/program/point.hpp"
#include "t2/program/program.hpp"
#include "t2/facts/date_time.hpp"
#include "t2/facts/rank_key.hpp"
#include "t2/database/requirement.hpp"
#include "t2/database/write.hpp"
#include "t2/diagnostics/errors.hpp"
#include "t2/source/property_access.hpp"

namespace t2 {

// Seconds since 0:00am of the schedule day; times before 6:00am count as the next morning.
using ScheduleTime = uint64_t;

inline constexpr ScheduleTime kScheduleDayStart = 21600;  // 6:00am
inline constexpr ScheduleTime kScheduleDayEnd = 93600;  // 2:00am of the next morning: delayed actions end

// A clock time (seconds since midnight) as a schedule time.
constexpr ScheduleTime schedule_time(uint64_t time_of_day) {
    return time_of_day >= kScheduleDayStart ? time_of_day : time_of_day + kSecondsPerDay;
}

// NPC tags by their source names, in bit order; "all" is every bit.
inline constexpr std::array<std::pair<std::string_view, NpcTagBits>, 12> kNpcTags = {{
    {"townsfolk", 1},
    {"vendor", 2},
    {"draconic", 4},
    {"dateable", 8},
    {"noble", 16},
    {"general_store_family", 32},
    {"inn_family", 64},
    {"forge_family", 128},
    {"carpenter_family", 256},
    {"child", 512},
    {"animal", 1024},
    {"all", 2047},
}};

// The tag's bits; exact, case-sensitive names.
std::optional<NpcTagBits> parse_npc_tag(std::string_view text);

struct DelayedAction {
    uint64_t after = 0;  // seconds after arrival
    Action action;
};

// One stop of an itinerary. Every list holds the entries the compiler derives first and the
// source's own after them.
struct ItineraryItem {
    Point destination;
    std::vector<DelayedAction> delayed_arrival_actions;
    std::vector<Write> on_arrival_writes;
    std::vector<Action> on_arrival_actions;
    std::vector<Action> on_departure_actions;
    std::vector<Write> on_departure_writes;
};

struct NpcSchedule {
    std::vector<Requirement> requirements;
    std::vector<Write> start_writes;
    std::vector<Write> end_writes;
    std::map<ScheduleTime, ItineraryItem> itinerary;  // ascending schedule time
    Priority priority = Priority::Normal;
};

// One itinerary entry as read, before anything is compiled.
struct ItemSpec {
    std::vector<PropertyTable> delayed_arrival_actions;
    std::vector<PropertyTable> on_arrival_actions;
    std::vector<PropertyTable> on_departure_actions;
    std::vector<PropertyTable> on_arrival_writes;
    std::vector<PropertyTable> on_departure_writes;
    Spanned<std::string> destination;
    std::optional<Spanned<bool>> reset_can_talk_arrival;
    std::optional<Spanned<bool>> reset_can_talk_departure;
    std::optional<Spanned<bool>> clear_zone;
    std::optional<Spanned<bool>> emit_travel_flags;
    std::optional<Spanned<bool>> occupy_point;
    std::optional<Spanned<bool>> zone_discovery;
};

struct ItineraryEntry {
    SourceKey key;  // the time of day as written
    ItemSpec item;
};

struct NpcItinerarySpec {
    SourceKey key;  // the NPC's name as written
    std::vector<ItineraryEntry> entries;  // source order
};

// A schedule file's root table as read.
struct ScheduleTable {
    std::vector<PropertyTable> requires_tables;
    std::vector<PropertyTable> start_writes;
    std::vector<PropertyTable> end_writes;
    std::optional<Spanned<std::string>> refresh;
    std::optional<Spanned<bool>> show_once;
    std::optional<Spanned<std::string>> priority;
    std::optional<std::vector<Spanned<std::string>>> coverage;
    std::vector<NpcItinerarySpec> npcs;  // source order
};

ScheduleTable compile_schedule_table(SpannedTable root, FileId file);

// The entries of one NPC's itinerary table, in source order; values neither a string nor a usable
// item table are reported and left out.
std::vector<ItineraryEntry> compile_schedule_items(SpannedTable itinerary);

// An item table of kind "schedule_action"; none when `destination` is missing or not a string.
std::optional<ItemSpec> compile_schedule_item_props(PropertyTable table);

// The delayed actions of the item at `time`; each must fall before the next time in `times`
// (2:00am of the next morning after the last one).
std::vector<DelayedAction> compile_delayed_action(std::vector<PropertyTable> tables, const std::set<ScheduleTime>& times,
                                                  ScheduleTime time, const ResolutionScope& scope,
                                                  const Program& program);

// The destination's point, or `UnexpectedVariant` of kind "point" listing at most five points.
anvil::Result<Point, UnexpectedVariant> resolve_point(const NameMap<Point>& points,
                                                      const Spanned<std::string>& destination);

// The record of a location the caller knows to exist; a missing one stops the program.
const LocationRecord& location_data(const NameMap<LocationRecord>& by_id, std::string_view location_id);

RankKey schedule_rank_key(const NpcSchedule& schedule);

// Canonical NPC name → that NPC's schedule. Problems are recorded through the installed emitter
// and the offending part is left out.
NameMap<NpcSchedule> compile_schedule_file(SpannedTable root, std::string_view schedule_name, FileId file,
                                           const Program& program);

}  // namespace t2
