#pragma once
// The current room's layers and the sprites placed on them (layer assets), kept in the World's two
// slot tables, and the layer argument scripts pass (`LayerRef`). A layer may hold a tilemap.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/value.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "kiln/interfaces/vec2.hpp"
#include "kiln/kle/utils/animator.hpp"
#include "velmora/world/instance_id_set.hpp"
#include "velmora/world/slot_table.hpp"

namespace velmora::assets {
struct GmTileset;
}

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace vm = anvil::vm;

enum class LayerState : uint8_t { Active = 0, Deactivated = 1, Dead = 2 };

// A cell word: bits 0–7 a frame offset into the image (extra data), bits 8–15 the flips (bit 8
// horizontal, 9 vertical, 10 diagonal), bits 16–31 the tile index counted row by row from the
// image's top-left tile, 0xFFFF for an empty cell.
inline constexpr uint32_t kEmptyCell = 0xFFFF0000u;
// The stored tile index of an empty cell.
inline constexpr uint32_t kNoTile = 0xFFFFu;

constexpr uint32_t cell_tile(uint32_t cell) { return cell >> 16; }
constexpr uint32_t cell_flips(uint32_t cell) { return (cell >> 8) & 0xFFu; }
constexpr uint32_t cell_extra(uint32_t cell) { return cell & 0xFFu; }
// A cell of that stored tile, without extra data or flips.
constexpr uint32_t cell_with_tile(uint16_t tile) { return uint32_t{tile} << 16; }
constexpr uint32_t cell_with_extra(uint32_t cell, uint8_t extra) { return (cell & ~0xFFu) | extra; }

// Scripts count a tileset's rows from the image's bottom, cells from its top: with C columns and
// R rows, t becomes (t mod C) + (R − 1 − t / C) × C in wrapping 32-bit arithmetic, its own inverse
// below C × R. A tileset without columns is a broken invariant (rooms and layer creation refuse
// one) and stops the program.
inline uint32_t flip_tile_rows(uint32_t tile, uint32_t columns, uint32_t rows) {
    if (columns == 0) [[unlikely]]
        anvil::fatal("attempt to calculate the remainder with a divisor of zero");
    return tile % columns + (rows - 1u - tile / columns) * columns;
}

// The most cells a tilemap made by a script may have.
inline constexpr uint64_t kMaxTilemapCells = uint64_t{1} << 31;

// The tile grid of a layer.
struct Tilemap {
    kla::AssetId tileset_id{};
    std::shared_ptr<const assets::GmTileset> tileset;
    kla::AssetId image_id{};                      // the tileset's Animation when the tilemap was built
    std::shared_ptr<const kla::Animation> image;  // its frames animate the tiles
    uint32_t tile_width = 0, tile_height = 0;     // both the tileset's size
    uint32_t tileset_columns = 0, tileset_rows = 0;
    std::vector<uint32_t> cells;  // row by row: cell (x, y) at y × width + x
    uint32_t width = 0, height = 0;
    uint32_t colour = 0xFFFFFFFFu;  // red in the low byte
    kle::AnimatorState animator;
    kle::Vec2 position;  // of the grid's top-left corner, in room pixels
    // What the draw takes besides the position; nothing changes them.
    kle::Vec2 scale{1.0f, 1.0f};
    float angle = 0.0f;

    // The index of cell (x, y), or none outside the grid or past the cells.
    std::optional<size_t> cell_index(uint32_t x, uint32_t y) const {
        if (x >= width || y >= height) return std::nullopt;
        const uint64_t i = uint64_t{y} * width + x;
        if (i >= cells.size()) return std::nullopt;
        return static_cast<size_t>(i);
    }
};

struct RoomLayer {
    std::string name;
    std::optional<Tilemap> tilemap;
    InstanceIdSet instances;  // the instances placed on the layer
    bool visible = true;
    LayerState state = LayerState::Active;
    int16_t depth = 0;
};

enum class LayerAssetState : uint8_t { Alive = 0, Dead = 2 };

// A sprite placed on a layer.
struct LayerAsset {
    uint64_t layer = 0;
    kle::Vec2 scroll_speed;  // horizontal and vertical, for tiled drawing
    // The Animation with its asset id, the blend colour with the alpha, and the animator.
    kle::SpriteComponent sprite;
    float x = 0.0f, y = 0.0f;
    float x_scale = 1.0f, y_scale = 1.0f;
    float angle = 0.0f;  // radians
    int32_t depth_offset = 0;
    uint8_t tiling = 0;  // bit 0 repeat horizontally, bit 1 vertically
    bool visible = true;
    LayerAssetState state = LayerAssetState::Alive;
};

// How scripts name a layer: by id (the 64-bit pattern of the integer, so a negative id names no
// layer) or by name.
struct LayerRef {
    std::variant<uint64_t, vm::String*> value;

    bool is_id() const { return value.index() == 0; }
    uint64_t id() const { return std::get<0>(value); }
    vm::String* name() const { return std::get<1>(value); }
};

// A boolean, integer or float gives an id (floats truncated, saturating, NaN 0); a string gives a
// name; anything else fails with expected "string" and the value's kind.
anvil::Result<LayerRef, vm::TypeError> layer_ref_from_value(const vm::Value& value);

// The layer a reference names, dead layers included: an id names its own slot when occupied; a
// name the first occupied slot, in index order, whose name is the same bytes. None otherwise.
std::optional<uint64_t> layer_index_of(const SlotTable<RoomLayer>& layers, const LayerRef& ref);

}  // namespace velmora::world
