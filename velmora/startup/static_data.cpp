#include "velmora/startup/static_data.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "velmora/assets/log.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/static_world/static_world.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::startup {

namespace {

world::RoomObject room_object_of(const assets::GmRoomObject& object) {
    world::RoomObject out;
    if (const auto* instance = std::get_if<assets::TiledInstance>(&object.kind)) {
        world::RoomInstanceObject kind;
        kind.class_name = instance->class_name;
        kind.properties.assign(instance->properties.begin(), instance->properties.end());
        std::sort(kind.properties.begin(), kind.properties.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out.kind = std::move(kind);
    } else {
        const auto& asset = std::get<assets::AssetLayerProperties>(object.kind);
        out.kind = world::RoomAssetObject{asset.hscroll_speed, asset.vscroll_speed, asset.image_speed,
                                          asset.depth_offset, asset.tiling};
    }
    out.animation = object.animation.first;
    out.animation_id = object.animation.second;
    out.x = object.x;
    out.y = object.y;
    out.xscale = object.xscale;
    out.yscale = object.yscale;
    out.rotation = object.rotation;
    out.visible = object.visible;
    out.state = object.state;
    return out;
}

}  // namespace

kiln::kla::ErrorReport room_override_error(std::string_view room, const world::RoomOverrideProblem& problem) {
    return kiln::kla::ErrorReport(fmt::format(
        "the room {} sets the property \"{}\" of the object {} (object {} of the layer \"{}\"), which the "
        "instance refuses: {}",
        room, problem.property, problem.class_name, problem.object, problem.layer, problem.reason));
}

world::RoomRecord room_record_of(const assets::GmRoom& room) {
    world::RoomRecord record;
    record.width_px = room.width_px;
    record.height_px = room.height_px;
    record.background_colour = room.background_colour;
    record.layers.reserve(room.layers.size());
    for (const assets::GmRoomLayer& layer : room.layers) {
        world::RoomLayerRecord out;
        out.name = layer.name;
        out.visible = layer.visible;
        out.state = layer.state;
        out.depth = layer.depth;
        if (const auto* tiles = std::get_if<assets::GmRoomTiles>(&layer.content)) {
            world::RoomTiles content;
            if (tiles->tilemap) {
                const assets::GmRoomTilemap& map = *tiles->tilemap;
                world::RoomTilemap tilemap;
                tilemap.tileset_id = map.tileset.second;
                tilemap.tileset = map.tileset.first;
                tilemap.tile_size = map.tileset.first ? map.tileset.first->size : 0;
                tilemap.animation_id = map.animation.second;
                tilemap.animation = map.animation.first;
                tilemap.cells.assign(map.grid.cells().begin(), map.grid.cells().end());
                tilemap.width = map.grid.width();
                tilemap.height = map.grid.height();
                content.tilemap = std::move(tilemap);
            }
            out.content = std::move(content);
        } else {
            world::RoomObjects content;
            for (const assets::GmRoomObject& object : std::get<assets::GmRoomObjects>(layer.content).objects)
                content.objects.push_back(room_object_of(object));
            out.content = std::move(content);
        }
        record.layers.push_back(std::move(out));
    }
    return record;
}

kiln::kla::KlaResult<void> build_world_static_data(world::World& world) {
    if (!world.data_files) world.data_files = std::make_shared<assets::DataFiles>();
    if (!world.tunable_values) world.tunable_values = std::make_shared<fiddle::FiddleValues>();
    assets::static_world::StaticWorld parts{world.assets,      world.t2_runtime, world.map_finder,
                                            *world.data_files, world.localizer,  *world.tunable_values};
    kiln::kla::KlaResult<void> built = assets::static_world::build_world_static_data(parts);
    std::optional<kiln::kla::ErrorReport> refused;
    if (const assets::GmRoomContainer* rooms = assets::gm_room_container(world.assets)) {
        rooms->for_each([&](const kiln::kla::AssetEntry<assets::GmRoomAsset>& entry) {
            if (!entry.payload.room) return;
            auto record = std::make_shared<const world::RoomRecord>(room_record_of(*entry.payload.room));
            if (!refused)
                if (auto problem = world::check_room_overrides(world.assets, *record))
                    refused = room_override_error(entry.meta_path.path(), *problem);
            world.rooms[entry.meta.id] = std::move(record);
        });
    }
    if (!built) return built;
    if (refused) return anvil::unexpected(std::move(*refused));
    return {};
}

}  // namespace velmora::startup
