/*
 * Builds the location data the dialogue compiler checks against, from the rooms in the asset
 * database and two tunable files. rooms_by_name indexes each room's trellis points by asset name.
 * build_locations joins those rooms with the locations file and splits each room's points into
 * plain points and prop points. build_location_descriptors then maps each NPC's personal zone and
 * every point path to the zone that owns it, using the NPCs and the locations built earlier, and
 * checks the allowed overlaps. Duplicate or unknown points are logged on the Collection, while
 * unknown locations or a point claimed by two zones end the load.
 */
#include "velmora/static_world/t2_asset/locations.hpp"

#include <fmt/format.h>

#include "velmora/static_world/records/world_records.hpp"
#include "velmora/assets/rooms.hpp"

namespace velmora::static_world::t2_asset {

namespace {

constexpr std::string_view kDescriptionsFile = "t2_location_descriptions";

// Joins the two parts as "location/point", so "farm" and "well" give "farm/well"; the reserve
// makes the single allocation exact.
std::string point_path(std::string_view location, std::string_view point) {
    std::string path;
    path.reserve(location.size() + 1 + point.size());
    path += location;
    path += '/';
    path += point;
    return path;
}

}  // namespace

RoomTable rooms_by_name(const kiln::kla::AssetDatabase& db) {
    RoomTable rooms;
    db.container<assets::GmRoomAsset>().for_each([&](const kiln::kla::AssetEntry<assets::GmRoomAsset>& entry) {
        // Rooms without a parsed room are left out, and a later room with the same asset name
        // replaces an earlier one. The map holds pointers into the database, valid only while the
        // database lives.
        if (entry.payload.room)
            rooms.insert_or_assign(std::string(entry.meta_path.asset_name()), &entry.payload.room->trellis_points);
    });
    return rooms;
}

LoadResult<t2::NameMap<t2::LocationRecord>> build_locations(const FiddleValues& values, const RoomTable& rooms,
                                                            Collection& collection) {
    auto table = read_tunable(values, "locations", records::read_locations_table);
    if (!table) return anvil::unexpected(std::move(table).error());

    t2::NameMap<t2::LocationRecord> locations;
    for (auto& [name, data] : *table) {
        // Skips the "default" entry. Other locations use their gm_room, or else "rm_" plus their
        // name, so "farm" looks for "rm_farm".
        if (name == "default") continue;
        std::string room_name = data.gm_room ? std::move(*data.gm_room) : fmt::format("rm_{}", name);
        auto room = rooms.find(room_name);
        // A location whose room is absent is dropped without any problem being logged.
        if (room == rooms.end()) continue;

        t2::LocationRecord location;
        for (const auto& [point, trellis] : *room->second) {
            // Points with a prop name go to prop_points and the rest to points. A duplicate is a
            // problem only within the same set, so one name may appear in both.
            t2::NameSet& into = trellis.prop_name ? location.prop_points : location.points;
            if (!into.insert(point))
                collection.problem(fmt::format(
                    "error: point `{}` is present multiples times in the room `{}` (one position is [{}, {}])", point,
                    room_name, trellis.x, trellis.y));
        }
        location.room_name = std::move(room_name);
        location.building = std::move(data.building);
        location.outdoor = data.outdoor;
        locations.insert_or_assign(name, std::move(location));
    }
    return locations;
}

LoadResult<LocationDescriptors> build_location_descriptors(const FiddleValues& values,
                                                           const t2::NameMap<t2::NpcRecord>& npcs,
                                                           const t2::NameMap<t2::LocationRecord>& locations,
                                                           Collection& collection) {
    auto file = read_tunable(values, kDescriptionsFile, records::read_location_descriptions);
    if (!file) return anvil::unexpected(std::move(file).error());

    LocationDescriptors out;
    // Seeds the zone map: each NPC's "personal/{npc}" zone maps to the NPC's name, and each plain
    // point path maps to itself until a zone claims it. Prop points are not seeded.
    for (const auto& entry : npcs) out.zones.insert_or_assign(fmt::format("personal/{}", entry.first), entry.first);
    for (const auto& [name, location] : locations) {
        for (const std::string& point : location.points) {
            std::string path = point_path(name, point);
            out.zones.insert_or_assign(path, path);
        }
    }

    for (const auto& [location_id, zones] : file->zones) {
        auto location = locations.find(location_id);
        if (location == locations.end())
            return anvil::unexpected(file_error(
                kDescriptionsFile, fmt::format("Zone lists `{}` as a location_id, but that doesn't exist", location_id)));
        for (const auto& [zone, points] : zones) {
            const std::string zone_path = point_path(location_id, zone);
            for (const std::string& point : points) {
                // A point missing from the room's plain points, prop points included, is logged
                // but still placed in the zone below.
                if (!location->second.points.contains(point))
                    collection.problem(fmt::format(
                        "error: point `{}` does not exist in room `{}`, but we are referencing it in "
                        "t2_location_descriptions.toml",
                        point, location_id));
                std::string path = point_path(location_id, point);
                // A new path takes the zone at once, and a seeded path still mapping to itself is
                // reassigned. A path already reassigned ends the load, naming its first zone. For
                // example, "farm/well" claimed by zone "yard" becomes "farm/yard", and a second
                // claim fails naming "farm/yard".
                auto [it, fresh] = out.zones.try_emplace(path, zone_path);
                if (fresh) continue;
                if (it->second != it->first)
                    return anvil::unexpected(file_error(
                        kDescriptionsFile,
                        fmt::format("{} is in zones in t2_location_descriptions.toml twice!", it->second)));
                it->second = zone_path;
            }
        }
    }

    for (const std::string& overlap : file->allowed_overlaps) {
        // Each overlap must be "location/point", split at the first slash. Its location must
        // exist, and the point must be among that location's plain points, or the load ends.
        const size_t slash = overlap.find('/');
        if (slash == std::string::npos)
            return anvil::unexpected(
                file_error(kDescriptionsFile, fmt::format("point had no `/` in it: `{}`", overlap)));
        const std::string_view location_id = std::string_view(overlap).substr(0, slash);
        const std::string_view point = std::string_view(overlap).substr(slash + 1);
        auto location = locations.find(location_id);
        if (location == locations.end())
            return anvil::unexpected(file_error(
                kDescriptionsFile,
                fmt::format("t2_location_descriptions/allowed_overlaps lists `{}` as a location_id, but that doesn't "
                            "exist",
                            location_id)));
        if (!location->second.points.contains(point))
            return anvil::unexpected(
                file_error(kDescriptionsFile, fmt::format("point `{}` missing from `{}`", point, location_id)));
    }
    // The overlaps are kept as written, unsplit.
    out.allowed_overlaps = std::move(file->allowed_overlaps);
    return out;
}

}  // namespace velmora::static_world::t2_asset
