// Where a record's four vertices land and which texels they carry, and how a tilemap's visible
// cells become records. No GL: textures are described by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anvil/util/testing/golden.hpp"
#include "kiln/klr/batcher/batch_generator.hpp"
#include "kiln/klr/batcher/orientation.hpp"
#include "kiln/klr/batcher/tilemap_quads.hpp"

namespace kiln::klr {
namespace {

struct Corner {
    float x, y, u, v;
};

std::vector<Corner> corners(const std::array<BatchedVertex, 4>& q) {
    std::vector<Corner> out;
    for (const auto& v : q) out.push_back({v.position[0], v.position[1], v.uv[0], v.uv[1]});
    return out;
}

void expect_corners(const std::array<BatchedVertex, 4>& q, const std::vector<Corner>& want) {
    const auto got = corners(q);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << "vertex " << i;
        EXPECT_NEAR(got[i].u, want[i].u, 1e-6) << "vertex " << i;
        EXPECT_NEAR(got[i].v, want[i].v, 1e-6) << "vertex " << i;
    }
}

TEST(QuadVertices, PlacementOrientationAndTrim) {
    ResolvedTexture t{7, {}, {0, 0}, kUntrimmed, {4, 4}};
    DrawRecord r;
    r.src = {0, 0, 4, 4};
    r.width = 4;
    r.height = 2;
    r.x = 10;
    r.y = 20;
    r.origin = {-0.5f, -1};
    r.color = 0x80ff0000;
    r.depth = 0.25f;
    r.pass_id = 3;
    r.extra = {1, 2, 3};
    // v0 local (0, 1), v1 (1, 1), v2 (1, 0), v3 (0, 0); local y = 1 carries source row y0.
    expect_corners(quad_vertices(r, 5, t, ViewTransform{}),
                   {{8, 20, 0, 0}, {12, 20, 1, 0}, {12, 18, 1, 1}, {8, 18, 0, 1}});
    const auto q = quad_vertices(r, 5, t, ViewTransform{});
    EXPECT_EQ(q[0].position[2], 0.25f);
    EXPECT_EQ(q[0].texture_slot, 5);
    EXPECT_EQ(q[0].pass_id, 3);
    EXPECT_EQ(q[0].extra[2], 3.0f);
    EXPECT_EQ(q[0].color[0], 0.0f);
    EXPECT_EQ(q[0].color[2], 1.0f);
    EXPECT_NEAR(q[0].color[3], 128.0 / 255.0, 1e-7);

    // Mirrored horizontally: u runs the other way across the same corners.
    r.flags = 1;
    expect_corners(quad_vertices(r, 0, t, ViewTransform{}),
                   {{12, 20, 0, 0}, {8, 20, 1, 0}, {8, 18, 1, 1}, {12, 18, 0, 1}});
    r.flags = 0;

    // Half the source outside the trim: the quad shrinks to the present half.
    const ResolvedTexture trimmed{7, {}, {0, 0}, TrimRect{0, 0, 2, 4}, {2, 4}};
    expect_corners(quad_vertices(r, 0, trimmed, ViewTransform{}),
                   {{8, 20, 0, 0}, {10, 20, 1, 0}, {10, 18, 1, 1}, {8, 18, 0, 1}});

    // A view transform scales and moves the result.
    const ViewTransform view{{0.5f, 0, 0, -0.25f}, {-1, 1}};
    expect_corners(quad_vertices(r, 0, t, view),
                   {{3, -4, 0, 0}, {5, -4, 1, 0}, {5, -3.5f, 1, 1}, {3, -3.5f, 0, 1}});

    // A source of no width gives four vertices of no area.
    r.src = {2, 0, 2, 4};
    const auto flat = quad_vertices(r, 0, t, ViewTransform{});
    EXPECT_EQ(flat[0].position[0], flat[1].position[0]);
}

TEST(QuadIndices, SixPerQuad) {
    std::vector<std::uint32_t> out(12);
    quad_indices(3, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{12, 13, 14, 14, 15, 12, 16, 17, 18, 18, 19, 16}));
    EXPECT_EQ(sampler_slots(3).size(), 3u);
    EXPECT_EQ(sampler_slots(12)[11], 11);
}

