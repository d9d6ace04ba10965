#pragma once
// A tilemap's visible cells as draw records. The host fills a plain view of its tilemap (the
// cells, the map's and tiles' sizes, the tileset's id, grid and frames, the colour) and says
// which cells the view shows; each drawable cell becomes one record.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "kiln/kla/asset_id.hpp"
#include "kiln/interfaces/vec2.hpp"
#include "kiln/klr/batcher/draw_record.hpp"

namespace kiln::klr {

struct TilemapView {
    kla::AssetId tileset{};         // the tileset's Animation
    std::uint32_t frame_count = 0;  // of that Animation
    std::uint32_t frame = 0;        // the tilemap's current animation frame
    std::uint32_t tile_width = 0, tile_height = 0;
    std::uint32_t tileset_columns = 0, tileset_rows = 0;
    // Row by row. A cell's high 16 bits are the tile index (0xFFFF: empty), bits 8–15 its
    // orientation, bits 0–7 a frame offset.
    std::span<const std::uint32_t> cells;
    std::uint32_t columns = 0, rows = 0;  // of the map
    std::uint32_t color = 0;
};

// The cells [first, end) of each axis to draw.
struct TileRange {
    std::uint32_t first_column = 0, end_column = 0;
    std::uint32_t first_row = 0, end_row = 0;
    friend constexpr bool operator==(TileRange, TileRange) = default;
};

// Where and how every record of one tilemap draw goes.
struct TileDrawParams {
    kle::Vec2 position;  // the layer's offset
    float depth = 0.5f;
    float angle = 0.0f;
    std::int32_t pass_id = 0;
    std::array<float, 3> extra{};
};

// Calls `push(const DrawRecord&)` for every cell of `range` inside the map that holds a tile of
// the tileset: its frame's texels of that tile, anchored at (column, row) in tile units. Empty
// cells, cells past the map or its cell list and tiles below the tileset's last row are
// skipped. A tileset without columns or frames, or tiles without area, draw nothing.
template <class Push>
void tilemap_visible_quads(const TilemapView& tilemap, const TileRange& range, const TileDrawParams& params,
                           Push&& push) {
    if (tilemap.tileset_columns == 0 || tilemap.frame_count == 0) return;
    if (tilemap.tile_width == 0 || tilemap.tile_height == 0) return;

    DrawRecord r;
    r.texture.animation = tilemap.tileset;
    r.width = static_cast<float>(tilemap.tile_width);
    r.height = static_cast<float>(tilemap.tile_height);
    r.color = tilemap.color;
    r.x = params.position.x;
    r.y = params.position.y;
    r.depth = params.depth;
    r.angle = params.angle;
    r.pass_id = params.pass_id;
    r.extra = params.extra;

    const std::uint64_t cell_count = tilemap.cells.size();
    const std::uint32_t end_row = std::min(range.end_row, tilemap.rows);
    const std::uint32_t end_column = std::min(range.end_column, tilemap.columns);
    for (std::uint32_t row = range.first_row; row < end_row; ++row) {
        const std::uint64_t row_base = std::uint64_t{row} * tilemap.columns;
        if (row_base >= cell_count) break;  // the rows below lie past the cells too
        for (std::uint32_t column = range.first_column; column < end_column; ++column) {
            const std::uint64_t index = row_base + column;
            if (index >= cell_count) break;
            const std::uint32_t v = tilemap.cells[index];
            if (v >= 0xFFFF0000u) continue;  // empty
            const std::uint32_t tile = v >> 16;
            const std::uint32_t tile_row = tile / tilemap.tileset_columns;
            if (tile_row >= tilemap.tileset_rows) continue;
            const std::uint32_t tile_column = tile % tilemap.tileset_columns;
            const std::uint64_t x0 = std::uint64_t{tilemap.tile_width} * tile_column;
            const std::uint64_t y0 = std::uint64_t{tilemap.tile_height} * tile_row;
            if (x0 + tilemap.tile_width > UINT32_MAX || y0 + tilemap.tile_height > UINT32_MAX) continue;
            r.texture.frame = static_cast<std::uint32_t>((std::uint64_t{v & 0xFF} + tilemap.frame) % tilemap.frame_count);
            r.src = SourceRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                               static_cast<std::uint32_t>(x0 + tilemap.tile_width),
                               static_cast<std::uint32_t>(y0 + tilemap.tile_height)};
            r.origin = kle::Vec2{static_cast<float>(column), static_cast<float>(row)};
            r.flags = static_cast<std::uint8_t>(v >> 8);
            push(static_cast<const DrawRecord&>(r));
        }
    }
}

}  // namespace kiln::klr
