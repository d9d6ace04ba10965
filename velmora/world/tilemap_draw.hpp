#pragma once
// Queueing a tilemap: only the cells the draw camera's view can show, plus one cell of margin
// on every side, so the cost follows the view and not the map's size.

#include <cstdint>
#include <optional>
#include <span>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "velmora/world/draw_state.hpp"

namespace velmora::world {

// A tilemap as the draw reads it; the layer's tilemap record fills it.
struct TilemapDraw {
    kla::AssetId tileset{};          // the tileset's Animation
    std::uint32_t frame_count = 0;   // of that Animation
    std::uint32_t frame = 0;         // the tilemap's current animation frame
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint32_t tileset_columns = 0, tileset_rows = 0;
    // Row by row. A cell's high 16 bits are the tile index (0xFFFF: empty), bits 8–15 its
    // orientation, bits 0–7 a frame offset.
    std::span<const std::uint32_t> cells;
    std::uint32_t columns = 0, rows = 0;  // of the map
    std::uint32_t color = 0;
};

// The cells [first, end) of each axis the view shows, with one cell of margin.
struct TileRange {
    std::uint32_t first_column = 0, end_column = 0;
    std::uint32_t first_row = 0, end_row = 0;
    friend constexpr bool operator==(TileRange, TileRange) = default;
};

// From the open segment's view and the tilemap's offset (the transform's position).
TileRange visible_tiles(const GpuState& state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap);

// Appends one record per non-empty visible cell: the tile's texels of the tileset frame, at the
// tilemap's offset with the cell as origin, unscaled, rotated by the transform's angle. A
// tilemap whose tileset has no columns, no frames or tiles of no size queues nothing.
void draw_tilemap_visible(DrawState& draw_state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap,
                          std::optional<std::int16_t> depth);

}  // namespace velmora::world
