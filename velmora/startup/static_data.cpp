#include "velmora/startup/static_data.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "velmora/assets/rooms.hpp"

namespace velmora::startup {

world::RoomRecord room_record_of(const assets::TiledRoom& room) {
    world::RoomRecord record;
    record.width_px = room.width_px;
    record.height_px = room.height_px;
    record.background_colour = room.background_colour;
    record.layers.reserve(room.layers.size());
    for (const assets::TiledLayer& layer : room.layers) {
        world::RoomLayerRecord out;
        out.name = layer.name;
        out.visible = layer.visible;
        if (std::holds_alternative<assets::TileLayer>(layer.content)) out.content = world::RoomTiles{};
        else out.content = world::RoomObjects{};
        record.layers.push_back(std::move(out));
    }
    return record;
}

kiln::kla::KlaResult<void> build_world_static_data(world::World& world) {
    kiln::kla::AssetDatabase& db = world.assets;
    auto& rooms = db.container<assets::VelmoraRoom>();
    if (auto read = assets::complete_room_loading(rooms, db.loader()); !read) return read;
    std::optional<kiln::kla::ErrorReport> error;
    rooms.for_each([&](const kiln::kla::AssetEntry<assets::VelmoraRoom>& entry) {
        if (error) return;
        if (!entry.payload.room || !entry.payload.room->tiled) {
            error = kiln::kla::ErrorReport(fmt::format("room {} has no map", entry.meta_path.path()));
            return;
        }
        world.rooms[entry.meta.id] = std::make_shared<const world::RoomRecord>(room_record_of(*entry.payload.room->tiled));
    });
    if (error) return anvil::unexpected(std::move(*error));
    return {};
}

}  // namespace velmora::startup
