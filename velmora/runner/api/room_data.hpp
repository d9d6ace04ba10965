#pragma once
// The `room_data` module: the rules rooms carry in special tile layers, read from the static room
// records (any room, at any time, by its asset id) into the scripts' grid of 8 × 8-pixel cells,
// and single tile layers read by name.
//
// Grid: W = room width / 8 columns, H = room height / 8 rows (truncating); cell (x, y) is index
// y × W + x. A special layer of tile size s answers for a grid cell through the tile under it
// (k = s / 8 cells per tile edge); its value is the tile's number in the scripts' numbering
// (rows of the tileset image counted from the bottom), 0 for an empty cell.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/world/layer.hpp"

namespace velmora::runner::api::terrain_enums {

// What a "Tiles_Rules" tile says may be placed or farmed on a cell.
enum class TileRule : uint8_t {
    AutoFail, FarmingTile, PlayerDecoration, ChickenFeed, Hay, Forageable, PlaceableWall, River, Lake, Pond,
    Ocean, RiverNoDiveSpot, NpcFarm, DigSite, DigSiteSpecial, ResistsReset, Unbreakable, GrassSeed,
};
inline constexpr uint32_t kTileRuleCount = 18;

// Bit flags of a grid cell.
enum TileFlag : uint32_t {
    None = 0,
    Placeable = 1u << 0,
    Wilderness = 1u << 1,
    Soil = 1u << 2,
    Grass = 1u << 3,
    ChickenFeed = 1u << 4,
    Hay = 1u << 5,
    FreeOfCollisions = 1u << 6,
    FreeOfAnyObject = 1u << 7,
    Forageable = 1u << 8,
    PlaceableWall = 1u << 9,
    FreeOfNonSurfaceObject = 1u << 10,
    River = 1u << 11,
    Lake = 1u << 12,
    Pond = 1u << 13,
    Ocean = 1u << 14,
    RiverNoDiveSpot = 1u << 15,
    NpcFarm = 1u << 16,
    DigSite = 1u << 17,
    DigSiteSpecial = 1u << 18,
    ResistsReset = 1u << 19,
    Unbreakable = 1u << 20,
    GrassSeed = 1u << 21,
};

enum class TerrainKind : uint8_t { Ground, Water, Lava };
enum class GroundKind : uint8_t { Grass, Dirt, Soil, RiverBank };

// The flags each rule gives a cell, by rule value. Hay and GrassSeed give only `Placeable`.
inline constexpr std::array<uint32_t, kTileRuleCount> kTileRuleFlags = {
    None,
    Placeable | Wilderness,
    Placeable,
    ChickenFeed,
    Placeable,
    Placeable | Forageable,
    PlaceableWall,
    River,
    Lake,
    Pond,
    Ocean,
    RiverNoDiveSpot,
    NpcFarm | ResistsReset,
    DigSite,
    DigSiteSpecial,
    Placeable | ResistsReset,
    Placeable | Unbreakable,
    Placeable,
};

}  // namespace velmora::runner::api::terrain_enums

namespace velmora::runner::api::room_data {

enum class CellDataRequest : uint8_t { Collideable, CanJumpOver, PathfindingSitting };

// The special layers, by name.
inline constexpr std::string_view kFootstepLayer = "FootstepTiles";
inline constexpr std::string_view kRulesLayer = "Tiles_Rules";
inline constexpr std::string_view kForcesLayer = "Tiles_Forces";
inline constexpr std::string_view kCollisionLayer = "Tiles_Collision";
inline constexpr std::string_view kGrassLayer = "Level_0_Grassautotile";
inline constexpr std::string_view kPathfindingLayer = "Pathfinding";
inline constexpr std::string_view kPostInitRulesLayer = "Tiles_Rules_Post_Init";

// The grid arrays of `room_data_initialize_grid`, by key, in the order they are written.
inline constexpr std::array<std::string_view, 10> kGridKeys = {
    "node_terrain_kind", "node_terrain_ground_kind", "node_footstep_kind", "node_flags",
    "node_force", "node_collideable", "node_is_room_editor_collision", "node_can_jump_over",
    "node_pathfinding_cost", "node_pathfinding_sitting",
};

// ---- Tile values -----------------------------------------------------------------------------

// What a "Tiles_Collision" value says of a cell.
struct CollisionClass {
    bool water = false;
    bool collideable = false;
    bool can_jump_over = false;
};
// The class of a collision value: 0, 1 and 65535 open ground, 2 solid but jumpable, 3 solid,
// 4 and 5 open water, 6 solid water; nothing for any other value.
std::optional<CollisionClass> classify_collision(uint32_t value);

// The walking cost of a "Pathfinding" value: 5, 1, 3, 5 for 0 to 3 (any value whose bits 2–15 are
// clear, by its low two bits), 10 otherwise. A value of 5 is also a place to sit.
uint32_t pathfinding_cost(uint32_t value);
inline constexpr uint32_t kMissingPathfindingCost = 5;
inline constexpr uint32_t kSittingValue = 5;

// The scripts' tile numbering of a stored tile index (the layer model's, with its columns and rows
// of tiles in the tileset image).
using world::flip_tile_rows;

// ---- Layers ----------------------------------------------------------------------------------

// A room tile layer as the grid reads it.
struct TileLayerView {
    std::span<const uint32_t> cells;  // cell words, row by row
    uint32_t width = 0, height = 0;   // in tiles
    uint32_t tile_size = 0;           // pixels
    uint32_t columns = 0, rows = 0;   // tiles across and down the whole tileset image
};

// The first layer of a room with a given name.
struct LayerLookup {
    enum class State : uint8_t { Absent, NotTilemap, Found };
    State state = State::Absent;
    TileLayerView view;  // when found
    const std::string* name = nullptr;
};
LayerLookup find_tile_layer(const assets::GmRoom& room, std::string_view name);

// Whether a found layer can be read: its tileset image must hold at least one tile (the room build
// never lets another through) and, for reads through the grid, its tiles must be 8 pixels or
// larger. Otherwise `UnreadableLayer`, naming the layer and the room.
Result<void, RoomDataErr> check_layer_readable(const TileLayerView& layer, std::string_view layer_name,
                                               const kiln::kla::MetaPath& room, bool through_grid);

// The script tile number of the tile under grid cell (x, y), 0 for an empty cell; a cell beyond
// the layer's tiles is `OutsideOfGrid`. The layer must have passed `check_layer_readable`.
Result<uint32_t, LayerFindErr> room_data_tile_at(const TileLayerView& layer, uint32_t x, uint32_t y);

// The level number of a "Level_<digits>..." layer name (the digits right after "Level_", at most
// 4294967295), or nothing.
std::optional<uint32_t> level_number(std::string_view name);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> room_data_builtins();

}  // namespace velmora::runner::api::room_data
