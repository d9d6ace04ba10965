#pragma once
// The room record the World builds a room from, made once per room by the static world data
// build from the room's Tiled map. The room build adds the layers and the trellis points beside
// the room-level values here.

#include <array>
#include <cstdint>

#include "velmora/assets/tiled/tiled_room.hpp"

namespace velmora::assets {

struct GmRoom {
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::array<std::uint8_t, 4> background_colour{0, 0, 0, 255};
    bool has_player_farm_terrain = false;
    RoomClass room_class = RoomClass::Normal;
};

}  // namespace velmora::assets
