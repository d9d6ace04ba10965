#pragma once
// One room's Tiled map as the room build reads it. The Tiled reader fills in the layers (tile
// grids and objects) beside the room-level values here; until then a map cannot be read and
// `read_tiled_room` fails.

#include <array>
#include <cstdint>

#include "kiln/kla/asset_loader.hpp"

namespace velmora::assets {

enum class RoomClass : std::uint8_t { Normal = 0, Dungeon = 1, DungeonSpecial = 2 };

struct TiledRoom {
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::array<std::uint8_t, 4> background_colour{0, 0, 0, 255};  // r, g, b, a
    bool has_player_farm_terrain = false;
    RoomClass room_class = RoomClass::Normal;
};

// Reads the room's map, "<name>.tmx" beside its meta file.
kiln::kla::KlaResult<TiledRoom> read_tiled_room(kiln::kla::DataFileContext& context);

}  // namespace velmora::assets
