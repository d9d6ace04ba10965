#include "velmora/world/tilemap_draw.hpp"

#include <algorithm>
#include <cmath>

#include "anvil/util/saturate.hpp"

namespace velmora::world {

namespace {

// [first, end) along one axis: first = floor(d / tile) − 1 (at least 0), end = floor((d + view)
// / tile) + 1 (at most `count`), both saturating.
void axis_range(float d, float view, float tile, std::uint32_t count, std::uint32_t& first, std::uint32_t& end) {
    first = anvil::util::saturating_cast<std::uint32_t>(std::floor(d / tile) - 1.0f);
    end = std::min(anvil::util::saturating_cast<std::uint32_t>(std::floor((d + view) / tile) + 1.0f), count);
}

}  // namespace

TileRange visible_tiles(const GpuState& state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap) {
    TileRange range;
    axis_range(state.view_pos.x - transform.x, state.view_size.x, static_cast<float>(tilemap.tile_width),
               tilemap.columns, range.first_column, range.end_column);
    axis_range(state.view_pos.y - transform.y, state.view_size.y, static_cast<float>(tilemap.tile_height),
               tilemap.rows, range.first_row, range.end_row);
    return range;
}

void draw_tilemap_visible(DrawState& draw_state, const kle::SpriteTransform& transform, const TilemapDraw& tilemap,
                          std::optional<std::int16_t> depth) {
    // Such a tilemap could place no cell: the tile's row and frame divide by these.
    if (tilemap.tileset_columns == 0 || tilemap.frame_count == 0) return;
    if (tilemap.tile_width == 0 || tilemap.tile_height == 0) return;

    const TileRange range = visible_tiles(draw_state.state(), transform, tilemap);
    DrawRecord r;
    r.texture.animation = tilemap.tileset;
    r.width = static_cast<float>(tilemap.tile_width);
    r.height = static_cast<float>(tilemap.tile_height);
    r.color = tilemap.color;
    r.x = transform.x;
    r.y = transform.y;
    r.depth = map_depth(depth.value_or(draw_state.current_depth()));
    r.angle = transform.angle;
    r.pass_id = draw_state.pass_id();
    r.extra = draw_state.extra();

    const std::uint64_t cell_count = tilemap.cells.size();
    for (std::uint32_t row = range.first_row; row < range.end_row; ++row) {
        const std::uint64_t row_base = std::uint64_t{row} * tilemap.columns;
        if (row_base >= cell_count) break;  // the rows below lie past the cells too
        for (std::uint32_t column = range.first_column; column < range.end_column; ++column) {
            const std::uint64_t index = row_base + column;
            if (index >= cell_count) break;
            const std::uint32_t v = tilemap.cells[index];
            if (v >= 0xFFFF0000u) continue;  // empty
            const std::uint32_t tile = v >> 16;
            const std::uint32_t tile_row = tile / tilemap.tileset_columns;
            if (tile_row >= tilemap.tileset_rows) continue;
            const std::uint32_t tile_column = tile % tilemap.tileset_columns;
            const std::uint64_t frame = std::uint64_t{v & 0xFF} + tilemap.frame;
            r.texture.frame = static_cast<std::uint32_t>(frame % tilemap.frame_count);
            r.src.x0 = tilemap.tile_width * tile_column;
            r.src.y0 = tilemap.tile_height * tile_row;
            r.src.x1 = r.src.x0 + tilemap.tile_width;
            r.src.y1 = r.src.y0 + tilemap.tile_height;
            r.origin = kle::Vec2{static_cast<float>(column), static_cast<float>(row)};
            r.flags = static_cast<std::uint8_t>(v >> 8);
            draw_state.push_record(r);
        }
    }
}

}  // namespace velmora::world
