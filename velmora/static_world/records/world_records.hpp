#pragma once
// The records of the world's small data tables: locations (as the dialogue sees them and as the
// path graph sees them), named time spans, items, text markers, museum sets and the location
// descriptions, and the key table of the dialogue asset's fact templates.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/static_world/records/record_reader.hpp"

namespace velmora::static_world::records {

struct TomlLocationData {
    std::optional<std::string> gm_room;
    bool outdoor = false;
    std::optional<std::string> building;
};

struct LocationData {
    std::optional<std::string> gm_room;
};

struct SimpleTimeOfDay {
    uint64_t start = 0;
    uint64_t end = 0;
};

struct ItemData {
    std::optional<std::vector<JsonValue>> recipe;  // kept as read
};

struct Set {
    t2::NameSet items;
};

struct SetData {
    t2::NameMap<Set> sets;
};

struct LocationDescriptions {
    t2::NameSet allowed_overlaps;
    t2::NameMap<t2::NameMap<std::vector<std::string>>> zones;  // location → zone → point names
};

RecordResult<TomlLocationData> read_toml_location_data(const JsonValue& value);
RecordResult<LocationData> read_location_data(const JsonValue& value);
RecordResult<SimpleTimeOfDay> read_simple_time_of_day(const JsonValue& value);
RecordResult<ItemData> read_item_data(const JsonValue& value);
RecordResult<t2::TextMarkers> read_text_markers(const JsonValue& value);
RecordResult<Set> read_set(const JsonValue& value);
RecordResult<SetData> read_set_data(const JsonValue& value);
RecordResult<LocationDescriptions> read_location_descriptions(const JsonValue& value);

// Tables: an object whose every member is read as the record, in member order.
RecordResult<t2::NameMap<TomlLocationData>> read_locations_table(const JsonValue& value);
RecordResult<t2::NameMap<LocationData>> read_location_data_table(const JsonValue& value);
RecordResult<t2::NameMap<SimpleTimeOfDay>> read_time_of_day_table(const JsonValue& value);
RecordResult<t2::NameMap<ItemData>> read_item_table(const JsonValue& value);

// The keys of the dialogue asset's fact templates, in member order; any other key gets index 8.
inline constexpr std::array<std::string_view, 8> kAutoGeneratingTemplateKeys{
    "single_npc_data", "museum_set_data", "museum_item_data", "perk_data",
    "quests",          "cutscene",        "festivals",        "all_items",
};
inline constexpr size_t kOtherTemplateKey = 8;
size_t auto_generating_template_index(std::string_view key);

}  // namespace velmora::static_world::records
