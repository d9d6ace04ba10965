/*
 * Checks that build_gm_room turns a TiledRoom read from a Tiled map into a GmRoom, looking up each
 * layer's and object's animations and tilesets in an asset database. TestDatabase fills a database
 * by hand, and small builders make the objects, layers and rooms. The GmRoomBuild fixture
 * registers animations 1 and 2 and tileset 7 before each test; these are the ids the builders use
 * by default. The cases cover trellis point layers, which become a lowercase-keyed map instead of
 * a layer, object positions measured from the sprite origin, tile ids recounted from the frame's
 * bottom row, and the context that errors carry. The last two tests read real maps from a fixture
 * folder, from a zip of it and from an example game.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/load_flags.hpp"
#include "kiln/kla/log.hpp"
#include "kiln/kla/meta_path.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_archive.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/rooms.hpp"

using namespace velmora::assets;
namespace kla = kiln::kla;
using kla::AssetId;

namespace {

// Dimensions default to the frame size when the given x is 0. So animation(32, 32) is a 32 × 32
// image of one frame, while animation(64, 16, {}, {64, 48}) is a 16-pixel-high frame over a 64 ×
// 48 image.
kla::Animation animation(std::uint32_t frame_w, std::uint32_t frame_h, kla::Offset offset = {},
                         kla::UVec2 dimensions = {0, 0}) {
    kla::Animation a;
    a.frame_size = {frame_w, frame_h};
    a.dimensions = dimensions.x ? dimensions : kla::UVec2{frame_w, frame_h};
    a.offset = offset;
    return a;
}

// An origin at the centre on both axes. Animation 1 uses it, so its 32 × 32 frame has the origin
// 16 pixels in from the left and the top.
constexpr kla::Offset kMiddle{{kla::HorizontalOffset::Kind::Middle}, {kla::VerticalOffset::Kind::Middle}};

// A database with the two kinds a room uses, filled by hand.
struct TestDatabase {
    kla::AssetDatabase db{"assets", kla::kStartupLoadFlags};

    // The registry is set before any entry is inserted. It holds only the Animation kind and
    // container and the tileset kind, which are what a room's build looks up.
    TestDatabase() {
        kla::AssetKindRegistry registry;
        registry.register_kind("Animation", kla::load_animation);
        registry.add_container<kla::AnimationAsset>();
        register_gm_tileset_kind(registry);
        db.set_registry(std::move(registry));
    }
    // Inserts an Animation entry built directly from the record, without any file. The meta path
    // carries the id in hex, so 0xa1 gives "assets/aa1.meta.toml" and each id gets its own path.
    void add_animation(std::uint64_t id, kla::Animation a) {
        auto entry = kla::make_entry(kla::MetaProperties{AssetId{id}, "Animation", {}},
                                     kla::MetaPath::make(fmt::format("assets/a{:x}.meta.toml", id)).value(), {},
                                     kla::AnimationAsset{std::nullopt, std::make_shared<kla::Animation>(std::move(a))});
        ASSERT_TRUE(db.insert_entry(std::move(entry), false).has_value());
    }
    // Tileset entries skip the tileset kind's own load. A size of 0 can therefore be inserted
    // here, and the build has to refuse it itself, as the error test checks.
    void add_tileset(std::uint64_t id, std::uint32_t size, std::uint64_t animation_id) {
        auto entry = kla::make_entry(kla::MetaProperties{AssetId{id}, "GmTileset", {}},
                                     kla::MetaPath::make(fmt::format("assets/t{:x}.meta.toml", id)).value(), {},
                                     GmTilesetAsset{std::make_shared<GmTileset>(GmTileset{size, AssetId{animation_id}})});
        ASSERT_TRUE(db.insert_entry(std::move(entry), false).has_value());
    }
};

// The default animation 1 is the fixture's 32 × 32 middle-origin frame, so w and h set the scale
// relative to it.
TiledObject object(TiledObjectKind kind, float x, float y, float w, float h, std::uint64_t anim = 1) {
    TiledObject o;
    o.kind = std::move(kind);
    o.x = x;
    o.y = y;
    o.width = w;
    o.height = h;
    o.animation = AssetId{anim};
    return o;
}

TiledObject point(std::string name, std::unordered_map<std::string, TiledPropertyValue> props = {}) {
    // emplace leaves an existing "name" in props untouched, so a caller's name property wins over
    // the argument.
    props.emplace("name", std::move(name));
    // Every point stands at (100, 200), 64 × 32, on animation 1, so it lands at (132, 184), like
    // the first object in the sprite-origin test.
    return object(TiledInstance{"Spot", std::move(props)}, 100, 200, 64, 32);
}

TiledLayer objects_layer(std::string name, std::vector<TiledObject> objects) {
    return TiledLayer{std::move(objects), std::move(name), true};
}

// The defaults are the fixture's tileset 7 and its 64 × 48 animation 2. A nullopt grid makes a
// layer with no tiles.
TiledLayer tiles_layer(std::string name, std::optional<Grid> grid, std::uint64_t tileset = 7, std::uint64_t anim = 2) {
    return TiledLayer{TileLayer{std::move(grid), AssetId{tileset}, AssetId{anim}}, std::move(name), true};
}

// These fixed room fields are checked by the first build test, which expects them carried through
// unchanged.
TiledRoom room_of(std::vector<TiledLayer> layers) {
    TiledRoom room;
    room.layers = std::move(layers);
    room.width_px = 640;
    room.height_px = 480;
    room.background_colour = {1, 2, 3, 4};
    room.has_player_farm_terrain = true;
    room.room_class = RoomClass::DungeonSpecial;
    return room;
}

class GmRoomBuild : public ::testing::Test {
protected:
    TestDatabase t;
    void SetUp() override {
        t.add_animation(1, animation(32, 32, kMiddle));
        // A single-frame image of 4 × 3 tiles of 16 pixels.
        t.add_animation(2, animation(64, 48, {}, {64, 48}));
        t.add_tileset(7, 16, 2);
    }
    // The meta path passed here is the one the error messages must name.
    kla::KlaResult<GmRoom> build(std::vector<TiledLayer> layers) { return build_gm_room(room_of(std::move(layers)), t.db, "assets/r.meta.toml"); }
};

// Depth counts down from the number of Tiled layers, here 3, 2 and 1. The layer named exactly
// TrellisPoints becomes trellis points instead of a layer but keeps its slot, so the remaining
// layers have depths 3 and 1. The match is case-sensitive, so trellispoints stays an ordinary
// layer.
TEST_F(GmRoomBuild, TrellisPointLayersLeaveTheirDepthUnused) {
    auto room = build({tiles_layer("below", std::nullopt), objects_layer("TrellisPoints", {point("Door")}),
                       objects_layer("trellispoints", {point("Chair")})});
    ASSERT_TRUE(room.has_value()) << room.error().render();
    ASSERT_EQ(room->layers.size(), 2u);
    EXPECT_EQ(room->layers[0].name, "below");
    EXPECT_EQ(room->layers[0].depth, 3);
    EXPECT_FALSE(std::get<GmRoomTiles>(room->layers[0].content).tilemap.has_value())
        << "a layer without a grid needs no assets";
    EXPECT_EQ(room->layers[1].name, "trellispoints");
    EXPECT_EQ(room->layers[1].depth, 1);
    ASSERT_EQ(std::get<GmRoomObjects>(room->layers[1].content).objects.size(), 1u) << "another case is an ordinary layer";
    ASSERT_EQ(room->trellis_points.size(), 1u);
    EXPECT_EQ(room->width_px, 640u);
    EXPECT_EQ(room->height_px, 480u);
    EXPECT_EQ(room->background_colour, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(room->has_player_farm_terrain);
    EXPECT_EQ(room->room_class, RoomClass::DungeonSpecial);
}

// Keys are the lowercased name. A later point whose name has capitals and meets a key already
// taken is the Casing Crime, whatever the first point's case. A later all-lowercase name replaces
// the earlier point, so its direction 2 is the one kept.
TEST_F(GmRoomBuild, TrellisPointsByLowercaseNameAndTheCasingCrime) {
    struct Case {
        const char* first;
        const char* second;
        const char* crime;  // the error, or null when the second replaces the first
    };
    const Case cases[] = {
        {"door", "Door", "We had a point `Door` *and* a point `door`, which is a Casing Crime."},
        {"Door", "door", nullptr},
        {"Door", "Door", "We had a point `Door` *and* a point `door`, which is a Casing Crime."},
        {"door", "door", nullptr},
    };
    for (const Case& c : cases) {
        auto room = build({objects_layer("TrellisPoints", {point(c.first, {{"direction", std::int32_t{1}}}),
                                                           point(c.second, {{"direction", std::int32_t{2}}})})});
        if (c.crime) {
            ASSERT_FALSE(room.has_value()) << c.first << " then " << c.second;
            const std::string text = room.error().render();
            EXPECT_NE(text.find(c.crime), std::string::npos) << text;
            EXPECT_NE(text.find("layer `TrellisPoints`"), std::string::npos) << text;
            EXPECT_NE(text.find("assets/r.meta.toml"), std::string::npos) << text;
            continue;
        }
        ASSERT_TRUE(room.has_value()) << room.error().render();
        ASSERT_EQ(room->trellis_points.size(), 1u);
        EXPECT_EQ(room->trellis_points.at("door").direction, TiledPropertyValue(std::int32_t{2}))
            << c.first << " then " << c.second;
    }
}

// Only instance objects with a String name become points. The asset-layer object is skipped with
// the one logged error, while the integer-named and nameless points are skipped without a log
// line.
TEST_F(GmRoomBuild, TrellisPointValues) {
    anvil::test_support::LogCapture log(kla::target_log("velmora::assets::gm_room"));
    TiledObject unnamed = point("x");
    std::get<TiledInstance>(unnamed.kind).properties["name"] = std::int32_t{5};
    auto room = build({objects_layer(
        "TrellisPoints",
        {point("Bed"), point("Lamp", {{"direction", std::string("up")}, {"prop_name", 2.5f}}),
         object(AssetLayerProperties{}, 0, 0, 1, 1), std::move(unnamed),
         object(TiledInstance{"NoName", {}}, 0, 0, 1, 1)})});
    ASSERT_TRUE(room.has_value()) << room.error().render();
    ASSERT_EQ(room->trellis_points.size(), 2u) << "the asset object and the points without a String name are skipped";
    const TrellisPoint& bed = room->trellis_points.at("bed");
    // Without a direction property the point gets the integer 3 and no prop_name. The position
    // (132, 184) is (100, 200) moved to the sprite origin, traced in the next test.
    EXPECT_EQ(bed, (TrellisPoint{"Spot", std::int32_t{3}, std::nullopt, 132, 184}));
    const TrellisPoint& lamp = room->trellis_points.at("lamp");
    EXPECT_EQ(lamp.direction, TiledPropertyValue(std::string("up")));
    EXPECT_EQ(lamp.prop_name, TiledPropertyValue(2.5f));
    EXPECT_EQ(log.text(), "error TrellisPoint had a non-instance-template within it -- we are ignoring...\n");
}

// Scale is the object's size over the frame size. The position is the object's bottom-left corner
// moved by the origin times the scale. The first object, 64 × 32 on the 32 × 32 middle-origin
// frame, scales 2 × 1 and lands at (100 + 16 × 2, 200 − 32 + 16 × 1) = (132, 184).
TEST_F(GmRoomBuild, ObjectsStandAtTheirSpriteOrigin) {
    using H = kla::HorizontalOffset::Kind;
    using V = kla::VerticalOffset::Kind;
    t.add_animation(3, animation(16, 24, {{H::Left}, {V::Top}}));
    t.add_animation(4, animation(16, 24, {{H::Pixels, 5.0f}, {V::Pixels, 4.0f}}));
    t.add_animation(5, animation(16, 24, {{H::Right}, {V::Bottom}}));
    TiledObject rotated = object(TiledInstance{"Bench", {{"name", std::string("b")}}}, 100, 200, 64, 32);
    rotated.rotation = 1.5707964f;
    rotated.visible = false;
    auto room = build({objects_layer("things", {std::move(rotated), object(AssetLayerProperties{}, 10, 50, 16, 24, 3),
                                                object(TiledInstance{}, 10, 50, 16, 24, 4),
                                                object(TiledInstance{}, 10, 50, 32, 48, 5)})});
    ASSERT_TRUE(room.has_value()) << room.error().render();
    const auto& objects = std::get<GmRoomObjects>(room->layers.at(0).content).objects;
    ASSERT_EQ(objects.size(), 4u);
    struct Want {
        float x, y, xscale, yscale;
    };
    // The other three all sit at (10, 50). The top-left origin gives (10, 50 − 24) = (10, 26). The
    // pixel origin (5, 4) gives (15, 30). The bottom-right origin on a 32 × 48 object scales 2 × 2
    // and gives (10 + 16 × 2, 50 − 48 + 24 × 2) = (42, 50).
    const Want want[] = {{132, 184, 2, 1}, {10, 26, 1, 1}, {15, 30, 1, 1}, {42, 50, 2, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[i].x, want[i].x) << i;
        EXPECT_EQ(objects[i].y, want[i].y) << i;
        EXPECT_EQ(objects[i].xscale, want[i].xscale) << i;
        EXPECT_EQ(objects[i].yscale, want[i].yscale) << i;
    }
    // The quarter-turn rotation and the hidden flag are copied; the rotation does not change the
    // first object's expected position.
    EXPECT_EQ(objects[0].rotation, 1.5707964f);
    EXPECT_FALSE(objects[0].visible);
    EXPECT_EQ(std::get<TiledInstance>(objects[0].kind).class_name, "Bench");
    EXPECT_EQ(objects[0].animation.second, AssetId{1});
    EXPECT_TRUE(std::holds_alternative<AssetLayerProperties>(objects[1].kind));
}

// The tileset image is 4 × 3 tiles of 16 pixels, so Tiled tile t becomes (t mod 4) + 4 × (2 − t
// div 4). That maps 0 to 8, 5 to 5 and 11 to 3, and the cell's second value is kept.
TEST_F(GmRoomBuild, TileIdsCountRowsFromTheFrameBottom) {
    Grid grid = Grid::filled(kEmptyTileCell, 4, 1).value();
    grid.at(0, 0) = make_tile_cell(0, 0);
    grid.at(1, 0) = make_tile_cell(5, 5);
    grid.at(2, 0) = make_tile_cell(11, 2);
    auto room = build({tiles_layer("floor", std::move(grid))});
    ASSERT_TRUE(room.has_value()) << room.error().render();
    const GmRoomTilemap& map = std::get<GmRoomTiles>(room->layers.at(0).content).tilemap.value();
    EXPECT_EQ(map.tileset.second, AssetId{7});
    EXPECT_EQ(map.tileset.first->size, 16u);
    EXPECT_EQ(map.animation.second, AssetId{2});
    EXPECT_EQ(map.grid.at(0, 0), make_tile_cell(8, 0));
    EXPECT_EQ(map.grid.at(1, 0), make_tile_cell(5, 5));
    EXPECT_EQ(map.grid.at(2, 0), make_tile_cell(3, 2));
    EXPECT_EQ(map.grid.at(3, 0), kEmptyTileCell);

    // A frame narrower than the image: columns of the image, rows of the frame.
    EXPECT_EQ(convert_tile_id(5, 8, 4, 2), 9u);  // the image's top row is the frame's row 1
    // These expectations fit column = id mod 8, row = id div 8 and result = column + 4 × (1 −
    // row). So 5 gives 5 + 4 = 9, 9 gives 1 + 0 = 1, 16 falls in row 2 past the frame's two rows,
    // and 70000 × 1 is not below 0xFFFF.
    EXPECT_EQ(convert_tile_id(9, 8, 4, 2), 1u);
    EXPECT_EQ(convert_tile_id(16, 8, 4, 2), std::nullopt) << "below the frame";
    EXPECT_EQ(convert_tile_id(0, 0, 4, 2), std::nullopt);
    EXPECT_EQ(convert_tile_id(0, 1, 70000, 2), std::nullopt) << "not below 0xFFFF";
}

// Each failure must name the room and, nested under it, the layer, the asset and, for tiles, the
// cell. Ids print in hex, so the missing animation 99 reads as 63, 98 as 62, and tileset 97 as 61.
TEST_F(GmRoomBuild, ErrorsNameTheRoomTheLayerAndThePlace) {
    t.add_tileset(8, 0, 2);    // tile size 0
    t.add_tileset(9, 128, 2);  // wider than the image
    t.add_tileset(10, 16, 11);
    t.add_animation(11, animation(64, 16, {}, {64, 48}));  // a frame of one row of the image
    auto one_tile = [](std::uint32_t id) {
        Grid g = Grid::filled(kEmptyTileCell, 3, 2).value();
        g.at(1, 1) = make_tile_cell(id, 0);
        return g;
    };
    struct Case {
        const char* what;
        std::vector<TiledLayer> layers;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"object animation", {objects_layer("things", {object(TiledInstance{"Cat"}, 3, 4, 1, 1, 99)})},
                     {"asset does not exist", "animation 63 does not exist", "object 0 (`Cat`) at (3, 4)", "layer `things`"}});
    cases.push_back({"trellis animation", {objects_layer("TrellisPoints", {object(TiledInstance{"Cat"}, 3, 4, 1, 1, 99)})},
                     {"asset does not exist", "layer `TrellisPoints`"}});
    cases.push_back({"layer animation", {tiles_layer("floor", one_tile(1), 7, 98)}, {"asset does not exist", "animation 62", "layer `floor`"}});
    cases.push_back({"layer tileset", {tiles_layer("floor", one_tile(1), 97, 2)}, {"asset does not exist", "tileset 61", "layer `floor`"}});
    cases.push_back({"tile size 0", {tiles_layer("floor", one_tile(1), 8, 2)}, {"the tile size is 0", "tileset 8", "layer `floor`"}});
    // Tileset 9's 128-pixel tiles do not fit the 64-pixel width of animation 2's image.
    cases.push_back({"tile wider than the image", {tiles_layer("floor", one_tile(1), 9, 2)},
                     {"the tile size 128 is larger than the image's width 64", "cell (1, 1)", "layer `floor`"}});
    // Tileset 10 draws from animation 11, whose 16-pixel frame holds one row of the 64-pixel-wide
    // image. That is 4 × 1 tiles, so tile 4 would be in row 1, past the frame.
    cases.push_back({"tile below the frame", {tiles_layer("floor", one_tile(4), 10, 11)},
                     {"tile 4 lies outside the frame of 4 × 1 tiles", "cell (1, 1)", "layer `floor`"}});
    for (Case& c : cases) {
        auto room = build(std::move(c.layers));
        ASSERT_FALSE(room.has_value()) << c.what;
        const std::string text = room.error().render();
        EXPECT_NE(text.find("failed to build the room `assets/r.meta.toml`"), std::string::npos) << text;
        for (const std::string& part : c.expected) EXPECT_NE(text.find(part), std::string::npos) << c.what << ":\n" << text;
    }
    // Empty cells need no checks.
    EXPECT_TRUE(build({tiles_layer("floor", Grid::filled(kEmptyTileCell, 2, 2).value(), 9, 2)}).has_value());
}

using anvil::test_support::read_file;

// The fixture rooms read from the asset folder and from an archive build equal records.
TEST(GmRoomFixtures, FolderAndArchiveBuildEqualRooms) {
    // Only these assets are put in the database; both builds look them up there.
    TestDatabase t;
    t.add_animation(0xa1, animation(64, 48, {}, {64, 48}));
    t.add_animation(0xc3, animation(16, 16, kMiddle));
    t.add_tileset(0xb2, 16, 0xa1);
    const std::string root = "tests/fixtures/tiled";
    kla::testing::ZipBuilder zip;
    // The archive holds the same four fixture files, each deflated, under their paths relative to
    // the fixture root.
    for (const char* name : {"rooms/town.tmx", "rooms/big.tmx", "tilesets/a.tsx", "templates/lamp.tx"})
        zip.add(name, read_file(root + "/" + name), true);
    kla::ZipBinaryReader zip_reader(kla::ZipArchiveData::from_bytes(zip.build()).value());
    kla::FileSystemBinaryReader folder_reader(root);
    for (const char* name : {"town", "big"}) {
        const auto folder_meta = kla::MetaPath::make(fmt::format("{}/rooms/{}.meta.toml", root, name)).value();
        const auto zip_meta = kla::MetaPath::make(fmt::format("rooms/{}.meta.toml", name)).value();
        // Each context pairs a reader with a meta path in that reader's own naming: the full
        // folder path, or the path inside the archive.
        kla::DataFileContext folder_context(folder_reader, folder_meta, false);
        kla::DataFileContext zip_context(zip_reader, zip_meta, false);
        auto from_folder = read_tiled_room(folder_context);
        auto from_zip = read_tiled_room(zip_context);
        ASSERT_TRUE(from_folder && from_zip) << name;
        auto a = build_gm_room(std::move(*from_folder), t.db, folder_meta.path());
        auto b = build_gm_room(std::move(*from_zip), t.db, zip_meta.path());
        ASSERT_TRUE(a.has_value()) << a.error().render();
        ASSERT_TRUE(b.has_value()) << b.error().render();
        // The meta paths differ between the two builds, yet the built rooms must compare equal.
        EXPECT_TRUE(*a == *b) << name;
    }
}

// Every map of the example game builds into a room record through its real asset database. Its
// tileset image is one frame holding all tiles, 8 across and 4 down, so Tiled's tile t lands at
// (t mod 8) + 8 × (3 − t div 8): rows count from the frame's bottom.
TEST(GmRoomExample, EveryRoomOfTheExampleGameBuilds) {
    // Opens the example game's asset folder as a database and takes its room container.
    // complete_room_loading then reads the maps, which each room needs before it is built.
    const auto root = std::filesystem::path(anvil::test_support::source_dir()) / "examples/meadow/assets";
    auto db = open_asset_source(root.string());
    ASSERT_TRUE(db.has_value()) << db.error().render();
    std::unique_ptr<VelmoraRoomContainer> maps = take_velmora_room_container(*db);
    ASSERT_NE(maps, nullptr);
    auto read = complete_room_loading(*maps, db->loader());
    ASSERT_TRUE(read.has_value()) << read.error().render();

    std::map<std::string, GmRoom> rooms;
    maps->for_each([&](const kla::AssetEntry<VelmoraRoom>& map) {
        const std::string path(map.meta_path.path());
        auto room = build_gm_room(*map.payload.room->tiled, *db, path);
        ASSERT_TRUE(room.has_value()) << room.error().render();
        std::string name = std::filesystem::path(path).filename().string();
        // Drops the 10-character ".meta.toml" suffix, so "rm_meadow.meta.toml" is keyed as
        // "rm_meadow".
        name.resize(name.size() - std::string_view(".meta.toml").size());
        rooms.emplace(std::move(name), std::move(*room));
    });
    ASSERT_EQ(rooms.size(), 2u);
    ASSERT_TRUE(rooms.contains("rm_meadow") && rooms.contains("rm_menu"));

    const GmRoom& meadow = rooms.at("rm_meadow");
    ASSERT_EQ(meadow.layers.size(), 4u);  // Ground, Decor, Instances, Above; the points make none
    const GmRoomTilemap& ground = std::get<GmRoomTiles>(meadow.layers.at(0).content).tilemap.value();
    EXPECT_EQ(ground.tileset.second, AssetId{0x5200});
    EXPECT_EQ(ground.animation.second, AssetId{0x5100});
    // A 128 × 64 frame of 16-pixel tiles is 8 × 4 tiles. Tile 15 is column 7 of row 1, so it
    // becomes 7 + 8 × (3 − 1) = 23.
    EXPECT_EQ(ground.animation.first->frame_size, (kla::UVec2{128, 64}));
    EXPECT_EQ(ground.grid.at(0, 0), make_tile_cell(23, 0));  // Tiled tile 15, the hedge
    EXPECT_EQ(ground.grid.at(12, 3), make_tile_cell(16, 0));  // tile 8, the pond
    EXPECT_EQ(ground.grid.at(1, 7), make_tile_cell(29, 0));   // tile 5, the path
    const GmRoomTilemap& decor = std::get<GmRoomTiles>(meadow.layers.at(1).content).tilemap.value();
    EXPECT_EQ(decor.grid.at(1, 7), make_tile_cell(22, 0));  // tile 14, the gate
    EXPECT_EQ(decor.grid.at(2, 7), kEmptyTileCell);
    // The layers draw from the first (deepest) to the last; the points' layer counts in the depths.
    EXPECT_EQ(meadow.layers.at(0).depth, 5);
    // Ground at depth 5 shows five Tiled layers. Above, fourth of the four kept, has depth 2, so
    // the points' layer came after it and took depth 1.
    EXPECT_EQ(meadow.layers.at(3).name, "Above");
    EXPECT_EQ(meadow.layers.at(3).depth, 2);
    // The points' 16-pixel objects over an 8-pixel frame with its origin at the top: 16 up.
    EXPECT_EQ(meadow.trellis_points.size(), 4u);
    EXPECT_EQ(meadow.trellis_points.at("gate").x, 16);
    EXPECT_EQ(meadow.trellis_points.at("gate").y, 112);
    EXPECT_EQ(meadow.trellis_points.at("pond").x, 208);
    EXPECT_EQ(meadow.trellis_points.at("pond").y, 32);
    EXPECT_EQ(meadow.trellis_points.at("garden").x, 304);
    EXPECT_EQ(meadow.trellis_points.at("oak").y, 160);

    const GmRoomTilemap& menu = std::get<GmRoomTiles>(rooms.at("rm_menu").layers.at(0).content).tilemap.value();
    EXPECT_EQ(menu.grid.at(0, 0), make_tile_cell(23, 0));  // the hedge
    EXPECT_EQ(rooms.at("rm_menu").trellis_points.at("exit").x, 144);
    EXPECT_EQ(rooms.at("rm_menu").trellis_points.at("exit").y, 96);
}

}  // namespace
