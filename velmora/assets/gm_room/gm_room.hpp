#pragma once
// The room record the World builds a room from, made once per room from its Tiled map: the
// layers with their assets resolved into shared handles, tile ids in the draw's numbering, object
// positions at their sprite's origin, and the room's named trellis points.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/kla_result.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/grid.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"

namespace velmora::assets {

// An asset held alive by the room, with its id.
template <class T>
using SharedAsset = std::pair<std::shared_ptr<T>, kiln::kla::AssetId>;

struct GmRoomTilemap {
    SharedAsset<GmTileset> tileset;
    SharedAsset<kiln::kla::Animation> animation;
    Grid grid;  // tile ids counted from the bottom row of the animation frame
    bool operator==(const GmRoomTilemap&) const = default;
};

struct GmRoomObject {
    TiledObjectKind kind;  // an instance of a game object, or a sprite placed as a layer asset
    SharedAsset<kiln::kla::Animation> animation;
    float x = 0.0f, y = 0.0f;  // the sprite origin
    float xscale = 1.0f, yscale = 1.0f;
    float rotation = 0.0f;  // radians
    bool visible = true;
    std::uint8_t state = 0;
    bool operator==(const GmRoomObject&) const = default;
};

// A tile layer: its tilemap, absent when the Tiled layer had no grid.
struct GmRoomTiles {
    std::optional<GmRoomTilemap> tilemap;
    bool operator==(const GmRoomTiles&) const = default;
};

struct GmRoomObjects {
    std::vector<GmRoomObject> objects;
    bool operator==(const GmRoomObjects&) const = default;
};

struct GmRoomLayer {
    std::variant<GmRoomTiles, GmRoomObjects> content;
    std::string name;
    bool visible = true;
    std::uint8_t state = 0;
    std::int16_t depth = 0;  // the first layer deepest-numbered, the last 1
    bool operator==(const GmRoomLayer&) const = default;
};

struct TrellisPoint {
    std::string class_name;  // the game object the point stands for
    TiledPropertyValue direction = std::int32_t{3};
    std::optional<TiledPropertyValue> prop_name;
    std::int32_t x = 0, y = 0;
    bool operator==(const TrellisPoint&) const = default;
};

// A room's trellis points by name (the ASCII-lowercased name of the point's object), in the order
// the room's file lists them; a later point of a name already present replaces it where it stands.
class TrellisPointTable {
public:
    using Entry = std::pair<std::string, TrellisPoint>;

    void insert_or_assign(std::string name, TrellisPoint point);
    const TrellisPoint* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // The point of `name`; a name not present stops the program.
    const TrellisPoint& at(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    bool operator==(const TrellisPointTable& other) const { return entries_ == other.entries_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

struct GmRoom {
    std::vector<GmRoomLayer> layers;
    TrellisPointTable trellis_points;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    std::array<std::uint8_t, 4> background_colour{0, 0, 0, 255};
    bool has_player_farm_terrain = false;
    RoomClass room_class = RoomClass::Normal;
    bool operator==(const GmRoom&) const = default;
};

// An instance object's property overrides in name order (the map holds them unordered; a room
// change applies them, and the start-up check reports them, in this order). `out` is cleared first.
using TiledPropertyEntry = std::pair<const std::string, TiledPropertyValue>;
void sorted_properties(const TiledInstance& instance, std::vector<const TiledPropertyEntry*>& out);

// The name of the object layers whose objects are the room's trellis points (exact case).
inline constexpr std::string_view kTrellisPointsLayer = "TrellisPoints";

// Builds the room record of `room`, resolving its assets in `db`. Errors name `map` (the room's
// meta path), the layer, and the cell or object. Logs to "velmora::assets::gm_room".
kiln::kla::KlaResult<GmRoom> build_gm_room(TiledRoom room, const kiln::kla::AssetDatabase& db, std::string_view map);

// Tiled numbers a tileset image's tiles row by row from the top; the draw counts the animation
// frame's rows from the bottom. `cols_img` tiles across the image, a frame `cols` × `rows` tiles.
// None for a tile outside the frame or a result that is not below 0xFFFF.
std::optional<std::uint32_t> convert_tile_id(std::uint32_t tile, std::uint32_t cols_img, std::uint32_t cols,
                                             std::uint32_t rows);

// Where an object's instance stands: the object's bottom-left corner moved to the sprite origin,
// scaled with the object's size. Also gives the scales.
struct ObjectPlacement {
    float x = 0.0f, y = 0.0f, xscale = 1.0f, yscale = 1.0f;
};
ObjectPlacement place_object(const TiledObject& object, const kiln::kla::Animation& animation);

}  // namespace velmora::assets
