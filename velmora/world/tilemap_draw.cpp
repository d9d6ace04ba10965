/*
 * Converts a layer's tilemap into the batcher's view, works out which cells the draw camera can
 * see, and passes those cells to the batcher, which emits draw records into the draw state. The
 * same transform supplies the tilemap's offset for the visible range and the origin of the quads,
 * so the culling and the placement stay in step.
 */
#include "velmora/world/tilemap_draw.hpp"

#include <algorithm>
#include <cmath>

#include "anvil/util/saturate.hpp"

namespace velmora::world {

namespace {

// [first, end) along one axis: first = floor(d / tile) − 1 (at least 0), end = floor((d + view)
// / tile) + 1 (at most `count`), both saturating.
void axis_range(float d, float view, float tile, std::uint32_t count, std::uint32_t& first, std::uint32_t& end) {
    // Example: d = 100 and tile = 32 give floor(3.125) − 1 = 2. A tilemap lying right of the view
    // gives a negative d, such as −50 → −3, which the saturating cast pins to 0.
    first = anvil::util::saturating_cast<std::uint32_t>(std::floor(d / tile) - 1.0f);
    // With view 320, d = 100 and tile = 32: floor(420 / 32) + 1 = 14, then capped at `count`, so a
    // map 10 columns wide ends at 10.
    end = std::min(anvil::util::saturating_cast<std::uint32_t>(std::floor((d + view) / tile) + 1.0f), count);
}

}  // namespace

TilemapDraw tilemap_draw_of(const Tilemap& map) {
    // The image is optional; without one the frame count is 0, which the header says makes the
    // draw queue nothing.
    return TilemapDraw{map.image_id,
                       map.image ? map.image->frame_len : 0,
                       map.animator.frame,
                       map.tile_width,
                       map.tile_height,
                       map.tileset_columns,
                       map.tileset_rows,
                       map.cells,
                       map.width,
                       map.height,
                       map.colour};
}

TileRange visible_tiles(const GpuState& state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap) {
    TileRange range;
    // Subtracting the transform's position puts the view in tilemap-local pixels: a tilemap drawn
    // at x = 64 with the view at x = 0 gives d = −64.
    axis_range(state.view_pos.x - transform.x, state.view_size.x, static_cast<float>(tilemap.tile_width),
               tilemap.columns, range.first_column, range.end_column);
    axis_range(state.view_pos.y - transform.y, state.view_size.y, static_cast<float>(tilemap.tile_height),
               tilemap.rows, range.first_row, range.end_row);
    return range;
}

void draw_tilemap_visible(DrawState& draw_state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap,
                          std::optional<std::int16_t> depth) {
    // An explicit depth wins; otherwise the draw state's current depth is passed through
    // map_depth.
    const kiln::klr::TileDrawParams params{kle::Vec2{transform.x, transform.y},
                                           map_depth(depth.value_or(draw_state.current_depth())), transform.angle,
                                           draw_state.pass_id(), draw_state.extra()};
    // Each record the batcher produces goes straight into the draw state's queue through this
    // lambda.
    kiln::klr::tilemap_visible_quads(tilemap, visible_tiles(draw_state.state(), transform, tilemap), params,
                                     [&](const DrawRecord& r) { draw_state.push_record(r); });
}

}  // namespace velmora::world
