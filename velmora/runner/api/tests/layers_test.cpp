// The layers, tile and room modules on a real World: rooms entered by the world frame, frames
// that collect what was destroyed and reuse slots, tilesets and sprites from an asset folder.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "velmora/assets/gm_tileset.hpp"
#include "velmora/runner/api/layers.hpp"
#include "velmora/runner/api/room.hpp"
#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/runner/api/tile.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/frame_scripts.hpp"
#include "velmora/world/world.hpp"

namespace velmora::runner::api::testing {
namespace {

using world::testing::FrameScripts;

// Room ids, referenced by pending_room and by room() in the tests. 0x900 is 2304, which the room
// tests pass as 2304.9.
constexpr kla::AssetId kRoomA{0x900}, kRoomB{0x901};

// Expected transcript lines, each ending in a newline, that several tests compare against
// directly.
const std::string kNoLayer = "error: runtime error: requested layer does not exist\n";
const std::string kNoTilemap = "error: runtime error: tilemap does not exist on layer specified\n";
const std::string kOutside = "error: runtime error: coordinate outside grid\n";

// `show(array)`: the array's elements as "[a, b]".
std::string with_show(const std::string& script) {
    // show is defined as a local in front of each script, so any script passed through with_show
    // can print arrays in a fixed format.
    return "var show = function(a) { var t = \"[\"; for (var i = 0; i < array_length(a); i++) {"
           " if (i > 0) t += \", \"; t += string(a[i]); } return t + \"]\"; };\n" + script;
}

// A 320 × 180 room: layer 0 "ground" with an 8 × 4-tile tileset's 20 × 11 tilemap, layer 1
// "things" for instances and sprites, layer 2 "ground" again (a second layer of one name).
assets::GmRoom room_a(const kla::AssetDatabase& db) {
    // Layers get ids 0, 1 and 2 in list order once the room is entered. The name lookup tests rely
    // on "ground" being used by both 0 and 2.
    assets::GmRoom room;
    room.width_px = 320;
    room.height_px = 180;
    // Room A's tilemap is 20 × 11 cells, the size that 320 × 180 pixels of 16-pixel tiles also
    // gives.
    auto grid = assets::Grid::filled(world::kEmptyCell, 20, 11);
    if (!grid) anvil::fatal("test grid too large");
    // The 0x300 bits are flip flags. The zero-tile tests expect the extra-data setter to keep
    // them, so that 3 turns the cell into cell_with_tile(24) | 0x303.
    grid->at(1, 0) = world::cell_with_tile(24) | 0x300u;  // the bottom-left tile, flipped
    assets::GmRoomTilemap map{*db.get_shared<assets::GmTilesetAsset>(kWideTileset),
                              *db.get_shared<kla::AnimationAsset>(kWideTiles), std::move(*grid)};
    assets::GmRoomLayer ground;
    ground.name = "ground";
    ground.depth = 100;
    ground.content = assets::GmRoomTiles{std::move(map)};
    assets::GmRoomLayer things;
    things.name = "things";
    things.depth = -5;
    things.content = assets::GmRoomObjects{};
    assets::GmRoomLayer twin;
    twin.name = "ground";
    twin.content = assets::GmRoomObjects{};
    room.layers = {std::move(ground), std::move(things), std::move(twin)};
    return room;
}

// Each test starts with room A already entered by one world frame. The builtins, asset-name
// constants, both rooms and name lookups are all in place, and the draw-to-screen callable is set.
class Layers : public ::testing::Test {
protected:
    // f is built from load(folder), so folder must stay declared before f, because members are
    // constructed in declaration order.
    Layers() : f(load(folder)) {
        if (!f.scripts.add_builtins(layers::layers_builtins()) || !f.scripts.add_builtins(tile::tile_builtins()) ||
            !f.scripts.add_builtins(room::room_builtins()))
            anvil::fatal("layer builtins not registered");
        host::Registration r = f.scripts.registration();
        const std::pair<std::string_view, kla::AssetId> names[] = {
            {"spr_box", kBox}, {"ts_tiles", kTileset}, {"ts_wide", kWideTileset}, {"ts_orphan", kOrphanTileset},
            {"ts_huge", kHugeTileset},
        };
        // Each asset id becomes a script integer constant; the process ends if a name is already
        // taken.
        for (const auto& [name, id] : names)
            if (!define_integer_constant(r, name, int64_t(kla::to_u64(id)))) anvil::fatal("name taken");
        f.add_room("rm_a", kRoomA, room_a(f.world().assets));
        assets::GmRoom b;
        b.width_px = 64;
        b.height_px = 48;
        f.add_room("rm_b", kRoomB, std::move(b));
        // Registers the names that string lookups, such as room_goto("rm_b"), search.
        f.world().files_by_name.insert("rm_a", kRoomA);
        f.world().files_by_name.insert("rm_b", kRoomB);
        f.world().files_by_name.insert("spr_box", kBox);
        // The draw-to-screen callable is set before the first frame runs. Any output from this run
        // counts as a failure.
        if (!f.run("test_draw_to_screen(function() {});").empty()) anvil::fatal("no draw-to-screen callable");
        // Setting pending_room and running one frame is how a room is entered, the same path that
        // room_goto takes.
        f.world().pending_room = kRoomA;
        f.frame();
    }

