/*
 * Turns the "locations" and "doors" data files, each room asset with a loaded room record and,
 * when a runtime is given, the NPC schedules into one RouteGraphSource, then hands its inputs to
 * the hyperpath graph build. The readers stop at the first entry of the wrong shape and return an
 * error naming the data file and the entry key. Collision and pathfinding tiles are converted back
 * to the map's numbering and stored in the source's deque. Each RouteRoom only holds spans into
 * that deque, so the tile lists must live as long as the inputs that view them.
 */
#include "velmora/static_world/world_route_graph.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "t2/program/point.hpp"
#include "velmora/static_world/records/world_records.hpp"

namespace velmora::static_world {

namespace {

using anvil::stdlib::JsonValue;
using anvil::util::ErrorReport;

constexpr std::string_view kLocationsFile = "locations";
constexpr std::string_view kDoorsFile = "doors";
constexpr std::string_view kCollisionLayer = "Tiles_Collision";
constexpr std::string_view kPathfindingLayer = "Pathfinding";

// All three numeric kinds read "a number"; the return after the switch covers a kind outside the
// listed enumerators.
std::string_view json_kind_text(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Boolean: return "a boolean";
        case JsonValue::Kind::Unsigned:
        case JsonValue::Kind::Signed:
        case JsonValue::Kind::Float: return "a number";
        case JsonValue::Kind::String: return "a string";
        case JsonValue::Kind::Array: return "an array";
        case JsonValue::Kind::Object: return "an object";
    }
    return "a value";
}

anvil::Unexpected<ErrorReport> file_error(std::string_view file, std::string message) {
    return anvil::unexpected(ErrorReport(fmt::format("data file \"{}\": {}", file, message)));
}

const JsonValue* required_file(const assets::DataFiles& files, std::string_view name) {
    return files.find(name);
}

// The tiles of a tile layer with the conversion of the room build undone: rows counted from the
// top of the tileset image again, as the map stores them. The empty tile stays 0xFFFF.
std::vector<std::uint16_t> map_tiles(const assets::GmRoomTilemap& tilemap) {
    std::vector<std::uint16_t> out;
    out.reserve(tilemap.grid.cells().size());
    // The tileset image is columns × rows tiles of `size` pixels, so a 64×48 frame with 16-pixel
    // tiles gives 4 columns and 3 rows. A missing tileset or animation, or a zero size, leaves
    // columns at 0, and then every index passes through unchanged.
    const std::uint32_t size = tilemap.tileset.first ? tilemap.tileset.first->size : 0;
    const kiln::kla::Animation* animation = tilemap.animation.first.get();
    const std::uint32_t columns = size && animation ? animation->frame_size.x / size : 0;
    const std::uint32_t rows = size && animation ? animation->frame_size.y / size : 0;
    for (const std::uint32_t cell : tilemap.grid.cells()) {
        // The tile index sits in the upper 16 bits of each cell; the lower bits are dropped.
        const std::uint32_t stored = cell >> 16;
        if (stored == 0xFFFF || columns == 0) {
            out.push_back(static_cast<std::uint16_t>(stored));
            continue;
        }
        // Keeps the column and mirrors the row: with 4 columns and 3 rows, stored index 1 (row 0,
        // column 1) becomes 1 + (3 − 1 − 0) × 4 = 9.
        const std::uint32_t flipped = stored % columns + (rows - 1 - stored / columns) * columns;
        out.push_back(static_cast<std::uint16_t>(flipped));
    }
    return out;
}

}  // namespace

// Null entries map to no room name and strings to themselves. Any other value is parsed as a
// location record whose optional gm_room is kept, so a record without one also maps to no name.
// The first record that fails to parse ends the whole read.
kiln::kla::KlaResult<std::map<std::string, std::optional<std::string>, std::less<>>> read_route_locations(
    const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::Object)
        return file_error(kLocationsFile, fmt::format("expected an object of locations, found {}", json_kind_text(value)));
    std::map<std::string, std::optional<std::string>, std::less<>> out;
    for (const auto& member : value.as_object()) {
        const JsonValue& entry = member.value;
        if (entry.is_null()) {
            out.insert_or_assign(member.key, std::nullopt);
        } else if (entry.kind() == JsonValue::Kind::String) {
            out.insert_or_assign(member.key, entry.as_string());
        } else {
            auto location = static_world::records::read_location_data(entry);
            if (!location)
                return file_error(kLocationsFile,
                                  fmt::format("entry \"{}\": {}", member.key, location.error().render()));
            out.insert_or_assign(member.key, std::move(location->gm_room));
        }
    }
    return out;
}

// Any non-string value fails the whole read with that entry's key.
kiln::kla::KlaResult<std::map<std::string, std::string, std::less<>>> read_route_doors(const JsonValue& value) {
    if (value.kind() != JsonValue::Kind::Object)
        return file_error(kDoorsFile, fmt::format("expected an object of door ends, found {}", json_kind_text(value)));
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& member : value.as_object()) {
        if (member.value.kind() != JsonValue::Kind::String)
            return file_error(kDoorsFile, fmt::format("entry \"{}\": expected a string, found {}", member.key,
                                                      json_kind_text(member.value)));
        out.insert_or_assign(member.key, member.value.as_string());
    }
    return out;
}

