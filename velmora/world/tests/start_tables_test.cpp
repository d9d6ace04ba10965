// The start-up tables: the file-name index, the sprite mask table and the texture regions.

#include "velmora/world/start_tables.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kiln/kla/game_kind_stubs.hpp"
#include "kiln/kla/shape.hpp"

namespace velmora::world {
namespace {

using kla::AssetId;

// Unwraps the result of MetaPath::make directly; every path the tests pass ends in ".meta.toml".
kla::MetaPath meta_path(std::string path) { return *kla::MetaPath::make(std::move(path)); }

// Each test gets a fresh database. The stub kind registry goes in before any entry, so stub kinds
// such as GameKindStub<1> can be inserted.
class StartTables : public ::testing::Test {
protected:
    StartTables() : db("assets", 0) {
        db.set_registry(kla::register_game_asset_kind_stubs());
    }

    // The entry's kind name comes from the payload type's kind_name, and `required` becomes its
    // list of needed ids. A failed insert ends only this helper, because a fatal gtest assertion
    // in a void helper returns from the helper, not from the test.
    template <class T>
    void insert(uint64_t id, std::string path, T payload, std::vector<AssetId> required = {}) {
        auto entry = kla::make_entry(kla::MetaProperties{AssetId{id}, std::string(T::kind_name), std::move(required)},
                                     meta_path(std::move(path)), {}, std::move(payload));
        ASSERT_TRUE(db.insert_entry(std::move(entry), false).has_value());
    }

    // The strip holds 16 × 8 frames, `columns` to a row, over ceil(frames / columns) rows: 5
    // frames over 2 columns give 32 × 24. std::max keeps a zero `columns` from dividing, so 3
    // frames over 0 columns give 0 × 16.
    void animation(uint64_t id, std::string path, uint32_t frames = 1, uint32_t columns = 1) {
        auto a = std::make_shared<kla::Animation>();
        a->frame_size = {16, 8};
        a->frame_len = frames;
        a->columns = columns;
        a->dimensions = {16 * columns, 8 * ((frames + columns - 1) / std::max(columns, 1u))};
        insert(id, std::move(path), kla::AnimationAsset{std::nullopt, std::move(a)});
    }
    void data_file(uint64_t id, std::string path) {
        insert(id, std::move(path), kla::GameKindStub<1>{std::make_shared<kla::NoAssetProperties>()});
    }
    // The sprite ids go in as the shape entry's required ids, which build_sprite_shapes maps back
    // to the shape.
    void shape(uint64_t id, std::string path, std::vector<AssetId> sprites) {
        insert(id, std::move(path), kla::ShapeAsset{std::make_shared<kla::Shape>(), {}}, std::move(sprites));
    }

    kla::AssetDatabase db;
};

// The key is the file name without ".meta.toml". Entries come out by asset container, not by
// insertion: the data file went in first, yet the animation is entry 0.
TEST_F(StartTables, FileNamesMapToIdsInContainerOrder) {
    data_file(0x30, "assets/data/items.meta.toml");
    animation(0x10, "assets/sprites/spr_a.meta.toml");
    shape(0x20, "assets/shapes/items.meta.toml", {});  // shapes are not indexed: no clash
    auto index = build_file_name_index(db);
    ASSERT_TRUE(index.has_value()) << index.error().message();
    EXPECT_EQ(index->find("spr_a"), AssetId{0x10});
    EXPECT_EQ(index->find("items"), AssetId{0x30});
    EXPECT_EQ(index->find("items.meta.toml"), std::nullopt);
    ASSERT_EQ(index->size(), 2u);
    EXPECT_EQ(index->entries()[0].first, "spr_a");  // the Animation container comes first
}

// The error names both ids in lowercase hexadecimal without a prefix. The id already indexed comes
// first, here the animation, since its container is visited first.
TEST_F(StartTables, TwoIndexedAssetsWithOneNameFailNamingBothIds) {
    animation(0xABC, "assets/a/thing.meta.toml");
    data_file(0x1F, "assets/b/thing.meta.toml");
    auto index = build_file_name_index(db);
    ASSERT_FALSE(index.has_value());
    EXPECT_EQ(index.error().message(), "abc and 1f both have the same file_name");
}

// The clash is reported and the first id is kept. 0x0f prints as "f", and the largest id prints
// all sixteen digits.
TEST(FileNameIndex, ADuplicateLeavesTheFirstEntry) {
    FileNameIndex index;
    ASSERT_TRUE(index_by_file_name(index, meta_path("a/x.meta.toml"), AssetId{0x0f}).has_value());
    auto r = index_by_file_name(index, meta_path("b/x.meta.toml"), AssetId{0xffffffffffffffff});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "f and ffffffffffffffff both have the same file_name");
    EXPECT_EQ(index.find("x"), AssetId{0x0f});
}

// Both shapes list sprite 0xb; the table keeps the later shape, 0x2.
TEST_F(StartTables, ShapesMapTheSpritesTheyListLaterShapesWinning) {
    shape(0x1, "assets/s1.meta.toml", {AssetId{0xa}, AssetId{0xb}});
    shape(0x2, "assets/s2.meta.toml", {AssetId{0xb}});
    const SpriteShapeTable table = build_sprite_shapes(db);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(AssetId{0xa}), AssetId{0x1});
    EXPECT_EQ(table.at(AssetId{0xb}), AssetId{0x2});
}