    static kla::AssetDatabase load(SpriteFolder& folder) {
        write_sprite_assets(folder);
        return load_sprite_assets(folder);
    }

    SpriteFolder folder;
    FrameScripts f;
};

// ---- Layers ------------------------------------------------------------------------------------

TEST_F(Layers, LookupsByIdAndName) {
    // Each case runs as a separate script with show in scope, and a failing case reports its own
    // script.
    struct Case {
        const char* script;
        const char* out;
    };
    // layer_exists truncates numbers and takes true as 1, so 1.9 and true both find layer 1.
    // layer_get_id takes only strings and layer_get_name only integers. layer_depth clamps to the
    // range -32768..32767.
    const Case cases[] = {
        {"print(show(layer_get_all()), layer_get_id(\"things\"), layer_get_id(\"ground\"));", "[0, 1, 2] 1 0\n"},
        {"print(layer_exists(-1), layer_exists(1.9), layer_exists(true), layer_exists(3), layer_exists(\"things\"));",
         "false true true false true\n"},
        {"print(layer_exists([1]));", "error: runtime error: type error, expected string, found array\n"},
        {"print(layer_exists());", "error: runtime error: type error, expected string, found undefined\n"},
        {"print(layer_get_id(3));", "error: runtime error: type error, expected string, found integer\n"},
        {"print(layer_get_id(\"nope\"));", kNoLayer.c_str()},
        {"print(layer_get_name(1), layer_get_depth(0), layer_get_depth(\"things\"));", "things 100 -5\n"},
        {"print(layer_get_name(\"things\"));", "error: runtime error: type error, expected usize, found string\n"},
        {"print(layer_get_name(7));", kNoLayer.c_str()},
        {"print(layer_contains_tilemap(0), layer_contains_tilemap(1), layer_tilemap_get_id(0), layer_tilemap_get_id(1));",
         "true false 0 undefined\n"},
        {"layer_depth(1, 100000); var a = layer_get_depth(1); layer_depth(1, -100000); print(a, layer_get_depth(1));",
         "32767 -32768\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(with_show(c.script)), c.out) << c.script;
}

TEST_F(Layers, FlagsSetVisibilityAndActivity) {
    // A 0 makes a layer invisible, while a non-numeric string such as "x" makes it visible again.
    EXPECT_EQ(f.run("layer_set_visible(1, 0); var a = layer_get_visible(1); layer_set_visible(1, \"x\");"
                    "print(a, layer_get_visible(1));"),
              "false true\n");
    // 0.5 and a missing argument both deactivate the layer, while 1 and a string activate it.
    const std::pair<const char*, world::LayerState> cases[] = {
        {"layer_activate(1, 0.5);", world::LayerState::Deactivated},
        {"layer_activate(1, \"yes\");", world::LayerState::Active},
        {"layer_activate(1);", world::LayerState::Deactivated},
        {"layer_activate(1, 1);", world::LayerState::Active},
    };
    for (const auto& [script, state] : cases) {
        EXPECT_EQ(f.run(script), "");
        EXPECT_EQ(f.world().layers[1].state, state) << script;
    }
    EXPECT_EQ(f.run("layer_activate(9, true);"), kNoLayer);
}

TEST_F(Layers, NamesAreUniqueAmongLiveLayersTheLowerIdWinning) {
    // Both creators refuse a name held by a live layer, and each checks its argument types before
    // anything else.
    EXPECT_EQ(f.run("layer_create(0, \"things\");"), "error: runtime error: a layer of that name already exists\n");
    EXPECT_EQ(f.run("layer_create_with_tilemap(\"things\", 0, ts_tiles);"),
              "error: runtime error: a layer of that name already exists\n");
    EXPECT_EQ(f.run("layer_create(0);"), "error: runtime error: type error, expected string, found undefined\n");
    EXPECT_EQ(f.run("layer_create(\"x\", \"y\");"), "error: runtime error: type error, expected i64, found string\n");
    // Destroyed this frame: layer_create passes over it, layer_create_with_tilemap does not, and
    // the name finds the lower id, the dead one.
    EXPECT_EQ(f.run(with_show("layer_destroy(\"things\"); print(layer_create(7, \"things\"), layer_get_id(\"things\"),"
                    "layer_exists(1), show(layer_get_all()));")),
              "3 1 true [0, 1, 2, 3]\n");
    EXPECT_EQ(f.run("layer_create_with_tilemap(\"things\", 0, ts_tiles);"),
              "error: runtime error: a layer of that name already exists\n");
    // The frame end frees layer 1's slot, so "things" now resolves to id 3 and layer_create reuses
    // id 1.
    f.frame();
    // Slot 1 freed at the end of the frame: the next layer takes its id.
    EXPECT_EQ(f.run(with_show("print(layer_exists(1), layer_get_id(\"things\"), layer_create(1, \"new\"), show(layer_get_all()));")),
              "false 3 1 [0, 1, 2, 3]\n");
}

TEST_F(Layers, ATilemapLayerCoversTheRoom) {
    // The depth -300000 clamps to -32768. The grid is sized from the 320 × 180 room and 16-pixel
    // tiles: 320 / 16 = 20 columns, and 180 / 16 = 11.25 rounded down gives 11 rows.
    EXPECT_EQ(f.run("print(layer_create_with_tilemap(\"t\", -300000, ts_tiles));"), "3\n");
    const world::RoomLayer& layer = f.world().layers[3];
    ASSERT_TRUE(layer.tilemap);
    EXPECT_EQ(layer.depth, -32768);
    EXPECT_EQ(layer.tilemap->width, 20u);  // 320 × 180 pixels of 16-pixel tiles
    EXPECT_EQ(layer.tilemap->height, 11u);
    EXPECT_EQ(layer.tilemap->tileset_columns, 4u);
    EXPECT_EQ(layer.tilemap->tileset_rows, 2u);
    // A new tilemap starts with every one of its 20 × 11 = 220 cells empty and its colour fully
    // white.
    EXPECT_EQ(layer.tilemap->cells, std::vector<uint32_t>(220, world::kEmptyCell));
    EXPECT_EQ(layer.tilemap->colour, 0xFFFFFFFFu);
    struct Case {
        const char* script;
        const char* error;
    };
    // Each bad tileset argument fails with its own message: an unknown id, a sprite id, a tileset
    // whose image is missing, and a tileset too small for a 100-pixel tile.
    const Case cases[] = {
        {"layer_create_with_tilemap(\"u\", 0, 12345);", "invalid asset id, required GmTileset"},
        {"layer_create_with_tilemap(\"u\", 0, spr_box);", "invalid asset id, required GmTileset"},
        {"layer_create_with_tilemap(\"u\", 0, ts_orphan);", "bundled animation did not exist"},
        {"layer_create_with_tilemap(\"u\", 0, ts_huge);", "tileset 43 holds no whole tile of 100 pixels"},
        {"layer_create_with_tilemap(5, 0, ts_tiles);", "type error, expected string, found integer"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(c.script), std::string("error: runtime error: ") + c.error + "\n");
    // None of the failed calls added a layer, so the room's three plus the one created above
    // remain.
    EXPECT_EQ(f.world().layers.len(), 4u);
}

TEST_F(Layers, DestroyTakesInstancesAssetsThenTheLayer) {
    // layer_destroy runs each instance's destroy handler and marks the layer and its sprite Dead.
    // Both still answer lookups until the frame ends.
    EXPECT_EQ(f.run(R"(
        globalvar o; o = test_object("obj_thing", undefined, {
            destroy: function() { log("destroy"); },
        });
        test_create(o, 1, 1, undefined, 1); test_create(o, 2, 2, undefined, 1);
        var a = layer_asset_create_tiled("things", 0, 0, spr_box, 32, 16);
        layer_destroy(1);
        print(layer_exists(1), layer_asset_get(a, 0) == spr_box);
    )"),
              "true true\n");
    EXPECT_EQ(f.take_log(), "destroy\ndestroy\n");
    EXPECT_EQ(f.world().layers[1].state, world::LayerState::Dead);
    EXPECT_EQ(f.world().layer_assets[0].state, world::LayerAssetState::Dead);
    // Once the instances are destroyed, destroying the layer fails on the first and leaves it.
    EXPECT_EQ(f.run("test_create(o, 3, 3, undefined, 2); layer_destroy_instances(2); layer_destroy(2);"),
              "error: runtime error: instance already dead\n");
    EXPECT_EQ(f.take_log(), "destroy\n");
    EXPECT_EQ(f.world().layers[2].state, world::LayerState::Active);
    EXPECT_EQ(f.run("layer_destroy(9);"), kNoLayer);
    // The frame end removes the dead layer's slot and its dead sprite.
    f.frame();
    EXPECT_FALSE(f.world().layers.contains(1));
    EXPECT_EQ(f.world().layer_assets.len(), 0u);
}

// A Destroy handler that puts an instance and a sprite on the layer being destroyed: both leave
// it when the frame frees the layer, so nothing names the freed or reused slot.
TEST_F(Layers, WhatADestroyHandlerPutsOnTheDyingLayerLeavesWithIt) {
    // The handler runs during layer_destroy, while the layer is already marked Dead, yet both
    // test_create and layer_asset_create_tiled still succeed on it then. After the call returns,
    // layer_asset_create_tiled on the layer is refused.
    EXPECT_EQ(f.run(R"(
        globalvar spawn; globalvar child; globalvar sprite; spawn = test_object("obj_spawn", undefined, {});
        var o = test_object("obj_thing", undefined, {
            destroy: function() {
                child = test_create(spawn, 5, 5, undefined, 1);
                sprite = layer_asset_create_tiled(1, 0, 0, spr_box, 32, 16);
            },
        });
        test_create(o, 1, 1, undefined, 1);
        layer_destroy(1);
        print(layer_asset_get(sprite, 0) == spr_box);
        // Once dead, the layer takes no new sprite.
        print(layer_asset_create_tiled(1, 0, 0, spr_box, 32, 16));
    )"),
              "true\nerror: runtime error: requested layer does not exist\n");
    // The frame frees layer 1 along with the sprite created in the handler.
    f.frame();
    EXPECT_FALSE(f.world().layers.contains(1));
    EXPECT_EQ(f.world().layer_assets.len(), 0u);
    // The new layer reuses id 1. The child keeps its old depth of -5 but has no layer, and the new
    // layer 1 holds no instances.
    EXPECT_EQ(f.run("print(layer_create(3, \"again\")); print(child.depth, child.layer);"), "1\n-5 undefined\n");
    EXPECT_TRUE(f.world().layers[1].instances.empty());
}

// ---- Layer assets ------------------------------------------------------------------------------

TEST_F(Layers, ATiledAssetReadsBackItsProperties) {
    // layer_asset_get reads properties 0 to 11. 64 × 8 reads back as scales 2 and 0.5 at indices 6
    // and 7, the position at 4 and 5, alpha 1 at 2 and colour 16777215 at 3.
    EXPECT_EQ(f.run("globalvar a; a = layer_asset_create_tiled(\"things\", 10, 20, spr_box, 64, 8);"
                    "var t = \"\"; for (var p = 0; p < 12; p++) t += string(layer_asset_get(a, p)) + \" \"; print(t);"),
              std::to_string(kla::to_u64(kBox)) + " 0 1 16777215 10 20 2 0.5 1 0 true 0 \n");
    struct Case {
        const char* script;
        const char* out;
    };
    // Alpha is clamped to 0..1 and stored in eighths-of-a-byte steps of 1/255: 0.5 becomes
    // 127/255. The index must be an integer in 0..11, and floats, booleans and a missing argument
    // are all refused.
    const Case cases[] = {
        {"layer_asset_set_blend(a, 255, 0.5); print(layer_asset_get(a, 3), layer_asset_get(a, 2) == 127 / 255);", "255 true\n"},
        {"layer_asset_set_blend(a, 255, 2.0); print(layer_asset_get(a, 2));", "1\n"},
        {"layer_asset_set_blend(a, 255, -1); print(layer_asset_get(a, 2));", "0\n"},
        {"layer_asset_set_position(a, -1.5, 3); print(layer_asset_get(a, 4), layer_asset_get(a, 5));", "-1.5 3\n"},
        {"print(layer_asset_get(a, 12));", "error: runtime error: type error, expected a LayerAsset integer id, found integer\n"},
        {"print(layer_asset_get(a, -1));", "error: runtime error: type error, expected a LayerAsset integer id, found integer\n"},
        {"print(layer_asset_get(a, 1.0));", "error: runtime error: type error, expected a LayerAsset integer id, found float\n"},
        {"print(layer_asset_get(a, true));", "error: runtime error: type error, expected a LayerAsset integer id, found boolean\n"},
        {"print(layer_asset_get(a));", "error: runtime error: type error, expected a LayerAsset integer id, found undefined\n"},
        {"print(layer_asset_get(5, 0));", "error: runtime error: requested layer asset does not exist\n"},
        {"print(show(layer_get_all_assets(1)), show(layer_get_all_assets(0)));", "[0] []\n"},
        {"layer_asset_create_tiled(9, 0, 0, 12345, 1, 1);", "error: runtime error: invalid asset id, required Animation\n"},
        {"layer_asset_create_tiled(9, 0, 0, spr_box, 1, 1);", kNoLayer.c_str()},
        {"layer_asset_create_tiled(1, 0, 0, spr_box, 1);",
         "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n"},
        {"background_set_color(255);",
         "error: runtime error: type error, expected an f64 argument for a image_alpha, found no parameter\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(with_show(c.script)), c.out) << c.script;
    // 65536 × 3 + 256 × 2 + 1 is 0x030201. Alpha 0.5 becomes 0x7F in the top byte, giving
    // 0x7F030201.
    EXPECT_EQ(f.run("background_set_color(65536 * 3 + 256 * 2 + 1, 0.5);"), "");
    EXPECT_EQ(f.world().screen->background_color, 0x7F030201u);
}

TEST_F(Layers, ADeadAssetAnswersUntilTheFrameEnds) {
    // Destroying an asset twice is not an error. A dead asset is still readable and still listed
    // until the frame ends.
    EXPECT_EQ(f.run(with_show("globalvar a; a = layer_asset_create_tiled(1, 0, 0, spr_box, 32, 16);"
                    "layer_asset_destroy(a); layer_asset_destroy(a);"
                    "print(layer_asset_get(a, 0) == spr_box, show(layer_get_all_assets(1)));")),
              "true [0]\n");
    EXPECT_EQ(f.run("layer_destroy_assets(0);"), "");  // a layer without assets
    f.frame();
    // After the frame the old id is gone, and the next asset reuses id 0.
    EXPECT_EQ(f.run("layer_asset_get(a, 0);"), "error: runtime error: requested layer asset does not exist\n");
    EXPECT_EQ(f.run(with_show("print(layer_asset_create_tiled(1, 0, 0, spr_box, 32, 16), show(layer_get_all_assets(1)));")), "0 [0]\n");
    EXPECT_EQ(f.run("layer_destroy_assets(\"things\"); print(layer_asset_get(0, 0) == spr_box);"), "true\n");
    EXPECT_EQ(f.world().layer_assets[0].state, world::LayerAssetState::Dead);
}

// ---- Tilemaps ----------------------------------------------------------------------------------

TEST_F(Layers, ScriptTilesCountRowsFromTheImagesBottom) {
    // 8 columns, 4 rows: script tile 1 is stored as row 3, column 1.
    EXPECT_EQ(f.run("tilemap_set(0, 1, 0, 0); print(tilemap_get(0, 0, 0));"), "1\n");
    EXPECT_EQ(world::cell_tile(f.world().layers[0].tilemap->cells[0]), 25u);
    // Every script tile from 1 to 31 reads back as written.
    EXPECT_EQ(f.run(R"(
        var bad = "";
        for (var t = 1; t < 32; t++) { tilemap_set(0, t, 2, 3); if (tilemap_get(0, 2, 3) != t) bad += string(t) + " "; }
        print("[" + bad + "]");
    )"),
              "[]\n");
    // The room's bottom-left tile reads as no tile.
    EXPECT_EQ(f.run("print(tilemap_get(0, 1, 0), tilemap_get(0, 5, 5));"), "0 0\n");
    // 2^32 + 5 is 5; 2^32 is not 0.
    EXPECT_EQ(f.run("tilemap_set(0, 4294967296 + 5, 4, 4); tilemap_set(0, 4294967296, 5, 4);"
                    "print(tilemap_get(0, 4, 4), tilemap_get(0, 5, 4));"),
              "5 0\n");
    // Cells are stored row by row, 20 per row, so (5, 4) sits at 4 × 20 + 5 = 85.
    EXPECT_EQ(world::cell_tile(f.world().layers[0].tilemap->cells[4 * 20 + 5]), 24u);
}

TEST_F(Layers, ZeroEmptiesExtraDataStaysWithTheTile) {
    world::Tilemap& map = *f.world().layers[0].tilemap;
    EXPECT_EQ(f.run("tilemap_set_extra_data(0, 3, 1, 0);"), "");
    EXPECT_EQ(map.cells[1], world::cell_with_tile(24) | 0x303u);  // tile and flips kept
    EXPECT_EQ(f.run("tilemap_set_extra_data(0, 256, 1, 0);"),
              "error: runtime error: type error, expected u8, found integer out of range\n");
    // Writing a non-zero tile clears both the extra data and the flips.
    EXPECT_EQ(f.run("tilemap_set(0, 9, 1, 0);"), "");
    EXPECT_EQ(world::cell_extra(map.cells[1]) | world::cell_flips(map.cells[1]), 0u);
    // Writing 0 empties the cell completely, including extra data set just before.
    EXPECT_EQ(f.run("tilemap_set_extra_data(0, 7, 1, 0); tilemap_set(0, 0, 1, 0); print(tilemap_get(0, 1, 0));"), "0\n");
    EXPECT_EQ(map.cells[1], world::kEmptyCell);
}

TEST_F(Layers, CellsOutsideTheGrid) {
    const std::vector<uint32_t> before = f.world().layers[0].tilemap->cells;
    // Out-of-grid reads return undefined, while out-of-grid writes raise an error and leave the
    // cells untouched. (19, 10) is the last valid cell.
    EXPECT_EQ(f.run("print(tilemap_get(0, 20, 0), tilemap_get(0, 0, 11), tilemap_get(0, 19, 10));"), "undefined undefined 0\n");
    EXPECT_EQ(f.run("tilemap_set(0, 1, 20, 0);"), kOutside);
    EXPECT_EQ(f.run("tilemap_set_extra_data(0, 1, 0, 11);"), kOutside);
    EXPECT_EQ(f.world().layers[0].tilemap->cells, before);
    EXPECT_EQ(f.run("tilemap_set(0, 1, 0);"),
              "error: runtime error: type error, expected a u32 argument for a y-coordinate, found no parameter\n");
}

TEST_F(Layers, ErrorsComeLayerThenTilemapThenCoordinate) {
    struct Case {
        const char* script;
        std::string out;
    };
    // Layer 99 with an out-of-grid coordinate reports the missing layer first. tilemap_x takes a
    // layer name, while tilemap_get_x refuses one.
    const Case cases[] = {
        {"tilemap_set(99, 1, 500, 500);", kNoLayer},
        {"tilemap_set(1, 1, 500, 500);", kNoTilemap},
        {"print(tilemap_get(99, 500, 500));", kNoLayer},
        {"print(tilemap_get(-1, 0, 0));", "error: runtime error: type error, expected usize, found integer out of range\n"},
        {"print(tilemap_get_x(\"ground\"));", "error: runtime error: type error, expected usize, found string\n"},
        {"tilemap_x(\"things\", 5);", kNoTilemap},
        {"tilemap_tileset(\"nope\", 12345);", kNoLayer},
        {"tilemap_tileset(1, 12345);", kNoTilemap},
        {"tilemap_tileset(0, 12345);", "error: runtime error: invalid asset id, required GmTileset\n"},
        {"tilemap_tileset(0, ts_orphan);", "error: runtime error: bundled animation did not exist\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(with_show(c.script)), c.out) << c.script;
}

TEST_F(Layers, PositionAndTileset) {
    EXPECT_EQ(f.run("tilemap_pos(\"ground\", 10, 20); var a = tilemap_get_y(0); tilemap_x(\"ground\", 5);"
                    "print(a, tilemap_get_x(0), tilemap_get_y(0)); tilemap_y(0, 7.5); print(tilemap_get_x(0), tilemap_get_y(0));"),
              "20 5 0\n0 7.5\n");
    EXPECT_EQ(f.run("tilemap_tileset(0, ts_tiles); print(tilemap_get_tileset(\"ground\") == ts_wide);"), "true\n");
    const world::Tilemap& map = *f.world().layers[0].tilemap;
    EXPECT_EQ(map.image_id, kTiles);
    EXPECT_EQ(map.tileset_columns, 8u);  // cut from the new image with the old grid
}

// ---- Rooms -------------------------------------------------------------------------------------

TEST_F(Layers, RoomChangesApplyAtTheNextFrameTheLastRequestWinning) {
    // room_goto only records a pending room. room() still reports A until the frame, and of three
    // requests the last one, rm_b, wins.
    const std::string a = std::to_string(kla::to_u64(kRoomA)), b = std::to_string(kla::to_u64(kRoomB));
    EXPECT_EQ(f.run(with_show("print(room(), room_width(), room_height(), show(room_dimensions(rm_b)));")), a + " 320 180 [64, 48]\n");
    EXPECT_EQ(f.run("room_goto(\"rm_b\"); room_goto(rm_a); room_goto(\"rm_b\"); print(room());"), a + "\n");
    f.frame();
    EXPECT_EQ(f.run(with_show("print(room(), room_width(), room_height(), show(layer_get_all()));")), b + " 64 48 []\n");
    struct Case {
        const char* script;
        const char* out;
    };
    // Name lookup is exact, "spr_box" is not accepted as a room, and a number is truncated, so
    // 2304.9 names room A (0x900).
    const Case cases[] = {
        {"room_goto(\"RM_A\");", "error: runtime error: requested asset \"RM_A\" does not exist\n"},
        {"room_goto(\"\");", "error: runtime error: requested asset \"\" does not exist\n"},
        {"room_goto(\"spr_box\");", "error: runtime error: requested asset \"spr_box\" does not exist\n"},
        {"room_goto(true);", "error: runtime error: invalid asset id, required VelmoraRoom\n"},
        {"room_goto();", "error: runtime error: type error, expected string, found undefined\n"},
        {"room_goto([]);", "error: runtime error: type error, expected string, found array\n"},
        {"room_dimensions(\"rm_a\");", "error: runtime error: type error, expected i64, found string\n"},
        {"room_dimensions(12345);", "error: runtime error: invalid asset id, required VelmoraRoom\n"},
        {"print(show(room_dimensions(2304.9)));", "[320, 180]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.run(with_show(c.script)), c.out) << c.script;
    // None of the failed or read-only calls set a pending room.
    EXPECT_FALSE(f.world().pending_room);
    EXPECT_EQ(f.run("room_goto(2304.9);"), "");
    EXPECT_EQ(f.world().pending_room, kRoomA);
}

// A room change clears both tables: ids start again at 0, and nothing of the old room's layers
// or sprites survives.
TEST_F(Layers, ARoomChangeClearsLayersAndAssets) {
    // Entering room B, which has no layers, empties both tables at the frame, and ids start again
    // from 0.
    EXPECT_EQ(f.run("layer_asset_create_tiled(1, 0, 0, spr_box, 32, 16); layer_create(0, \"extra\"); room_goto(rm_b);"), "");
    f.frame();
    EXPECT_EQ(f.world().layers.len(), 0u);
    EXPECT_EQ(f.world().layer_assets.len(), 0u);
    EXPECT_EQ(f.run("print(layer_create(0, \"first\"));"), "0\n");
}

}  // namespace
}  // namespace velmora::runner::api::testing
