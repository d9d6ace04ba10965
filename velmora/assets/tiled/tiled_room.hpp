#pragma once
// One room's Tiled map as the room build reads it: a flat list of layers (tile grids and objects)
// beside the room's pixel size, background colour, class and farm-terrain flag. Read from
// "<name>.tmx" beside the room's meta file, through the asset source's reader: inside the archive
// every file path is normalised and kept below the archive's root; in the folder the reader keeps
// files below the asset folder.
//
// Content the records cannot hold is refused with an error that names the map, the layer and the
// cell or object, over the reason.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "velmora/assets/grid.hpp"
#include "velmora/assets/tiled/tiled_map.hpp"

namespace velmora::assets {

enum class RoomClass : std::uint8_t { Normal = 0, Dungeon = 1, DungeonSpecial = 2 };

// Bool, Int, Float or String.
using TiledPropertyValue = std::variant<bool, std::int32_t, float, std::string>;

struct TiledInstance {
    std::string class_name;  // the game object the room build instantiates
    std::unordered_map<std::string, TiledPropertyValue> properties;
    bool operator==(const TiledInstance&) const = default;
};

// The settings of a background image on a layer.
struct AssetLayerProperties {
    float hscroll_speed = 0.0f;
    float vscroll_speed = 0.0f;
    float image_speed = 1.0f;
    std::int32_t depth_offset = 0;
    std::uint8_t tiling = 0;  // bit 0 htile, bit 1 vtile
    bool operator==(const AssetLayerProperties&) const = default;
};

using TiledObjectKind = std::variant<TiledInstance, AssetLayerProperties>;

struct TiledObject {
    TiledObjectKind kind;
    float x = 0.0f, y = 0.0f;
    float width = 0.0f, height = 0.0f;
    kiln::kla::AssetId animation{};
    float rotation = 0.0f;  // radians
    bool visible = true;
    bool operator==(const TiledObject&) const = default;
};

// A tile cell word: bits 0–7 zero, bits 8–15 the flips (8 horizontal, 9 vertical, 10 diagonal),
// bits 16–31 the tile id, 0xFFFF for none.
inline constexpr std::uint32_t make_tile_cell(std::uint32_t id16, std::uint32_t flips) { return (id16 << 16) | (flips << 8); }
inline constexpr std::uint32_t tile_cell_id(std::uint32_t cell) { return cell >> 16; }
inline constexpr std::uint32_t tile_cell_flips(std::uint32_t cell) { return (cell >> 8) & 0xFF; }
inline constexpr std::uint32_t kEmptyTileId = 0xFFFF;

struct TileLayer {
    std::optional<Grid> grid;
    kiln::kla::AssetId tileset{};    // meaningful only with a grid
    kiln::kla::AssetId animation{};  // meaningful only with a grid
    bool operator==(const TileLayer&) const = default;
};

struct TiledLayer {
    std::variant<TileLayer, std::vector<TiledObject>> content;
    std::string name;
    bool visible = true;
    bool operator==(const TiledLayer&) const = default;
};

struct TiledRoom {
    std::vector<TiledLayer> layers;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::array<std::uint8_t, 4> background_colour{0, 0, 0, 255};  // r, g, b, a
    bool has_player_farm_terrain = false;
    RoomClass room_class = RoomClass::Normal;
    bool operator==(const TiledRoom&) const = default;
};

// Reads the room's map, "<name>.tmx" beside its meta file, through the context's reader (the
// files it reads are not recorded as the room's source files). Tilesets and templates are shared
// through `tiled_cache()`.
kiln::kla::KlaResult<TiledRoom> read_tiled_room(kiln::kla::DataFileContext& context);

// The same over a reader and map path of the caller's choice, with `cache` (may be null).
kiln::kla::KlaResult<TiledRoom> read_tiled_room_at(const kiln::kla::BinaryReader& reader, std::string_view map_path,
                                                   tiled::TiledResourceCache* cache);

// Turns a parsed map into the room record.
kiln::kla::KlaResult<TiledRoom> tiled_room_from_map(tiled::Map map);

// Appends the records of `layers` (groups flattened, depth first) to `out`; the first error stops.
kiln::kla::KlaResult<void> read_tiled_layers(std::vector<TiledLayer>& out, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t width_px, std::uint32_t height_px,
                                             std::span<const tiled::Layer> layers,
                                             const std::vector<tiled::MapTileset>& tilesets,
                                             std::uint32_t tile_width, std::uint32_t tile_height);

// The property map of an Instance object: every custom property but "maybe_id", then "name" set
// to the object's name. A colour, file, object or class property is an error.
kiln::kla::KlaResult<std::unordered_map<std::string, TiledPropertyValue>> collect_object_properties(const tiled::Object& object);

}  // namespace velmora::assets