hyperpath::RouteRoom route_room(std::string asset_name, const assets::GmRoom& room,
                                std::deque<std::vector<std::uint16_t>>& tiles) {
    hyperpath::RouteRoom out;
    out.asset_name = std::move(asset_name);
    for (const auto& [name, point] : room.trellis_points) out.trellis_points.insert_or_assign(name, hyperpath::PixelKey{point.x, point.y});
    out.pixel_width = room.width_px;
    out.pixel_height = room.height_px;
    for (const assets::GmRoomLayer& layer : room.layers) {
        const bool collision = layer.name == kCollisionLayer;
        if (!collision && layer.name != kPathfindingLayer) continue;
        // Once a slot holds a span, even an empty one, later layers of that name are skipped. A
        // layer whose content is not tiles leaves the slot unset, so a later layer of the same
        // name can still fill it.
        auto& slot = collision ? out.collision_tiles : out.pathfinding_tiles;
        if (slot) continue;  // the first layer of the name counts
        const auto* content = std::get_if<assets::GmRoomTiles>(&layer.content);
        if (!content) continue;
        // A tile layer without a tilemap still fills the slot, with an empty span.
        if (!content->tilemap) {
            slot = std::span<const std::uint16_t>{};
            continue;
        }
        // A deque keeps its existing elements in place as it grows, so spans taken for earlier
        // rooms stay valid after this push_back.
        tiles.push_back(map_tiles(*content->tilemap));
        slot = std::span<const std::uint16_t>(tiles.back());
    }
    return out;
}

// Yields one ScheduleMoves per schedule of each NPC, labelled with both names. Its destinations
// are each itinerary item's location id and point name, in the itinerary's iteration order.
std::vector<hyperpath::ScheduleMoves> schedule_moves(const t2::T2Runtime& runtime) {
    std::vector<hyperpath::ScheduleMoves> out;
    for (const auto& [npc, schedules] : runtime.loaded.schedule_storage) {
        for (const auto& [name, schedule] : schedules) {
            hyperpath::ScheduleMoves moves;
            moves.label = fmt::format("schedule \"{}\" of {}", name, npc);
            moves.destinations.reserve(schedule.itinerary.size());
            for (const auto& [time, item] : schedule.itinerary)
                moves.destinations.push_back({item.destination.location_id, item.destination.point_name});
            out.push_back(std::move(moves));
        }
    }
    return out;
}

// Reads locations first, then doors, then the rooms, so a missing or malformed data file returns
// before any room is converted.
kiln::kla::KlaResult<RouteGraphSource> gather_route_graph_source(const assets::DataFiles& data_files,
                                                                const assets::GmRoomContainer& rooms,
                                                                const t2::T2Runtime* runtime) {
    RouteGraphSource source;
    const JsonValue* locations = required_file(data_files, kLocationsFile);
    if (!locations) return file_error(kLocationsFile, "no entry found for key");
    auto location_table = read_route_locations(*locations);
    if (!location_table) return anvil::unexpected(std::move(location_table).error());
    source.inputs.locations = std::move(*location_table);

    const JsonValue* doors = required_file(data_files, kDoorsFile);
    if (!doors) return file_error(kDoorsFile, "no entry found for key");
    auto door_table = read_route_doors(*doors);
    if (!door_table) return anvil::unexpected(std::move(door_table).error());
    source.inputs.doors = std::move(*door_table);

    source.inputs.rooms.reserve(rooms.size());
    rooms.for_each([&](const kiln::kla::AssetEntry<assets::GmRoomAsset>& entry) {
        // Room assets without a loaded room record are left out of the graph.
        if (!entry.payload.room) return;
        source.inputs.rooms.push_back(
            route_room(std::string(entry.meta_path.asset_name()), *entry.payload.room, source.tiles));
    });
    if (runtime) source.inputs.schedules = schedule_moves(*runtime);
    return source;
}

// Errors from the gathering pass through unchanged; a build failure is wrapped in a message naming
// both data files. `source` lives until the build returns, so the tile spans stay valid throughout
// it.
kiln::kla::KlaResult<hyperpath::MapFinder> build_world_route_graph(const assets::DataFiles& data_files,
                                                                  const assets::GmRoomContainer& rooms,
                                                                  const t2::T2Runtime* runtime,
                                                                  hyperpath::OpenList& open) {
    auto source = gather_route_graph_source(data_files, rooms, runtime);
    if (!source) return anvil::unexpected(std::move(source).error());
    auto finder = hyperpath::build_route_graph(source->inputs, open);
    if (!finder)
        return anvil::unexpected(ErrorReport(
            fmt::format("the route graph of the data files \"{}\" and \"{}\": {}", kLocationsFile, kDoorsFile,
                        finder.error().text())));
    return std::move(*finder);
}

}  // namespace velmora::static_world