// Five frames two to a row give a 32 × 24 strip. The atlas placement replaces frame 1's strip
// frame. Frames 0, 2, 3 and 4 stay strip frames at column f % 2 and row f / 2, so frame 3 sits at
// (16, 8). Frame 5 is past the last frame.
TEST_F(StartTables, AnimationFramesFillTheRegionsAtlasPlacementsStay) {
    animation(0x5, "assets/anim.meta.toml", 5, 2);
    auto atlas = std::make_shared<kla::TextureAtlas>();
    const kla::AtlasRegion placed{{0, 0, 1, 1}, {100, 200}, {16, 8}};
    atlas->placements.emplace(kla::TextureId{AssetId{0x5}, 1}, placed);
    insert(0x9, "assets/atlas.meta.toml", kla::TextureAtlasAsset{std::nullopt, atlas});

    const TextureRegionTable table = build_texture_regions(db);
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at(kla::TextureId{AssetId{0x5}, 1}), TextureRegion(AtlasFrame{placed, atlas->dimensions}));
    // Frame 4 of a strip two frames wide: third row, first column.
    EXPECT_EQ(table.at(kla::TextureId{AssetId{0x5}, 4}), TextureRegion(StripFrame{{0, 16, 16, 8}, {32, 24}}));
    EXPECT_EQ(table.at(kla::TextureId{AssetId{0x5}, 3}), TextureRegion(StripFrame{{16, 8, 16, 8}, {32, 24}}));
    EXPECT_FALSE(table.contains(kla::TextureId{AssetId{0x5}, 5}));
}

// Zero frames per row leaves the animation with no regions at all.
TEST_F(StartTables, AnAnimationWithoutFramesPerRowAddsNothing) {
    animation(0x6, "assets/broken.meta.toml", 3, 0);
    EXPECT_TRUE(build_texture_regions(db).empty());
}


// A strip frame becomes a whole-frame source from (0, 0) of its own size, placed at the strip
// rectangle's corner. An atlas frame passes its kept rectangle, page position and page size
// through unchanged.
TEST(FramePlacements, StripFramesAndAtlasPlacementsInTheirTexturesRows) {
    EXPECT_EQ(frame_placement(StripFrame{{64, 0, 32, 32}, {256, 128}}), (FramePlacement{0, 0, 32, 32, 64, 0, 256, 128}));
    // A trimmed atlas image: the kept part (left 1, rows 2..7 of its frame) at (40, 10) of a 64 × 32 page.
    const kla::AtlasRegion trimmed{{1, 2, 9, 7}, {40, 10}, {10, 8}};
    EXPECT_EQ(frame_placement(AtlasFrame{trimmed, {64, 32}}), (FramePlacement{1, 2, 9, 7, 40, 10, 64, 32}));
}

}  // namespace
}  // namespace velmora::world
