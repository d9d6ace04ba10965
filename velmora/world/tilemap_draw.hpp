#pragma once
// Queueing a tilemap: only the cells the draw camera's view can show, plus one cell of margin
// on every side, so the cost follows the view and not the map's size.

#include <cstdint>
#include <optional>
#include <span>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "kiln/klr/batcher/tilemap_quads.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/layer.hpp"

namespace velmora::world {

// A tilemap as the draw reads it; the layer's tilemap record fills it.
using TilemapDraw = kiln::klr::TilemapView;
// The cells [first, end) of each axis the view shows, with one cell of margin.
using TileRange = kiln::klr::TileRange;

// The draw's view of a layer's tilemap, with its own colour and its animator's frame.
TilemapDraw tilemap_draw_of(const Tilemap& tilemap);

// From the open segment's view and the tilemap's offset (the transform's position).
TileRange visible_tiles(const GpuState& state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap);

// Appends one record per non-empty visible cell: the tile's texels of the tileset frame, at the
// tilemap's offset with the cell as origin, unscaled, rotated by the transform's angle. A
// tilemap whose tileset has no columns, no frames or tiles of no size queues nothing.
void draw_tilemap_visible(DrawState& draw_state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap,
                          std::optional<std::int16_t> depth);

}  // namespace velmora::world
