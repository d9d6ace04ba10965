/*
 * Tests the tilemap drawer. visible_tiles turns a view and a map transform into a range of cells,
 * with a one-cell margin and clamped to the map; draw_tilemap_visible queues one record per
 * non-empty visible cell into a DrawState. Each cell packs a tile, an orientation byte and a frame
 * offset: the tile picks a rectangle on the tileset grid, and the frame offset advances with the
 * map's own frame. The fixture's view() begins a frame, which clears the queued records, while
 * draws without it add to them. After changing a Map's cells, the tests assign draw.cells again.
 */
#include "velmora/world/tilemap_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velmora/world/testing/fake_textures.hpp"

namespace velmora::world {
namespace {

using kiln::kla::AssetId;
using kiln::kle::Vec2;

// Tile in the top 16 bits, orientation in bits 8–15, frame offset in the low byte: cell(5, 3, 1)
// is 0x00050301.
std::uint32_t cell(std::uint32_t tile, std::uint32_t orientation = 0, std::uint32_t frame = 0) {
    return tile << 16 | orientation << 8 | frame;
}

// Defaults to 16 × 16 tiles on an 8 × 8 tileset of one frame, drawn white.
struct Map {
    std::vector<std::uint32_t> cells;
    TilemapDraw draw;
    Map(std::uint32_t columns, std::uint32_t rows, std::uint32_t fill = 0) : cells(std::size_t{columns} * rows, fill) {
        draw.tileset = static_cast<AssetId>(0x51);
        draw.frame_count = 1;
        draw.tile_width = 16;
        draw.tile_height = 16;
        draw.tileset_columns = 8;
        draw.tileset_rows = 8;
        draw.columns = columns;
        draw.rows = rows;
        draw.color = 0xffffffff;
        draw.cells = cells;
    }
};

class TilemapDrawTest : public ::testing::Test {
protected:
    testing::FakeTextures textures;
    DrawState ds{Vec2{640, 360}, textures};
    void view(Vec2 size, Vec2 pos) { ds.begin_frame(size, pos); }
};

TEST_F(TilemapDrawTest, VisibleRangeHasOneCellOfMargin) {
    struct Case {
        const char* name;
        Vec2 view_size, view_pos, offset;
        std::uint32_t columns, rows;
        TileRange range;
    };
    // A range begins at floor(left / 16) − 1 and ends at floor(right / 16) + 1, each clamped to
    // the map. In "unaligned", rows start at floor(330 / 16) − 1 = 19 and end at floor(690 / 16) +
    // 1 = 44. "Past the map" keeps begin 6249 with its end clamped to 40.
    const std::vector<Case> cases = {
        // 640 / 16 = 40 columns seen; aligned with the tile borders: one more on each side (none
        // left of column 0), and the column the right edge touches.
        {"origin", {640, 360}, {0, 0}, {0, 0}, 1000, 1000, {0, 41, 0, 23}},
        {"aligned inside", {640, 360}, {160, 320}, {0, 0}, 1000, 1000, {9, 51, 19, 43}},
        {"unaligned", {640, 360}, {165, 330}, {0, 0}, 1000, 1000, {9, 51, 19, 44}},
        {"offset map", {640, 360}, {0, 0}, {-32, 16}, 1000, 1000, {1, 43, 0, 22}},
        {"small map", {640, 360}, {0, 0}, {0, 0}, 40, 23, {0, 40, 0, 23}},
        {"past the map", {640, 360}, {100000, 0}, {0, 0}, 40, 23, {6249, 40, 0, 23}},
        {"left of the map", {640, 360}, {-2000, -2000}, {0, 0}, 40, 23, {0, 0, 0, 0}},
        {"infinite view pos", {640, 360}, {-std::numeric_limits<float>::infinity(), 0}, {0, 0}, 40, 23,
         {0, 0, 0, 23}},
        {"nan view", {std::nanf(""), 360}, {0, 0}, {0, 0}, 40, 23, {0, 0, 0, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view(c.view_size, c.view_pos);
        Map map(1, 1);
        map.draw.columns = c.columns;
        map.draw.rows = c.rows;
        // The second argument is the map's transform (position, two scales, angle); only the
        // position moves the range here.
        EXPECT_EQ(visible_tiles(ds.state(), {c.offset.x, c.offset.y, 1, 1, 0}, map.draw), c.range);
    }
}

TEST_F(TilemapDrawTest, QueuesTheVisibleCellsOfAnyMapSize) {
    // Columns run from 800 / 16 − 1 = 49 up to floor(1440 / 16) + 1 = 91; rows run from 99 up to
    // floor(1960 / 16) + 1 = 123.
    view({640, 360}, {800, 1600});
    Map big(1000, 1000, cell(3));
    draw_tilemap_visible(ds, {}, big.draw, std::nullopt);
    const std::size_t from_big = ds.records().size();
    // Columns 49 … 90 and rows 99 … 122.
    EXPECT_EQ(from_big, std::size_t{42} * 24);

    view({640, 360}, {0, 0});
    Map small(40, 23, cell(3));
    draw_tilemap_visible(ds, {}, small.draw, std::nullopt);
    // The count is the small map's alone, since view() cleared the big map's records.
    EXPECT_EQ(ds.records().size(), std::size_t{40} * 23);
    // Drawing leaves the segment's end at the last queued record.
    EXPECT_EQ(ds.segment_end(), ds.records().size());
}

// Tile t sits at tileset column t % 4 and row t / 4, so tile 5 is at (1, 1) and tile 7 at (3, 1).
// Tile 8 would fall on row 2 of a two-row tileset and is skipped. A tile of 0xFFFF is empty
// whatever its low bits hold.
TEST_F(TilemapDrawTest, CellRecords) {
    view({64, 64}, {100, 200});
    Map map(3, 2);
    map.draw.tileset_columns = 4;
    map.draw.tileset_rows = 2;
    map.draw.frame_count = 3;
    map.draw.frame = 2;
    map.draw.color = 0x80402010;
    map.cells = {
        cell(5, 3, 1),  // tileset column 1, row 1; orientation 3; frame (1 + 2) mod 3 = 0
        0xFFFF0000u,    // empty
        cell(8),        // tileset row 2: past the tileset's rows
        cell(0, 0xFF),  // orientation byte kept whole
        0xFFFFFFFFu,    // empty
        cell(7, 0, 255),
    };
    map.draw.cells = map.cells;
    ds.set_current_depth(7);
    ds.set_extra(4, {1, 2, 3});
    draw_tilemap_visible(ds, {100, 200, 3, 3, 0.25f}, map.draw, std::nullopt);
    ASSERT_EQ(ds.records().size(), 3u);

    const DrawRecord& a = ds.records()[0];
    EXPECT_EQ(a.texture, (kla::TextureId{static_cast<AssetId>(0x51), 0}));
    EXPECT_EQ(a.src, (SourceRect{16, 16, 32, 32}));
    EXPECT_EQ(a.width, 16.0f);  // the tilemap's scale is not applied
    EXPECT_EQ(a.height, 16.0f);
    EXPECT_EQ(a.origin, (Vec2{0, 0}));
    EXPECT_EQ(a.flags, 3);
    EXPECT_EQ(a.color, 0x80402010u);
    EXPECT_EQ(a.x, 100.0f);
    EXPECT_EQ(a.y, 200.0f);
    EXPECT_EQ(a.angle, 0.25f);
    // With no depth override, the record takes map_depth of the state's current depth; pass id and
    // extra come from set_extra.
    EXPECT_EQ(a.depth, map_depth(7));
    EXPECT_EQ(a.pass_id, 4);
    EXPECT_EQ(a.extra, (std::array<float, 3>{1, 2, 3}));

    // origin holds the cell's column and row: cell 3 of a three-wide map is (0, 1), and cell 5 is
    // (2, 1).
    EXPECT_EQ(ds.records()[1].origin, (Vec2{0, 1}));
    EXPECT_EQ(ds.records()[1].flags, 0xFF);
    EXPECT_EQ(ds.records()[1].src, (SourceRect{0, 0, 16, 16}));
    EXPECT_EQ(ds.records()[2].origin, (Vec2{2, 1}));
    // The frame offset does not wrap as a byte: (255 + 2) mod 3 = 2.
    EXPECT_EQ(ds.records()[2].texture.frame, (255u + 2u) % 3u);
    EXPECT_EQ(ds.records()[2].src, (SourceRect{48, 16, 64, 32}));

    // No view() first, so these three records follow the earlier three; the −3 override replaces
    // the current depth.
    draw_tilemap_visible(ds, {100, 200, 1, 1, 0}, map.draw, std::int16_t{-3});
    ASSERT_EQ(ds.records().size(), 6u);
    EXPECT_EQ(ds.records().back().depth, map_depth(-3));
}

// Zero tileset columns, zero frames or a zero tile size each stop the draw before any record is
// queued.
TEST_F(TilemapDrawTest, MapsThatCouldDivideByZeroQueueNothing) {
    view({640, 360}, {0, 0});
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        Map map(4, 4, cell(1));
        if (which == 0) map.draw.tileset_columns = 0;
        if (which == 1) map.draw.frame_count = 0;
        if (which == 2) map.draw.tile_width = 0;
        if (which == 3) map.draw.tile_height = 0;
        draw_tilemap_visible(ds, {}, map.draw, std::nullopt);
        EXPECT_TRUE(ds.records().empty());
    }
}

// Only the six cells present are drawn; the ten the map claims beyond them are skipped.
TEST_F(TilemapDrawTest, FewerCellsThanTheMapClaims) {
    view({640, 360}, {0, 0});
    Map map(4, 4, cell(1));
    map.cells.resize(6);
    map.draw.cells = map.cells;
    draw_tilemap_visible(ds, {}, map.draw, std::nullopt);
    EXPECT_EQ(ds.records().size(), 6u);
}

}  // namespace
}  // namespace velmora::world