// A fixed text form of a quad: per vertex the position, texture coordinates, then the values
// every vertex shares.
std::string dump(const std::array<BatchedVertex, 4>& q) {
    std::string out;
    for (const BatchedVertex& v : q)
        out += fmt::format("  pos ({:.4f}, {:.4f}, {:.4f}) uv ({:.4f}, {:.4f})\n", v.position[0], v.position[1],
                           v.position[2], v.uv[0], v.uv[1]);
    const BatchedVertex& v = q[0];
    out += fmt::format("  colour ({:.4f}, {:.4f}, {:.4f}, {:.4f}) slot {} pass {} extra ({}, {}, {})\n", v.color[0],
                       v.color[1], v.color[2], v.color[3], v.texture_slot, v.pass_id, v.extra[0], v.extra[1],
                       v.extra[2]);
    return out;
}

DrawRecord golden_record() {
    DrawRecord r;
    r.src = {0, 0, 8, 4};
    r.width = 8;
    r.height = 4;
    r.x = 100;
    r.y = 50;
    r.color = 0xFF4080C0;
    r.depth = 0.75f;
    r.pass_id = 2;
    r.extra = {0.5f, 1, 2};
    return r;
}

TEST(QuadVertices, GoldenOrientationsTrimAndRotation) {
    const ResolvedTexture page{1, {}, {16, 8}, kUntrimmed, {64, 32}};
    std::string text;
    for (std::uint32_t flags = 0; flags < 8; ++flags) {
        DrawRecord r = golden_record();
        r.flags = static_cast<std::uint8_t>(flags | 0xF8);  // only the low three bits count
        text += fmt::format("orientation {}\n", flags);
        text += dump(quad_vertices(r, 3, page, ViewTransform{}));
    }
    // An atlas image of 8 × 4 of which only the columns 2..6 and rows 1..4 were packed, at
    // (40, 10) of the page; the whole image is asked for.
    const ResolvedTexture trimmed{1, {}, {40, 10}, TrimRect{2, 1, 6, 4}, {64, 32}};
    text += "trimmed region\n";
    text += dump(quad_vertices(golden_record(), 0, trimmed, ViewTransform{}));
    // Half a quarter turn about the position, anchored at the middle, through a camera that
    // halves and flips y.
    DrawRecord rotated = golden_record();
    rotated.angle = 0.78539816f;
    rotated.origin = {-0.5f, -0.5f};
    text += "rotated, anchored, through a view\n";
    text += dump(quad_vertices(rotated, 11, page, ViewTransform{{0.5f, 0, 0, -0.5f}, {-1, 1}}));
    anvil::test_support::expect_golden("tests/golden/quad_vertices.txt", text);
}

TEST(QuadVertices, EveryOrientationCoversTheSameSquare) {
    const ResolvedTexture t{1, {}, {0, 0}, kUntrimmed, {4, 4}};
    DrawRecord r;
    r.src = {0, 0, 4, 4};
    r.width = 2;
    r.height = 2;
    for (std::uint32_t flags = 0; flags < 8; ++flags) {
        r.flags = static_cast<std::uint8_t>(flags);
        const auto q = quad_vertices(r, 0, t, ViewTransform{});
        float min_x = 9, max_x = -9, min_y = 9, max_y = -9;
        for (const auto& v : q) {
            min_x = std::min(min_x, v.position[0]);
            max_x = std::max(max_x, v.position[0]);
            min_y = std::min(min_y, v.position[1]);
            max_y = std::max(max_y, v.position[1]);
        }
        EXPECT_EQ(min_x, 0.0f) << flags;
        EXPECT_EQ(max_x, 2.0f) << flags;
        EXPECT_EQ(min_y, 0.0f) << flags;
        EXPECT_EQ(max_y, 2.0f) << flags;
        // The picture's top-left texel (u 0, v 1: rows count from the bottom) lands on the
        // corner the flips and the turn take it to, with y pointing down.
        static constexpr float kTopLeft[8][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {0, 0}, {2, 0}, {0, 2}, {2, 2}};
        int found = 0;
        for (const auto& v : q) {
            if (v.uv[0] != 0.0f || v.uv[1] != 1.0f) continue;
            ++found;
            EXPECT_EQ(v.position[0], kTopLeft[flags][0]) << flags;
            EXPECT_EQ(v.position[1], kTopLeft[flags][1]) << flags;
        }
        EXPECT_EQ(found, 1) << flags;
    }
}

