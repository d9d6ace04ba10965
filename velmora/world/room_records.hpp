#pragma once
// The form of a room the World builds on a room change: its layers in order, each a tile grid or
// a list of placed objects (instances of game objects, or sprites placed as layer assets), with
// the room's size and background colour. The static world data build makes one per room from
// its Tiled map; tests build them by hand. Once made, a record is never changed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_id.hpp"
#include "velmora/world/layer.hpp"

namespace velmora::world {

// A property override of a placed instance: boolean, integer (32 bits), float (f32) or string.
using RoomPropertyValue = std::variant<bool, std::int32_t, float, std::string>;

struct RoomInstanceObject {
    std::string class_name;  // the game object's name
    std::vector<std::pair<std::string, RoomPropertyValue>> properties;
};

struct RoomAssetObject {
    float hscroll_speed = 0.0f, vscroll_speed = 0.0f;
    float image_speed = 1.0f;
    std::int32_t depth_offset = 0;
    std::uint8_t tiling = 0;  // bit 0 repeat horizontally, bit 1 vertically
};

struct RoomObject {
    std::variant<RoomInstanceObject, RoomAssetObject> kind;
    std::shared_ptr<const kla::Animation> animation;
    kla::AssetId animation_id{};
    float x = 0.0f, y = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    float rotation = 0.0f;  // radians
    bool visible = true;
    std::uint8_t state = 0;
};

struct RoomTilemap {
    kla::AssetId tileset_id{};
    std::shared_ptr<const assets::GmTileset> tileset;
    std::uint32_t tile_size = 0;  // the tileset's; never 0 (the room build refuses it)
    kla::AssetId animation_id{};
    std::shared_ptr<const kla::Animation> animation;
    std::vector<std::uint32_t> cells;  // row by row
    std::uint32_t width = 0, height = 0;
};

struct RoomTiles {
    std::optional<RoomTilemap> tilemap;
};
struct RoomObjects {
    std::vector<RoomObject> objects;
};

struct RoomLayerRecord {
    std::variant<RoomTiles, RoomObjects> content;
    std::string name;
    bool visible = true;
    std::uint8_t state = 0;
    std::int16_t depth = 0;
};

struct RoomRecord {
    std::vector<RoomLayerRecord> layers;
    std::uint32_t width_px = 0, height_px = 0;
    std::array<std::uint8_t, 4> background_colour{0, 0, 0, 255};  // r, g, b, a
};

}  // namespace velmora::world
