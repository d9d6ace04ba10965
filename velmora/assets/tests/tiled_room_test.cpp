/*
 * Tests reading a Tiled map, with its tilesets and object templates, into a TiledRoom from memory,
 * from a folder, or from a zip built out of the same fixtures. MemoryReader serves in-memory files
 * and counts reads. small_map, csv_layer and data_layer build 4 × 3 maps over kTileset, and
 * read_room places them at rooms/m.tmx so that `a.tsx` resolves to rooms/a.tsx. The tests cover
 * grids, objects, map values, every layer encoding, errors that name their place, logged warnings,
 * size limits, archive paths, hex ids and a TiledCache shared across threads.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "anvil/util/testing/golden.hpp"
#include "kiln/kla/base64.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/meta_path.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_archive.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "velmora/assets/log.hpp"
#include "velmora/assets/tiled/archive_path.hpp"
#include "velmora/assets/tiled/id_property.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"

using namespace velmora::assets;
namespace kla = kiln::kla;
using kla::AssetId;

namespace {

// A relative path, so these tests find the fixtures only when run from the folder that holds them.
const std::string kRoot = "tests/fixtures/tiled";
// The files fixture_archive packs, under the same paths they have below kRoot, so archive and
// folder reads see one layout.
const char* const kFixtureFiles[] = {"rooms/town.tmx", "rooms/big.tmx", "tilesets/a.tsx", "templates/lamp.tx"};

using anvil::test_support::read_file;

// Hex digits are read in either case, so id("B2") equals id("b2").
AssetId id(std::string_view hex) { return parse_id_property(hex).value(); }

// Files in memory; counts how often each is read.
class MemoryReader final : public kla::BinaryReader {
public:
    // std::less<> lets find take the string_view path without building a string first.
    std::map<std::string, std::string, std::less<>> files;
    // Counted per requested path, including paths that have no file. It is mutable so the const
    // read can count, and it is guarded by mutex because the cache test reads from four threads at
    // once.
    mutable std::map<std::string, int, std::less<>> reads;
    mutable std::mutex mutex;

    std::type_index type_id() const override { return typeid(MemoryReader); }
    using BinaryReader::read;
    // Counts the request before looking it up. An unknown path is answered with "no file `path`",
    // which the missing-tileset case finds in the error chain.
    kla::KlaResult<kla::Bytes> read(std::string_view path, std::uint64_t) const override {
        std::lock_guard lock(mutex);
        ++reads[std::string(path)];
        auto it = files.find(path);
        if (it == files.end()) return anvil::unexpected(anvil::util::ErrorReport(fmt::format("no file `{}`", path)));
        return kla::Bytes(it->second.begin(), it->second.end());
    }
};

// Twelve tiles with the tileset-wide ids a1 and b2. Tile 3, which a map reaches as gid 4 through
// firstgid 1, carries its own animation id c3, and objects on that tile take it.
constexpr std::string_view kTileset = R"(<tileset name="a" tilewidth="16" tileheight="16" tilecount="12">
 <properties>
  <property name="maybe_animation_id" value="a1"/>
  <property name="maybe_tileset_id" value="b2"/>
 </properties>
 <tile id="3"><properties><property name="maybe_animation_id" value="c3"/></properties></tile>
</tileset>)";

// A 4 × 3 map of 16-pixel tiles over `kTileset`, with `body` as its layers.
std::string small_map(std::string_view body, std::string_view map_attributes = "") {
    return fmt::format(R"(<map width="4" height="3" tilewidth="16" tileheight="16" {}>
 <tileset firstgid="1" source="a.tsx"/>
{}
</map>)",
                       map_attributes, body);
}

// Twelve CSV values fill 4 × 3 cells in row order, so index 7 is tile (3, 1). The properties
// element is written even when it is empty.
std::string csv_layer(std::string_view csv, std::string_view properties = "", std::string_view name = "l") {
    return fmt::format(R"(<layer name="{}" width="4" height="3"><properties>{}</properties><data encoding="csv">{}</data></layer>)",
                       name, properties, csv);
}

// Both files sit in rooms/ because a tileset's `source` is resolved against the map's folder. The
// null argument reads without a TiledCache.
kla::KlaResult<TiledRoom> read_room(const std::string& map, const std::string& tileset = std::string(kTileset)) {
    MemoryReader reader;
    reader.files["rooms/m.tmx"] = map;
    reader.files["rooms/a.tsx"] = tileset;
    return read_tiled_room_at(reader, "rooms/m.tmx", nullptr);
}

// The whole error chain of reading `map`, or "" when it reads.
std::string error_of(const std::string& map, const std::string& tileset = std::string(kTileset)) {
    // Returns the whole rendered chain, so a case can look for both the message and every place
    // that wraps it.
    auto room = read_room(map, tileset);
    return room ? std::string() : room.error().render();
}

// std::get and at throw when the layer is missing or is not a tile layer, and gtest reports that
// as a failure of the calling test.
const Grid& grid_of(const TiledRoom& room, std::size_t layer) {
    return std::get<TileLayer>(room.layers.at(layer).content).grid.value();
}

// read_tiled_room finds the map from the meta path `rooms/<room>.meta.toml`, here under kRoot on
// disk. The check below requires that the map files read through the context are not added to its
// list of read files.
kla::KlaResult<TiledRoom> read_fixture_from_folder(const std::string& room) {
    kla::FileSystemBinaryReader reader(kRoot);
    const auto meta = kla::MetaPath::make(kRoot + "/rooms/" + room + ".meta.toml").value();
    kla::DataFileContext context(reader, meta, true);
    auto read = read_tiled_room(context);
    EXPECT_TRUE(context.take_read_files().empty()) << "map files are not recorded";
    return read;
}

std::shared_ptr<const kla::ZipArchiveData> fixture_archive() {
    kla::testing::ZipBuilder zip;
    bool deflate = false;
    // deflate is flipped before each add, so entries alternate: town.tmx deflated, big.tmx stored,
    // a.tsx deflated, lamp.tx stored. Both kinds of entry are therefore read.
    for (const char* name : kFixtureFiles) zip.add(name, read_file(kRoot + "/" + name), deflate = !deflate);
    return kla::ZipArchiveData::from_bytes(zip.build()).value();
}

kla::KlaResult<TiledRoom> read_fixture_from_zip(const std::string& room) {
    kla::ZipBinaryReader reader(fixture_archive());
    // Archive paths carry no kRoot prefix; the meta path is relative to the archive root.
    const auto meta = kla::MetaPath::make("rooms/" + room + ".meta.toml").value();
    kla::DataFileContext context(reader, meta, false);
    return read_tiled_room(context);
}

TEST(TiledRoom, ReadsTheFixtureRoom) {
    auto read = read_fixture_from_folder("town");
    ASSERT_TRUE(read.has_value()) << read.error().render();
    const TiledRoom& room = *read;
    EXPECT_EQ(room.room_class, RoomClass::Dungeon);
    EXPECT_EQ(room.background_colour, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x80}));
    EXPECT_FALSE(room.has_player_farm_terrain) << "given as a string";
    EXPECT_EQ(room.width_px, 64u);
    EXPECT_EQ(room.height_px, 48u);

    // The group contributes its two layers and no record of its own.
    ASSERT_EQ(room.layers.size(), 3u);
    EXPECT_EQ(room.layers[0].name, "floor");
    EXPECT_EQ(room.layers[1].name, "detail");
    EXPECT_EQ(room.layers[2].name, "things");

    // Per-tile mode: ids and cell size from the tileset of the first tile.
    const auto& floor = std::get<TileLayer>(room.layers[0].content);
    EXPECT_EQ(floor.animation, id("a1"));
    EXPECT_EQ(floor.tileset, id("B2"));
    const Grid& g = floor.grid.value();
    ASSERT_EQ(g.width(), 4u);
    ASSERT_EQ(g.height(), 3u);
    // make_tile_cell's first argument is the index within the tileset, so gid 2 less firstgid 1
    // gives 1.
    EXPECT_EQ(g.at(0, 0), make_tile_cell(1, 0));
    EXPECT_EQ(g.at(1, 0), make_tile_cell(2, 0));
    EXPECT_EQ(g.at(3, 0), kEmptyTileCell) << "tile id 0 reads as empty";
    EXPECT_EQ(g.at(0, 1), make_tile_cell(5, 5)) << "flipped horizontally and diagonally";
    EXPECT_EQ(g.at(3, 2), make_tile_cell(11, 0));
    EXPECT_EQ(g.at(2, 2), kEmptyTileCell);

    // A per-tile layer without tiles has no grid.
    EXPECT_FALSE(std::get<TileLayer>(room.layers[1].content).grid.has_value());
    EXPECT_FALSE(room.layers[1].visible);

    const auto& objects = std::get<std::vector<TiledObject>>(room.layers[2].content);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(std::get<AssetLayerProperties>(objects[0].kind), AssetLayerProperties{})
        << "an asset object without properties: image speed 1, everything else 0";
    EXPECT_EQ(objects[0].x, 10.0f);
    EXPECT_EQ(objects[0].y, 20.0f);
    EXPECT_EQ(objects[0].animation, id("c3"));

    const auto& bench = std::get<TiledInstance>(objects[1].kind);
    EXPECT_EQ(bench.class_name, "Bench");
    const std::unordered_map<std::string, TiledPropertyValue> bench_props{
        {"name", std::string("bench")}, {"count", std::int32_t{-3}}, {"on", true}, {"speed", 1.5f}};
    EXPECT_EQ(bench.properties, bench_props) << "the object's own name wins; maybe_id is dropped";
    // The expected rotation is π/2 at float precision, compared exactly.
    EXPECT_EQ(objects[1].rotation, 1.5707964f);
    EXPECT_EQ(objects[1].width, 32.0f);

    // From a template with the object's own attributes over it; `type` read as the class.
    const auto& lamp = std::get<TiledInstance>(objects[2].kind);
    EXPECT_EQ(lamp.class_name, "Lamp");
    const std::unordered_map<std::string, TiledPropertyValue> lamp_props{
        {"name", std::string("lamp2")}, {"glow", 0.5f}, {"colour", std::string("cold")}};
    EXPECT_EQ(lamp.properties, lamp_props);
    EXPECT_EQ(objects[2].x, 5.0f);
    EXPECT_EQ(objects[2].width, 16.0f);
    EXPECT_EQ(objects[2].height, 32.0f);
    EXPECT_FALSE(objects[2].visible);
    EXPECT_EQ(objects[2].animation, id("c3"));
}

TEST(TiledRoom, CoarseCellsGatherTheMapsTiles) {
    auto read = read_fixture_from_folder("big");
    ASSERT_TRUE(read.has_value()) << read.error().render();
    // 640 pixels over 20 cells makes each cell 32 pixels wide, and of the whole grid only cell (2,
    // 3) holds a tile.
    EXPECT_EQ(read->width_px, 640u);
    const auto& layer = std::get<TileLayer>(read->layers.at(0).content);
    EXPECT_EQ(layer.animation, id("a1"));
    EXPECT_EQ(layer.tileset, id("b2"));
    const Grid& g = layer.grid.value();
    ASSERT_EQ(g.width(), 20u);
    ASSERT_EQ(g.height(), 15u);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 20; ++x)
            EXPECT_EQ(g.at(x, y), (x == 2 && y == 3) ? make_tile_cell(5, 0) : kEmptyTileCell) << x << ", " << y;
}

TEST(TiledRoom, TheFolderAndTheArchiveGiveEqualRooms) {
    for (const char* room : {"town", "big"}) {
        auto folder = read_fixture_from_folder(room);
        auto zip = read_fixture_from_zip(room);
        ASSERT_TRUE(folder.has_value()) << folder.error().render();
        ASSERT_TRUE(zip.has_value()) << zip.error().render();
        // The two sources must give equal rooms, so any difference in how stored or deflated
        // entries and archive paths are read shows up here.
        EXPECT_TRUE(*folder == *zip) << room;
    }
}

TEST(TiledRoom, MapLevelValues) {
    struct Case {
        std::string attributes, properties;
        RoomClass room_class;
        std::array<std::uint8_t, 4> background;
        bool farm;
    };
    // Opaque black is the background when none is given. `#a0b0c0` gets alpha 255, while
    // `#01A0B0C0` reads alpha first and stores it last, giving {0xa0, 0xb0, 0xc0, 1}. An empty
    // class reads as Normal. The farm flag is true only for a bool property with value true, so
    // int 1 leaves it false.
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    const Case cases[] = {
        {"", "", RoomClass::Normal, black, false},
        {R"(class="")", "", RoomClass::Normal, black, false},
        {R"(class="Dungeon")", "", RoomClass::Dungeon, black, false},
        {R"(class="DungeonSpecial")", "", RoomClass::DungeonSpecial, black, false},
        {R"(backgroundcolor="#a0b0c0")", "", RoomClass::Normal, {0xa0, 0xb0, 0xc0, 255}, false},
        {R"(backgroundcolor="#01A0B0C0")", "", RoomClass::Normal, {0xa0, 0xb0, 0xc0, 1}, false},
        {"", R"(<property name="has_player_farm_terrain" type="bool" value="true"/>)", RoomClass::Normal, black, true},
        {"", R"(<property name="has_player_farm_terrain" type="bool" value="false"/>)", RoomClass::Normal, black, false},
        {"", R"(<property name="has_player_farm_terrain" type="int" value="1"/>)", RoomClass::Normal, black, false},
    };
    for (const Case& c : cases) {
        auto room = read_room(small_map(fmt::format("<properties>{}</properties>", c.properties), c.attributes));
        ASSERT_TRUE(room.has_value()) << c.attributes << room.error().render();
        EXPECT_EQ(room->room_class, c.room_class) << c.attributes;
        EXPECT_EQ(room->background_colour, c.background) << c.attributes;
        EXPECT_EQ(room->has_player_farm_terrain, c.farm) << c.properties;
    }
}

// Twelve gids in row order for the 4 × 3 layer; the top four bits are the TMX flip flags.
// 0xA0000006 is gid 6 flipped horizontally and diagonally, which is tile 5. 0x10000002 sets only
// the hexagonal-rotation bit, which is dropped, leaving tile 1. 0x40000004 is gid 4 flipped
// vertically, tile 3 with flips 2. Gid 1 at index 3 is tile 0, which reads as empty, so (3, 0)
// stays empty. The final 12 is tile 11.
const std::uint32_t kGids[12] = {2, 3, 0, 1, 0xA0000006u, 0x10000002u, 0x40000004u, 0, 0, 0, 0, 12};

std::vector<std::uint8_t> gid_bytes() {
    std::vector<std::uint8_t> out;
    // Each gid is written least significant byte first, four bytes apiece, so the 12 gids make the
    // 48 bytes that the short-data case compares against.
    for (std::uint32_t g : kGids)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(g >> (8 * i)));
    return out;
}

// No properties element, so the layer takes its ids from the tileset.
std::string data_layer(std::string_view data_attributes, std::string_view content) {
    return fmt::format(R"(<layer name="l" width="4" height="3"><data {}>{}</data></layer>)", data_attributes, content);
}

TEST(TiledRoom, EveryLayerEncodingGivesTheSameGrid) {
    std::string csv, tiles;
    for (std::uint32_t g : kGids) {
        // Values are joined with `,\n`, so the CSV reader must accept line breaks between values.
        csv += (csv.empty() ? "" : ",\n") + std::to_string(g);
        tiles += fmt::format(R"(<tile gid="{}"/>)", g);
    }
    const std::vector<std::uint8_t> raw = gid_bytes();
    // The base64 forms are wrapped in spaces, newlines or a tab, which must be skipped. The second
    // argument of deflate_with picks the framing each compression attribute names: 15 for zlib, 31
    // for gzip.
    const std::pair<std::string, std::string> layers[] = {
        {"csv", data_layer(R"(encoding="csv")", csv)},
        {"tile elements", data_layer("", tiles)},
        {"base64", data_layer(R"(encoding="base64")", "\n   " + kla::base64_encode(raw) + "\n  ")},
        {"zlib", data_layer(R"(encoding="base64" compression="zlib")", kla::base64_encode(kla::testing::deflate_with(raw, 15)))},
        {"gzip", data_layer(R"(encoding="base64" compression="gzip")", kla::base64_encode(kla::testing::deflate_with(raw, 31)))},
        {"zstd", data_layer(R"(encoding="base64" compression="zstd")", "\t" + kla::base64_encode(kla::testing::zstd_of(raw)) + "\n")},
    };
    // Grid::filled returns a result, known here to succeed for 4 × 3.
    Grid expected = Grid::filled(kEmptyTileCell, 4, 3).value();
    expected.at(0, 0) = make_tile_cell(1, 0);
    expected.at(1, 0) = make_tile_cell(2, 0);
    expected.at(0, 1) = make_tile_cell(5, 5);
    expected.at(1, 1) = make_tile_cell(1, 0);  // the hexagonal rotation bit is cleared
    expected.at(2, 1) = make_tile_cell(3, 2);
    expected.at(3, 2) = make_tile_cell(11, 0);
    for (const auto& [name, layer] : layers) {
        auto room = read_room(small_map(layer));
        ASSERT_TRUE(room.has_value()) << name << ": " << room.error().render();
        // Every encoding must produce exactly this grid, flips included.
        EXPECT_TRUE(grid_of(*room, 0) == expected) << name;
    }
}

// Every content error names the map and, inside a layer, the layer and the cell or object.
TEST(TiledRoom, ContentErrorsNameTheirPlace) {
    // A tileset without properties, so a tile from it has no animation id to take.
    const std::string no_tileset_ids = R"(<tileset name="bare" tilewidth="16" tileheight="16" tilecount="12"/>)";
    const std::string ids = R"(<property name="maybe_animation_id" value="a1"/><property name="maybe_tileset_id" value="b2"/>)";
    // The default tile size is 16 × 16; one case passes a zero width to reach the zero-cell check.
    auto tileset_with = [](std::string_view properties, std::string_view size = R"(tilewidth="16" tileheight="16")") {
        return fmt::format(R"(<tileset name="ts" {} tilecount="12"><properties>{}</properties></tileset>)", size, properties);
    };
    auto object_layer = [](std::string_view object) {
        return fmt::format(R"(<objectgroup name="objs">{}</objectgroup>)", object);
    };
    // Only the second value is set, gid 2, so tile-level errors name tile (1, 0).
    const std::string one_tile = "0,2,0,0,0,0,0,0,0,0,0,0";
    struct Case {
        std::string what, map, tileset;
        std::vector<std::string> expected;  // parts of the rendered chain
    };
    // Some traced numbers: gid 13 less firstgid 1 is tile 12, outside kTileset's tiles 0 to 11.
    // CSV 65536 gives tile id 65535, refused by the id bound because that tileset has no
    // tilecount. Value 13 at index 7 lands on (3, 1). 70000 × 70000 pixels is about 4.9 billion,
    // past the u32 maximum. 49 inflated bytes exceed the 48 of 12 gids, and 44 fall short. 8-pixel
    // cells are finer than the 16-pixel tiles, and 64-pixel cells exceed the 48-pixel map height.
    const Case cases[] = {
        {"unknown class", small_map("", R"(class="dungeon")"), std::string(kTileset), {"unknown map class `dungeon`"}},
        {"image layer", small_map(R"(<imagelayer name="sky"/>)"), std::string(kTileset),
         {"we don't use LayerType::Image", "layer `sky` (rooms/m.tmx:3:1)"}},
        {"infinite layer", small_map(R"(<layer name="inf" width="4" height="3"><data encoding="csv"><chunk x="0" y="0" width="1" height="1">1</chunk></data></layer>)"),
         std::string(kTileset), {"we don't support InfiniteTileLayers", "layer `inf`"}},
        {"infinite map", small_map(R"(<layer name="inf"/>)", R"(infinite="1")"), std::string(kTileset),
         {"we don't support InfiniteTileLayers"}},
        {"object tile without the id", small_map(object_layer(R"(<object id="7" gid="1" width="16" height="16"/>)")),
         std::string(kTileset),
         {"all objects *must* have a `maybe_animation_id` property", "object 7 (rooms/m.tmx:3:26)", "layer `objs`"}},
        {"object id not a string",
         small_map(object_layer(R"(<object id="7" gid="1"/>)")),
         R"(<tileset name="a" tilewidth="16" tileheight="16"><tile id="0"><properties><property name="maybe_animation_id" type="int" value="1"/></properties></tile></tileset>)",
         {"unexpected PropertyValue type for ``maybe_id`", "object 7"}},
        {"object id unparsable",
         small_map(object_layer(R"(<object id="7" gid="1"/>)")),
         R"(<tileset name="a" tilewidth="16" tileheight="16"><tile id="0"><properties><property name="maybe_animation_id" value="xyz"/></properties></tile></tileset>)",
         {"invalid digit found in string", "object 7"}},
        {"ellipse", small_map(object_layer(R"(<object id="7" gid="4"><ellipse/></object>)")), std::string(kTileset),
         {"unexpected object_shape: we only support Rect", "object 7"}},
        {"colour property", small_map(object_layer(R"(<object id="7" gid="4"><properties><property name="tint" type="color" value="#ff000000"/></properties></object>)")),
         std::string(kTileset), {"unexpected property type!", "property `tint` of type color", "object 7"}},
        {"object without a tile", small_map(object_layer(R"(<object id="7"/>)")), std::string(kTileset),
         {"the object has no tile", "object 7"}},
        {"object tile missing from its tileset", small_map(object_layer(R"(<object id="7" gid="13"/>)")), std::string(kTileset),
         {"tile 12 is not in tileset `a`", "object 7"}},
        {"no animation id on the tileset", small_map(csv_layer(one_tile)), no_tileset_ids,
         {"no maybe_animation_id found for bare", "tile (1, 0)", "layer `l`"}},
        {"animation id not a string", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" type="bool" value="true"/>)"),
         {"maybe_animation_id existed, but wasn't a string in ts"}},
        {"no tileset id on the tileset", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" value="1"/>)"), {"no maybe_asset_id found for ts"}},
        {"tileset id not a string", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" value="1"/><property name="maybe_tileset_id" type="float" value="1"/>)"),
         {"maybe_asset_id existed, but wasn't a string in ts"}},
        {"tileset id unparsable", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" value="1"/><property name="maybe_tileset_id" value="+"/>)"),
         {"invalid digit found in string", "tile (1, 0)"}},
        {"tileset id too large", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" value="1"/><property name="maybe_tileset_id" value="10000000000000000"/>)"),
         {"number too large to fit in target type"}},
        {"layer animation id not a string",
         small_map(csv_layer(one_tile, R"(<property name="maybe_animation_id" type="int" value="1"/>)")), std::string(kTileset),
         {"`maybe_animation_id` was not a String!", "layer `l`", "rooms/m.tmx"}},
        {"layer tileset id not a string",
         small_map(csv_layer(one_tile, R"(<property name="maybe_tileset_id" type="bool" value="false"/>)")), std::string(kTileset),
         {"`maybe_tileset_id` was not a String!", "layer `l`"}},
        {"layer tile size not an integer",
         small_map(csv_layer(one_tile, R"(<property name="tile_size" type="float" value="32"/>)")), std::string(kTileset),
         {"`tile_size` was not an Integer!", "layer `l`"}},
        {"layer animation id unparsable",
         small_map(csv_layer(one_tile, R"(<property name="maybe_animation_id" value=""/>)")), std::string(kTileset),
         {"failed to maybe `maybe_animation_id`: cannot parse integer from empty string", "layer `l`"}},
        {"layer tileset id unparsable",
         small_map(csv_layer(one_tile, R"(<property name="maybe_tileset_id" value="0x1"/>)")), std::string(kTileset),
         {"failed to maybe `maybe_tileset_id`: invalid digit found in string", "layer `l`"}},
        {"tile size 0", small_map(csv_layer(one_tile, ids + R"(<property name="tile_size" type="int" value="0"/>)")),
         std::string(kTileset), {"`tile_size` 0 is not a positive cell size", "layer `l`"}},
        {"tileset tile width 0", small_map(csv_layer(one_tile)),
         tileset_with(R"(<property name="maybe_animation_id" value="1"/><property name="maybe_tileset_id" value="2"/>)",
                      R"(tilewidth="0" tileheight="16")"),
         {"the cell size 0 × 16 is zero", "tileset `ts`", "tile (1, 0)", "layer `l`"}},
        {"cells finer than the tiles", small_map(csv_layer(one_tile, ids + R"(<property name="tile_size" type="int" value="8"/>)")),
         std::string(kTileset), {"the cell size 8 × 8 is smaller than the map's tiles of 16 × 16", "layer `l`"}},
        {"cells larger than the map", small_map(csv_layer(one_tile, ids + R"(<property name="tile_size" type="int" value="64"/>)")),
         std::string(kTileset), {"the cell size 64 × 64 is larger than the map of 64 × 48 pixels", "layer `l`"}},
        {"tile id 65535", small_map(csv_layer("0,65536,0,0,0,0,0,0,0,0,0,0")),
         fmt::format(R"(<tileset name="big" tilewidth="16" tileheight="16"><properties>{}</properties></tileset>)", ids),
         {"tile id 65535 is not below 65535", "tile (1, 0)"}},
        {"tile id past the tileset", small_map(csv_layer("0,0,0,0,0,0,0,13,0,0,0,0")), std::string(kTileset),
         {"tile id 12 is not in tileset `a` of 12 tiles", "tile (3, 1)", "layer `l`"}},
        {"gid in no tileset", R"(<map width="4" height="3" tilewidth="16" tileheight="16">)" + csv_layer(one_tile) + "</map>",
         std::string(kTileset), {"tile gid 2 lies in none of the map's 0 tilesets", "tile (1, 0)"}},
        {"pixel size past u32", R"(<map width="70000" height="1" tilewidth="70000" tileheight="16"/>)", std::string(kTileset),
         {"the map of 70000 × 1 tiles of 70000 × 16 pixels is too large"}},
        {"broken XML", "<map width=\"4\"\n  <layer/>", std::string(kTileset), {"rooms/m.tmx:2:3"}},
        {"no map element", "<tileset/>", std::string(kTileset), {"the file is not a Tiled map"}},
        {"missing tileset file", small_map("").replace(small_map("").find("a.tsx"), 5, "gone.tsx"), std::string(kTileset),
         {"rooms/m.tmx:2:2: cannot read the tileset `rooms/gone.tsx`", "no file `rooms/gone.tsx`"}},
        {"CSV with too few tiles", small_map(csv_layer("0,0")), std::string(kTileset),
         {"the CSV data holds 2 tiles, not the layer's 12"}},
        {"bad base64", small_map(data_layer(R"(encoding="base64")", "AAA*")), std::string(kTileset), {"base64 layer data"}},
        {"inflating past the layer", small_map(data_layer(R"(encoding="base64" compression="zlib")",
                                                          kla::base64_encode(kla::testing::deflate_with(std::vector<std::uint8_t>(49), 15)))),
         std::string(kTileset), {"zlib layer data"}},
        {"short layer data", small_map(data_layer(R"(encoding="base64")", kla::base64_encode(std::vector<std::uint8_t>(44)))),
         std::string(kTileset), {"the layer data holds 44 bytes, not the 48 of its 12 tiles"}},
        {"unknown compression", small_map(data_layer(R"(encoding="base64" compression="lz4")", "")), std::string(kTileset),
         {"unsupported layer compression `lz4`"}},
        {"bad number", R"(<map width="-1" height="3" tilewidth="16" tileheight="16"/>)", std::string(kTileset),
         {"attribute `width` is not a whole number"}},
        {"bad colour", small_map("", R"(backgroundcolor="#12345")"), std::string(kTileset),
         {"backgroundcolor `#12345` is not #RRGGBB or #AARRGGBB"}},
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.map, c.tileset);
        ASSERT_FALSE(error.empty()) << c.what;
        // Each expected part need only appear somewhere in the chain, in any order.
        for (const std::string& part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.what << ":\n" << error;
    }
}

TEST(TiledRoom, ReadTiledRoomNamesTheMapFile) {
    MemoryReader reader;
    // The class `dungeon` fails because classes are matched by case. Any failure serves here, as
    // long as the first chain entry names the map found from rooms/m.meta.toml.
    reader.files["rooms/m.tmx"] = small_map("", R"(class="dungeon")");
    const auto meta = kla::MetaPath::make("rooms/m.meta.toml").value();
    kla::DataFileContext context(reader, meta, false);
    auto room = read_tiled_room(context);
    ASSERT_FALSE(room.has_value());
    EXPECT_EQ(room.error().chain().front().find("rooms/m.tmx") != std::string::npos, true) << room.error().render();
}

// The game draws tiles from the tileset asset, not from the TSX image, but a developer learns of
// an image the tileset names that is not there: once per tileset file, with its place.
TEST(TiledRoom, ATilesetImageThatDoesNotExistIsWarnedAbout) {
    // The image source is relative to the tileset's folder. The warning shows the joined path
    // rooms/../images/a.png without collapsing `..`, and places it at 2:2, the image element
    // indented one space.
    const std::string with_image = R"(<tileset name="a" tilewidth="16" tileheight="16" tilecount="12">
 <image source="../images/a.png" width="64" height="48"/>
</tileset>)";
    anvil::test_support::LogCapture log(assets_log());
    MemoryReader reader;
    reader.files["rooms/m.tmx"] = small_map("");
    reader.files["rooms/a.tsx"] = with_image;
    // A missing image does not fail the read; it is only logged.
    ASSERT_TRUE(read_tiled_room_at(reader, "rooms/m.tmx", nullptr).has_value());
    EXPECT_EQ(log.text(), "warning rooms/a.tsx:2:2: the tileset's image `rooms/../images/a.png` does not exist\n");

    // An embedded tileset is checked against the map's folder; an image that is there is no news.
    anvil::test_support::LogCapture quiet(assets_log());
    MemoryReader embedded;
    // Embedded tilesets resolve their images against rooms/, the map's folder. Only f.png exists,
    // so only e.png is warned about, at 2:79: the leading space plus the first tileset's opening
    // tag fill 78 columns, so `<image` begins at 79.
    embedded.files["rooms/m.tmx"] = R"(<map width="4" height="3" tilewidth="16" tileheight="16">
 <tileset firstgid="1" name="e" tilewidth="16" tileheight="16" tilecount="12"><image source="e.png"/></tileset>
 <tileset firstgid="13" name="f" tilewidth="16" tileheight="16" tilecount="12"><image source="f.png"/></tileset>
</map>)";
    embedded.files["rooms/f.png"] = "png";
    ASSERT_TRUE(read_tiled_room_at(embedded, "rooms/m.tmx", nullptr).has_value());
    EXPECT_EQ(quiet.text(), "warning rooms/m.tmx:2:79: the tileset's image `rooms/e.png` does not exist\n");
}

// On the folder source, what stands at the image's path instead of a file is named.
TEST(TiledRoom, ATilesetImageThatIsNotAFileIsWarnedAboutAsWhatItIs) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* warning;  // after the place and the path; none for no warning
    };
    // The FIFO case needs POSIX mkfifo. A regular file is the one case with no warning, marked by
    // a null warning.
    const Case cases[] = {
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "is a folder, not a file"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is not a regular file"},
        {"nothing", [](const std::string&) {}, "does not exist"},
        {"a file", [](const std::string& p) { std::ofstream(p) << "png"; }, nullptr},
    };
    // A fresh TempDir per case keeps an earlier folder or FIFO from standing at the next case's
    // path.
    for (const Case& c : cases) {
        kla::testing::TempDir dir;
        const std::string rooms = dir.path("rooms");
        dir.text("rooms/m.tmx", small_map(""));
        dir.text("rooms/a.tsx", R"(<tileset name="a" tilewidth="16" tileheight="16" tilecount="12">
 <image source="a.png" width="64" height="48"/>
</tileset>)");
        c.make(rooms + "/a.png");
        anvil::test_support::LogCapture log(assets_log());
        kla::FileSystemBinaryReader reader(dir.path().native());
        ASSERT_TRUE(read_tiled_room_at(reader, rooms + "/m.tmx", nullptr).has_value()) << c.what;
        const std::string expected =
            c.warning ? fmt::format("warning {}/a.tsx:2:2: the tileset's image `{}/a.png` {}\n", rooms, rooms, c.warning)
                      : "";
        EXPECT_EQ(log.text(), expected) << c.what;
    }
}

// A tile count beyond what the tileset's image holds is warned about with the file and the
// numbers; the tileset is read all the same. Margins and spacing are not taken off, so a count
// they make right passes.
TEST(TiledRoom, MoreTilesThanTheImageHoldsAreWarnedAbout) {
    // A 128 × 64 image holds 8 × 4 = 32 tiles of 16 × 16, so a count of 33 warns and 32 does not.
    // Margin 1 and spacing 2 would fit fewer tiles, but 21 is still within the 32 computed without
    // them. With no image size given, no bound is computed, so even 2000000000 passes.
    const struct {
        const char* attributes;
        const char* image_size;
        const char* warning;  // none for no warning
    } cases[] = {
        {R"(tilecount="2000000000")", R"(width="128" height="64")",
         "warning rooms/a.tsx:2:2: the tileset claims 2000000000 tiles, but its image of 128 × 64 pixels holds at most "
         "32 tiles of 16 × 16\n"},
        {R"(tilecount="33")", R"(width="128" height="64")",
         "warning rooms/a.tsx:2:2: the tileset claims 33 tiles, but its image of 128 × 64 pixels holds at most 32 tiles "
         "of 16 × 16\n"},
        {R"(tilecount="32")", R"(width="128" height="64")", nullptr},
        {R"(tilecount="21" spacing="2" margin="1")", R"(width="128" height="64")", nullptr},
        {R"(tilecount="2000000000")", "", nullptr},  // no size given: nothing to compare
    };
    for (const auto& c : cases) {
        const std::string tileset = fmt::format(R"(<tileset name="a" tilewidth="16" tileheight="16" {}>
 <image source="a.png" {}/>
</tileset>)", c.attributes, c.image_size);
        anvil::test_support::LogCapture log(assets_log());
        MemoryReader reader;
        reader.files["rooms/m.tmx"] = small_map("");
        reader.files["rooms/a.tsx"] = tileset;
        // The image exists, so no missing-image warning joins the tile-count one.
        reader.files["rooms/a.png"] = "png";
        ASSERT_TRUE(read_tiled_room_at(reader, "rooms/m.tmx", nullptr).has_value()) << c.attributes;
        EXPECT_EQ(log.text(), c.warning ? c.warning : "") << c.attributes;
    }
}

// The XML reader stops at a NUL byte and passes over what follows the first element, so a file
// that was padded or grew still reads: what lies after the document is warned about from where
// it starts, in maps and tilesets alike. White space there is no news.
TEST(TiledRoom, BytesAfterTheEndOfAFileAreWarnedAbout) {
    const struct {
        const char* what;
        std::string map_tail, tileset_tail;
        const char* warning;  // none for no warning
    } cases[] = {
        {"NUL bytes", std::string(100, '\0'), "",
         "warning rooms/m.tmx:4:7: the 100 bytes from here to the end of the file lie after the XML document and are "
         "not read\n"},
        {"text", "\nleft over", "",
         "warning rooms/m.tmx:5:1: the 9 bytes from here to the end of the file lie after the XML document and are "
         "not read\n"},
        {"a second element", "<map/>\n", "",
         "warning rooms/m.tmx:4:7: the 7 bytes from here to the end of the file lie after the XML document and are not "
         "read\n"},
        {"white space then NUL bytes", " \n" + std::string(3, '\0'), "",
         "warning rooms/m.tmx:5:1: the 3 bytes from here to the end of the file lie after the XML document and are "
         "not read\n"},
        {"in the tileset", "", std::string(8, '\0'),
         "warning rooms/a.tsx:7:11: the 8 bytes from here to the end of the file lie after the XML document and are "
         "not read\n"},
        {"white space", "\n \t\n", "\n", nullptr},
    };
    for (const auto& c : cases) {
        anvil::test_support::LogCapture log(assets_log());
        MemoryReader reader;
        reader.files["rooms/m.tmx"] = small_map("") + c.map_tail;
        reader.files["rooms/a.tsx"] = std::string(kTileset) + c.tileset_tail;
        ASSERT_TRUE(read_tiled_room_at(reader, "rooms/m.tmx", nullptr).has_value()) << c.what;
        EXPECT_EQ(log.text(), c.warning ? c.warning : "") << c.what;
    }
}

// Maps, tilesets and templates are refused by their size before they are read, naming the file
// and the limit; a sparse file costs nothing to refuse.
TEST(TiledRoom, FilesOverTheTiledLimitAreRefusedUnread) {
    // Each round makes one of the two files one byte over kMaxTiledFileSize. resize_file extends
    // it sparsely, so the refusal must come from the file's size rather than from reading its 64
    // MiB.
    for (const char* oversized : {"m.tmx", "a.tsx"}) {
        kla::testing::TempDir dir;
        const std::string rooms = dir.path("rooms");
        dir.text("rooms/m.tmx", small_map(""));
        dir.text("rooms/a.tsx", std::string(kTileset));
        std::filesystem::resize_file(rooms + "/" + oversized, kla::kMaxTiledFileSize + 1);
        kla::FileSystemBinaryReader reader(dir.path().native());
        auto room = read_tiled_room_at(reader, rooms + "/m.tmx", nullptr);
        ASSERT_FALSE(room.has_value()) << oversized;
        const std::string line = room.error().one_line();
        EXPECT_NE(line.find(fmt::format("`{}/{}`", rooms, oversized)), std::string::npos) << line;
        // 67108865 is kMaxTiledFileSize + 1, the size set above.
        EXPECT_TRUE(line.ends_with(": file of 67108865 bytes is larger than the limit of 67108864")) << line;
    }
    // The zip entry holds a small map but declares a size one over the limit, so it is refused on
    // the declared size alone.
    kla::testing::ZipBuilder zip;
    zip.add(kla::testing::ZipSpec("rooms/m.tmx", kla::testing::bytes_of(small_map("")))
                .with_size(static_cast<std::uint32_t>(kla::kMaxTiledFileSize + 1)));
    kla::ZipBinaryReader archive(kla::ZipArchiveData::from_bytes(zip.build()).value());
    auto room = read_tiled_room_at(archive, "rooms/m.tmx", nullptr);
    ASSERT_FALSE(room.has_value());
    EXPECT_EQ(room.error().one_line(), "cannot read the Tiled map `rooms/m.tmx`: entry `rooms/m.tmx` declares 67108865 "
                                       "bytes, more than the limit of 67108864");
}

TEST(TiledRoom, TilesLaterInRowOrderReplaceEarlierOnesInACell) {
    const std::string ids = R"(<property name="maybe_animation_id" value="1"/><property name="maybe_tileset_id" value="2"/>)";
    // 4 × 2 tiles of 16 px as 2 × 1 cells of 32 px: cell (0, 0) gathers (0..1, 0..1).
    const std::string map = R"(<map width="4" height="2" tilewidth="16" tileheight="16"><tileset firstgid="1" source="a.tsx"/>)" +
                            fmt::format(R"(<layer name="l" width="4" height="2"><properties>{}<property name="tile_size" type="int" value="32"/></properties><data encoding="csv">2,3,0,0,4,0,0,5</data></layer></map>)", ids);
    // Row 0 reads 2,3,0,0 and row 1 reads 4,0,0,5. Cell (0, 0) covers gids 2, 3, 4, 0: gid 4 (tile
    // 3) is the last non-empty one and wins, and the 0 after it does not clear it. Cell (1, 0)
    // covers 0, 0, 0, 5, so it holds tile 4.
    auto room = read_room(map);
    ASSERT_TRUE(room.has_value()) << room.error().render();
    const Grid& g = grid_of(*room, 0);
    ASSERT_EQ(g.width(), 2u);
    ASSERT_EQ(g.height(), 1u);
    EXPECT_EQ(g.at(0, 0), make_tile_cell(3, 0));
    EXPECT_EQ(g.at(1, 0), make_tile_cell(4, 0));
}

TEST(TiledArchivePath, NormalisesAndStaysInsideTheArchive) {
    // Backslashes count as separators, empty and `.` parts are dropped, and `..` removes the part
    // before it. A leading `/` is kept, so `/x/../y` becomes `/y`, and `a/b/../..` normalises to
    // the empty path.
    const std::pair<std::string_view, std::string_view> good[] = {
        {"rooms/../tilesets/a.tsx", "tilesets/a.tsx"}, {"./a/./b", "a/b"},   {"a//b/", "a/b"},
        {"a\\..\\b", "b"},                              {"a/b/../..", ""},    {"/x/../y", "/y"},
    };
    for (auto [in, out] : good) {
        auto n = normalise_archive_path(in);
        ASSERT_TRUE(n.has_value()) << in;
        EXPECT_EQ(*n, out) << in;
    }
    // A `..` with nothing left to remove is refused.
    EXPECT_EQ(normalise_archive_path("rooms/../../secret").error().message, "path `rooms/../../secret` leaves the archive");
    EXPECT_EQ(normalise_archive_path("..").error().message, "path `..` leaves the archive");
    // A byte that is not UTF-8 is refused, and the message shows it escaped.
    EXPECT_EQ(normalise_archive_path("a/\xff.tsx").error().message, "path \"a/\\xFF.tsx\" is not UTF-8");

    auto archive = fixture_archive();
    // resolve_archive_path normalises first, so the `..` reaches tilesets/a.tsx inside the
    // archive.
    auto bytes = resolve_archive_path(*archive, "rooms/../tilesets/a.tsx", kla::kMaxTiledFileSize);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read_file(kRoot + "/tilesets/a.tsx"));
    EXPECT_EQ(resolve_archive_path(*archive, "rooms/nope.tsx", kla::kMaxTiledFileSize).error().message, "entry \"rooms/nope.tsx\" not found in archive");
}

TEST(TiledIdProperty, ParsesHexWithTheStandardErrors) {
    // An optional `+`, digits of either case and any number of leading zeros are accepted, so
    // nineteen digits can still read as 1. A `-`, white space or a `0x` prefix count as invalid
    // digits, and seventeen significant digits overflow 64 bits.
    EXPECT_EQ(parse_id_property("1f").value(), AssetId{0x1f});
    EXPECT_EQ(parse_id_property("+ABCdef").value(), AssetId{0xabcdef});
    EXPECT_EQ(parse_id_property("ffffffffffffffff").value(), AssetId{~std::uint64_t{0}});
    EXPECT_EQ(parse_id_property("0000000000000000001").value(), AssetId{1});
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"", "cannot parse integer from empty string"},   {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},          {" 1", "invalid digit found in string"},
        {"0x10", "invalid digit found in string"},        {"10000000000000000", "number too large to fit in target type"},
        {"10000000000000000g", "invalid digit found in string"},
    };
    for (auto [text, message] : bad) EXPECT_EQ(parse_id_property(text).error().message(), message) << text;
}

// Workers each read their share of 50 rooms that use one tileset: a worker parses it at most once
// (before its first room's insert), so the tileset is parsed no more often than there are workers.
TEST(TiledCache, RoomsReadInParallelShareOneParsedTileset) {
    MemoryReader reader;
    reader.files["shared/a.tsx"] = kTileset;
    // The template's tileset source resolves against shared/, giving the same shared/a.tsx the
    // maps use, so one tileset entry serves both.
    reader.files["shared/lamp.tx"] = R"(<template><tileset firstgid="1" source="a.tsx"/><object gid="4" width="16" height="16"/></template>)";
    for (int i = 0; i < 50; ++i)
        reader.files[fmt::format("shared/r{}.tmx", i)] =
            R"(<map width="4" height="3" tilewidth="16" tileheight="16"><tileset firstgid="1" source="a.tsx"/>)" +
            csv_layer("1,2,3,4,0,0,0,0,0,0,0,0") + R"(<objectgroup name="o"><object id="1" template="lamp.tx"/></objectgroup></map>)";
    TiledCache cache;
    constexpr int kWorkers = 4;
    // next hands each room index to exactly one worker, and failures counts rooms that did not
    // read.
    std::atomic<int> next{0}, failures{0};
    {
        // The jthreads join when this block ends, so every read has finished before the counts
        // below are taken.
        std::vector<std::jthread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&] {
                // fetch_add returns the value before incrementing, so indices 0 to 49 are each
                // taken once and every worker stops once it draws 50 or more.
                for (int i; (i = next.fetch_add(1)) < 50;)
                    if (!read_tiled_room_at(reader, fmt::format("shared/r{}.tmx", i), &cache)) failures.fetch_add(1);
            });
    }
    EXPECT_EQ(failures.load(), 0);
    const TiledCache::Counts counts = cache.counts();
    // The bounds allow several workers to parse the tileset before any of them inserts it, but
    // never more parses than there are workers. The cache still ends up holding one tileset and
    // one template.
    EXPECT_GE(counts.tileset_inserts, 1u);
    EXPECT_LE(counts.tileset_inserts, std::uint64_t{kWorkers});
    EXPECT_LE(counts.template_inserts, std::uint64_t{kWorkers});
    EXPECT_EQ(counts.tilesets, 1u);
    EXPECT_EQ(counts.templates, 1u);
    EXPECT_LE(reader.reads["shared/a.tsx"], kWorkers);
    EXPECT_TRUE(cache.try_clear());
    EXPECT_EQ(cache.counts().tilesets, 0u);
    // After clearing, lookups miss.
    EXPECT_EQ(cache.get_tileset("shared/a.tsx"), nullptr);
}

TEST(TiledCache, KeysArePathsAsRequested) {
    TiledCache cache;
    auto ts = std::make_shared<const tiled::Tileset>();
    // Keys are stored as given, without normalising, so `rooms/../a.tsx` and `a.tsx` are different
    // entries.
    cache.insert_tileset("rooms/../a.tsx", ts);
    EXPECT_EQ(cache.get_tileset("rooms/../a.tsx"), ts);
    EXPECT_EQ(cache.get_tileset("a.tsx"), nullptr);
    auto other = std::make_shared<const tiled::Tileset>();
    cache.insert_tileset("rooms/../a.tsx", other);
    EXPECT_EQ(cache.get_tileset("rooms/../a.tsx"), other) << "a later insert replaces";
    // Both inserts count, including the one that replaced an entry.
    EXPECT_EQ(cache.counts().tileset_inserts, 2u);
    // tiled_cache returns the same object on every call.
    EXPECT_EQ(&tiled_cache(), &tiled_cache());
}

}  // namespace