std::string dump(const DrawRecord& r) {
    return fmt::format("{}::{} src ({}, {}, {}, {}) size {}x{} origin ({}, {}) colour {:08x} flags {} at ({}, {}) "
                       "depth {} angle {} pass {} extra ({}, {}, {})\n",
                       kla::to_hex(r.texture.animation), r.texture.frame, r.src.x0, r.src.y0, r.src.x1, r.src.y1,
                       r.width, r.height, r.origin.x, r.origin.y, r.color, r.flags, r.x, r.y, r.depth, r.angle,
                       r.pass_id, r.extra[0], r.extra[1], r.extra[2]);
}

std::uint32_t cell(std::uint32_t tile, std::uint32_t orientation = 0, std::uint32_t frame = 0) {
    return tile << 16 | orientation << 8 | frame;
}

TEST(TilemapQuads, GoldenRangeWithEmptyFlippedAndOutOfMapCells) {
    // A 4 × 3 map over a 3-column, 2-row tileset of 16 × 8 tiles with 4 frames; the last row of
    // the cell list is missing.
    const std::vector<std::uint32_t> cells = {
        cell(0),          cell(1, 1),     0xFFFF0000u,    cell(5, 6, 3),  //
        cell(2, 0, 255),  cell(6),        0xFFFFFFFFu,    cell(4, 3),     //
    };
    TilemapView tilemap;
    tilemap.tileset = kla::AssetId{0xabc};
    tilemap.frame_count = 4;
    tilemap.frame = 2;
    tilemap.tile_width = 16;
    tilemap.tile_height = 8;
    tilemap.tileset_columns = 3;
    tilemap.tileset_rows = 2;
    tilemap.cells = cells;
    tilemap.columns = 4;
    tilemap.rows = 3;
    tilemap.color = 0x80FFFFFF;
    TileDrawParams params{{32, 64}, 0.25f, 0.5f, 7, {1, 2, 3}};
    std::string text;
    // Columns 0..6 and rows 0..5: the range reaches past the map on both axes.
    tilemap_visible_quads(tilemap, TileRange{0, 6, 0, 5}, params, [&](const DrawRecord& r) { text += dump(r); });
    anvil::test_support::expect_golden("tests/golden/tilemap_quads.txt", text);
}

TEST(TilemapQuads, TilesetsWithoutColumnsOrFramesDrawNothing) {
    const std::vector<std::uint32_t> cells(16, cell(1));
    TilemapView tilemap;
    tilemap.frame_count = 1;
    tilemap.tile_width = tilemap.tile_height = 8;
    tilemap.tileset_columns = 2;
    tilemap.tileset_rows = 2;
    tilemap.cells = cells;
    tilemap.columns = tilemap.rows = 4;
    std::size_t count = 0;
    auto counting = [&](const DrawRecord&) { ++count; };
    tilemap_visible_quads(tilemap, TileRange{0, 4, 0, 4}, TileDrawParams{}, counting);
    EXPECT_EQ(count, 16u);
    for (auto broken : {&TilemapView::tileset_columns, &TilemapView::frame_count, &TilemapView::tile_width}) {
        TilemapView copy = tilemap;
        copy.*broken = 0;
        count = 0;
        tilemap_visible_quads(copy, TileRange{0, 4, 0, 4}, TileDrawParams{}, counting);
        EXPECT_EQ(count, 0u);
    }
    // Cell indexes are 64-bit: a huge map with few cells neither wraps nor reads past them.
    TilemapView wide = tilemap;
    wide.columns = 0x80000000u;
    wide.rows = 4;
    count = 0;
    tilemap_visible_quads(wide, TileRange{0x7FFFFFF0u, 0x80000000u, 0, 4}, TileDrawParams{}, counting);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace kiln::klr
