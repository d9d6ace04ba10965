/*
 * Turns parsed JSON values into the world's small records and tables. Each record reader gets the
 * slots of its fields from `record_fields`, using a spec of field names and flags. It then reads
 * each slot with a typed reader, and the first failure is returned tagged with the field's name.
 * Slots flagged true are dereferenced without a check, while the others are tested for null first
 * or passed on as pointers. Table readers run one record reader over every member of an object
 * through `read_map`.
 */
#include "velmora/static_world/records/world_records.hpp"

namespace velmora::static_world::records {

using Kind = JsonValue::Kind;

namespace {

// Reads field `i` of `fields` into `out` through `read`, the failure under the field's name.
template <class T, class Read>
RecordResult<void> take(const JsonValue* value, std::string_view name, T& out, Read&& read) {
    // `value` is dereferenced here, so callers pass only a slot that is known to be present or has
    // been checked for null. `out` is left untouched when the read fails.
    auto got = read_field(*value, name, read);
    if (!got) return anvil::unexpected(std::move(got).error());
    out = std::move(*got);
    return {};
}

// Unlike `take`, this passes the slot pointer itself on, so a possibly absent field reaches
// `read_optional_text` as it is. Any failure gets the field's name added.
RecordResult<std::optional<std::string>> optional_text_field(const JsonValue* value, std::string_view name) {
    auto got = read_optional_text(value);
    if (!got) return anvil::unexpected(std::move(got).error().in(name));
    return got;
}

RecordResult<t2::NameMap<std::vector<std::string>>> read_zone_lists(const JsonValue& value) {
    return read_map<std::vector<std::string>>(value, read_text_list);
}

// This is a two-level map, outer name to inner name to text list, built by nesting `read_map`
// around `read_zone_lists`.
RecordResult<t2::NameMap<t2::NameMap<std::vector<std::string>>>> read_zones(const JsonValue& value) {
    return read_map<t2::NameMap<std::vector<std::string>>>(value, read_zone_lists);
}

}  // namespace

RecordResult<TomlLocationData> read_toml_location_data(const JsonValue& value) {
    // All three specs here are false, and each slot is checked or passed on as a pointer before
    // use.
    static constexpr std::array<FieldSpec, 3> kFields{{{"gm_room", false}, {"outdoor", false}, {"building", false}}};
    auto fields = record_fields(value, "TomlLocationData", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    TomlLocationData out;
    auto gm_room = optional_text_field((*fields)[0], "gm_room");
    if (!gm_room) return anvil::unexpected(std::move(gm_room).error());
    out.gm_room = std::move(*gm_room);
    // When the slot is empty, `outdoor` keeps its default of false.
    if (const JsonValue* outdoor = (*fields)[1])
        if (auto r = take(outdoor, "outdoor", out.outdoor, read_bool); !r) return anvil::unexpected(std::move(r).error());
    auto building = optional_text_field((*fields)[2], "building");
    if (!building) return anvil::unexpected(std::move(building).error());
    out.building = std::move(*building);
    return out;
}

RecordResult<LocationData> read_location_data(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 1> kFields{{{"gm_room", false}}};
    auto fields = record_fields(value, "LocationData", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    auto gm_room = optional_text_field((*fields)[0], "gm_room");
    if (!gm_room) return anvil::unexpected(std::move(gm_room).error());
    return LocationData{std::move(*gm_room)};
}

RecordResult<SimpleTimeOfDay> read_simple_time_of_day(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 2> kFields{{{"start", true}, {"end", true}}};
    auto fields = record_fields(value, "SimpleTimeOfDay", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    SimpleTimeOfDay out;
    // Both bounds are required. A failure in `start` returns before `end` is read.
    if (auto r = take((*fields)[0], "start", out.start, read_unsigned); !r) return anvil::unexpected(std::move(r).error());
    if (auto r = take((*fields)[1], "end", out.end, read_unsigned); !r) return anvil::unexpected(std::move(r).error());
    return out;
}

RecordResult<ItemData> read_item_data(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 1> kFields{{{"recipe", false}}};
    auto fields = record_fields(value, "ItemData", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    ItemData out;
    if (const JsonValue* recipe = (*fields)[0]) {
        // A recipe that is present but is not an array fails as an invalid type under `recipe`. An
        // absent recipe leaves `out.recipe` empty.
        if (recipe->kind() != Kind::Array) return anvil::unexpected(invalid_type(*recipe, "a sequence").in("recipe"));
        std::vector<JsonValue> values;
        values.reserve(recipe->as_array().size());
        for (size_t i = 0; i < recipe->as_array().size(); ++i) {
            // Each element is converted on its own. When element 2 fails, its error is tagged
            // first with "2" and then with "recipe".
            auto element = read_toml_value(recipe->as_array()[i]);
            if (!element) return anvil::unexpected(std::move(element).error().in(std::to_string(i)).in("recipe"));
            values.push_back(std::move(*element));
        }
        out.recipe = std::move(values);
    }
    return out;
}

RecordResult<t2::TextMarkers> read_text_markers(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 3> kFields{
        {{"special_characters", true}, {"markers", true}, {"estimated_player_name_length", true}}};
    auto fields = record_fields(value, "TextMarkers", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    t2::TextMarkers out;
    // The fields are read in spec order, and the first failing one ends the read with its error.
    if (auto r = take((*fields)[0], "special_characters", out.special_characters, read_char_list); !r)
        return anvil::unexpected(std::move(r).error());
    if (auto r = take((*fields)[1], "markers", out.markers, read_text_list); !r)
        return anvil::unexpected(std::move(r).error());
    if (auto r = take((*fields)[2], "estimated_player_name_length", out.estimated_player_name_length, read_unsigned); !r)
        return anvil::unexpected(std::move(r).error());
    return out;
}

RecordResult<Set> read_set(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 1> kFields{{{"items", true}}};
    auto fields = record_fields(value, "Set", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    Set out;
    if (auto r = take((*fields)[0], "items", out.items, read_text_set); !r) return anvil::unexpected(std::move(r).error());
    return out;
}

RecordResult<SetData> read_set_data(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 1> kFields{{{"sets", true}}};
    auto fields = record_fields(value, "SetData", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    SetData out;
    // A lambda is needed because `read_map` must be given the record reader for `Set`. Every
    // member of `sets` is read as a `Set`, and each `Set` reads its `items` as a text set.
    auto sets = read_field(*(*fields)[0], "sets", [](const JsonValue& v) { return read_map<Set>(v, read_set); });
    if (!sets) return anvil::unexpected(std::move(sets).error());
    out.sets = std::move(*sets);
    return out;
}

RecordResult<LocationDescriptions> read_location_descriptions(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 2> kFields{{{"allowed_overlaps", true}, {"zones", true}}};
    auto fields = record_fields(value, "LocationDescriptions", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    LocationDescriptions out;
    if (auto r = take((*fields)[0], "allowed_overlaps", out.allowed_overlaps, read_text_set); !r)
        return anvil::unexpected(std::move(r).error());
    if (auto r = take((*fields)[1], "zones", out.zones, read_zones); !r) return anvil::unexpected(std::move(r).error());
    return out;
}

RecordResult<t2::NameMap<TomlLocationData>> read_locations_table(const JsonValue& value) {
    return read_map<TomlLocationData>(value, read_toml_location_data);
}

RecordResult<t2::NameMap<LocationData>> read_location_data_table(const JsonValue& value) {
    return read_map<LocationData>(value, read_location_data);
}

RecordResult<t2::NameMap<SimpleTimeOfDay>> read_time_of_day_table(const JsonValue& value) {
    return read_map<SimpleTimeOfDay>(value, read_simple_time_of_day);
}

RecordResult<t2::NameMap<ItemData>> read_item_table(const JsonValue& value) {
    return read_map<ItemData>(value, read_item_data);
}

// Linear search over the fixed key list. For example, "perk_data" returns 3, and a key not in the
// list, such as "other", returns `kOtherTemplateKey` (8).
size_t auto_generating_template_index(std::string_view key) {
    for (size_t i = 0; i < kAutoGeneratingTemplateKeys.size(); ++i)
        if (kAutoGeneratingTemplateKeys[i] == key) return i;
    return kOtherTemplateKey;
}

}  // namespace velmora::static_world::records
