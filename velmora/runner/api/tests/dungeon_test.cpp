/*
 * Checks the parse_dungeon_room builtin by building rooms in a DungeonWorld, running script
 * against them and comparing what the script prints. Each room is put together from a "Prototype"
 * tile layer, whose cells are given as characters, and from object layers named after
 * implementations. add_room stores a room and returns the id that scripts pass in. After each test
 * the world's grid store is counted: a successful parse adds ten grids, and the failing parses
 * here leave it empty. One test calls read_prototype_room directly to check how stored tiles map
 * to kinds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"
#include "velmora/runner/api/data_array.hpp"
#include "velmora/runner/api/dungeon.hpp"
#include "velmora/runner/api/testing/dungeon_world.hpp"
#include "velmora/world/script_stores.hpp"

namespace velmora::runner::api::dungeon {
namespace {

namespace kla = kiln::kla;
using assets::GmRoom;
using assets::GmRoomLayer;
using assets::GmRoomObject;
using assets::GmRoomObjects;
using assets::GmRoomTiles;
using assets::TiledInstance;
using assets::TiledPropertyValue;
using api::testing::DungeonWorld;

// Wraps a Tiled instance of the named object as a room object; props take TiledPropertyValue so
// that tests can pass booleans or int32 values, as the ladder checks do.
GmRoomObject object(std::string name, std::unordered_map<std::string, TiledPropertyValue> props = {}) {
    GmRoomObject o;
    o.kind = TiledInstance{std::move(name), std::move(props)};
    return o;
}

// Names an object layer; the expected outputs show the parser finding "Instances", "Prototype" and
// the "Impl_" layers by this name.
GmRoomLayer objects_layer(std::string name, std::vector<GmRoomObject> objects) {
    GmRoomLayer l;
    l.content = GmRoomObjects{std::move(objects)};
    l.name = std::move(name);
    return l;
}

// Fixture that owns one DungeonWorld; prototype and add_room forward to it so that tests can
// describe rooms briefly.
class Dungeon : public ::testing::Test {
protected:
    // A "Prototype" tile layer of the rows given as kinds ('a' for 10, ' ' for an empty cell).
    GmRoomLayer prototype(std::initializer_list<const char*> rows, std::shared_ptr<assets::GmTileset> tileset = nullptr) {
        // One kind per cell, with the rows laid back to back in the order given; the first row's
        // length is passed as the width, so rows are meant to be equal in length. For example,
        // {"16", "22"} gives kinds 1, 6, 2, 2 with width 2.
        std::vector<uint8_t> kinds;
        for (const char* row : rows)
            for (const char* c = row; *c; ++c)
                kinds.push_back(*c == ' ' ? DungeonWorld::kNoTile : *c == 'a' ? 10 : uint8_t(*c - '0'));
        return w.prototype_layer(uint32_t(std::string(*rows.begin()).size()), kinds, std::move(tileset));
    }

    // Returns the room's id as script text, ready to splice into a parse_dungeon_room call.
    std::string add_room(uint64_t id, std::vector<GmRoomLayer> layers) { return w.add_room(id, std::move(layers)); }

    // Shared by every room and run in a test, so grids made by earlier runs are still counted at
    // the end.
    DungeonWorld w;
};

// A 3x3 prototype yields 3x3 grids but result arrays of 36 entries, four per prototype cell; the
// 6-wide index in terrain_kind[2 * 6 + 2] follows from that.
TEST_F(Dungeon, TheResultObject) {
    // An altar in Impl_Ritual, an elevator in Instances and an empty Impl_Standard layer give
    // impls [0, 7] and contains_elevator true.
    const std::string room = add_room(1, {objects_layer("Impl_Ritual", {object("obj_dungeon_ritual_altar")}),
                                          prototype({"000", "010", "000"}),
                                          objects_layer("Instances", {object("obj_dungeon_elevator")}),
                                          objects_layer("Impl_Standard", {})});
    // ground_kind[0] is 1 and the sampled terrain_kind entries are undefined, while ground_base
    // holds 0 at (1, 1) even though that prototype cell is 1.
    EXPECT_EQ(w.run("var r = parse_dungeon_room(" + room + R"gml();
        print(string(struct_get_names(r)));
        print(string(r.impls), r.contains_elevator);
        print(array_length(r.collideable), array_length(r.can_jump_over), array_length(r.terrain_kind), array_length(r.ground_kind));
        print(da_grid_width(r.walls), da_grid_height(r.ground_base), r.black_overlay, r.ground_base);
        print(da_grid_get(r.ground_base, 1, 1), r.terrain_kind[0], r.terrain_kind[2 * 6 + 2], r.ground_kind[0]);
    )gml"),
              "[black_overlay, walls, lava, dark_lava, water, dark_water, ground_ruins, ground_dark, ground_bright, "
              "ground_base, contains_elevator, impls, collideable, can_jump_over, terrain_kind, ground_kind]\n"
              "[0, 7] true\n"
              "36 36 36 36\n"
              "3 3 4294967296 4294967305\n"
              "0 undefined undefined 1\n");
    // The result has ten grid-valued fields, black_overlay through ground_base, so one parse adds
    // ten grids.
    EXPECT_EQ(w.world.stores->grids.size(), 10u);
}

TEST_F(Dungeon, ImplementationChecksLeaveTheStoreAlone) {
    // Each of the first five rooms fails a different implementation check; the fountain and ritual
    // rooms fail because the object they require is missing or is another object.
    const auto fountain = add_room(2, {objects_layer("Impl_Fountain", {object("obj_dungeon_statue")}),
                                       objects_layer("Impl_Ritual", {}), prototype({"111", "111", "111"})});
    const auto ritual = add_room(3, {objects_layer("Impl_Ritual", {object("obj_other")}), prototype({"1"})});
    // State 3 fails the ladder check, while room 5 with state 1 gets past it and fails on the
    // interactable instead.
    const auto ladder = add_room(
        4, {objects_layer("Impl_Interact",
                          {object("obj_dungeon_ladder_down", {{"state", int32_t{3}}}),
                           object("obj_dungeon_interactable", {{"activates_ladder", true}})}),
            prototype({"1"})});
    // Neither activates_ladder false nor the integer 1 counts as marked true.
    const auto no_interactable = add_room(
        5, {objects_layer("Impl_Interact",
                          {object("obj_dungeon_ladder_down", {{"state", int32_t{1}}}),
                           object("obj_dungeon_interactable", {{"activates_ladder", false}}),
                           object("obj_dungeon_interactable", {{"activates_ladder", int32_t{1}}})}),
            prototype({"1"})});
    // Passes: one ladder in an accepted state and one interactable marked true are enough, even
    // with another ladder in the layer.
    const auto interact_ok = add_room(
        6, {objects_layer("Impl_Interact",
                          {object("obj_dungeon_ladder_down", {{"state", int32_t{5}}}),
                           object("obj_dungeon_ladder_down", {{"state", int32_t{2}}}),
                           object("obj_dungeon_interactable", {{"activates_ladder", true}})}),
            prototype({"1"})});
    const auto ladder_choice = add_room(7, {objects_layer("Impl_LadderChoice", {}), prototype({"1"})});
    std::string source;
    // interact_ok is left out of this loop so the store can be checked empty before a successful
    // parse adds grids to it.
    for (const std::string& id : {fountain, ritual, ladder, no_interactable, ladder_choice})
        source += "try { parse_dungeon_room(" + id + "); print(\"no error\"); } catch (e) { print(string(e)); }\n";
    // Messages appear in loop order; Impl_LadderChoice is refused outright, even when the layer is
    // empty.
    EXPECT_EQ(w.run(source),
              "fountain impl requires a fountain!\n"
              "ritual impl requires a ritual altar!\n"
              "interact layer requires an obj_dungeon_ladder_down in state trapdoor_closed or unspawned!\n"
              "interact layer requires an obj_dungeon_interactable with activates_ladder marked true!\n"
              "not implemented: we don't use this and im tired of pretending we do\n");
    EXPECT_EQ(w.world.stores->grids.size(), 0u);
    EXPECT_EQ(w.run("print(string(parse_dungeon_room(" + interact_ok + ").impls));"), "[1]\n");
}

TEST_F(Dungeon, ElevatorAndKinds) {
    const auto no_instances = add_room(8, {prototype({"1"})});
    // A room without an Instances layer, and one whose Instances layer is a tile layer, both
    // report no elevator.
    const auto tiles_instances = add_room(9, {prototype({"1"}), []{ GmRoomLayer l; l.name = "Instances"; return l; }()});
    // Stored 10 (bottom row, first column) is kind 0, stored 0 (top row) kind 10, stored 5 kind 5.
    auto layer = prototype({"000"});
    // Overwrites the three cells that the prototype helper filled, to set raw stored values
    // directly.
    auto& grid = std::get<GmRoomTiles>(layer.content).tilemap->grid;
    grid.cells()[0] = assets::make_tile_cell(10, 0);
    grid.cells()[1] = assets::make_tile_cell(0, 0);
    grid.cells()[2] = assets::make_tile_cell(5, 0);
    const auto kinds_room = add_room(10, {std::move(layer)});
    EXPECT_EQ(w.run("print(parse_dungeon_room(" + no_instances + ").contains_elevator, parse_dungeon_room(" +
                    tiles_instances + ").contains_elevator);"),
              "false false\n");
    // Asset id 10 is the id that add_room(10, ...) stored the room under.
    auto db_room = w.world.assets.get_shared<assets::GmRoomAsset>(kla::AssetId{10});
    ASSERT_TRUE(db_room);
    // Reads the room asset directly, without a script, and is given the room name rm_10.
    auto read = read_prototype_room(*db_room->first, "rm_10");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kinds, (std::vector<uint8_t>{0, 10, 5}));
}

TEST_F(Dungeon, UnusablePrototypeLayersAreErrors) {
    GmRoomLayer objects_named_prototype = objects_layer("Prototype", {});
    GmRoomLayer no_tileset;
    no_tileset.content = GmRoomTiles{};
    no_tileset.name = "Prototype";
    // A room with no layers at all has no Prototype layer.
    const auto missing = add_room(11, {});
    const auto not_tiles = add_room(12, {objects_named_prototype});
    const auto without_tileset = add_room(13, {no_tileset});
    std::string source;
    // 99999 was never added, so it fails the asset-id lookup; the string "x" fails earlier, on the
    // argument's type.
    for (const std::string& id : {missing, not_tiles, without_tileset, std::string("99999")})
        source += "try { parse_dungeon_room(" + id + "); print(\"no error\"); } catch (e) { print(string(e)); }\n";
    source += "try { parse_dungeon_room(\"x\"); } catch (e) { print(string(e)); }\n";
    // Each refused room names its meta file, rooms/rm_<id>.meta.toml, before giving the reason.
    EXPECT_EQ(w.run(source),
              "dungeon room rooms/rm_11.meta.toml cannot be parsed: it has no \"Prototype\" layer\n"
              "dungeon room rooms/rm_12.meta.toml cannot be parsed: its \"Prototype\" layer is not a tile layer\n"
              "dungeon room rooms/rm_13.meta.toml cannot be parsed: its \"Prototype\" layer has no tileset\n"
              "invalid asset id, required VelmoraRoom\n"
              "type error, expected i64, found string\n");
    // A tile size of 0, and a tile size of 100 on DungeonWorld::kImage, are both refused, and
    // neither leaves grids behind.
    const auto zero = add_room(14, {prototype({"1"}, std::make_shared<assets::GmTileset>(assets::GmTileset{0, DungeonWorld::kImage}))});
    const auto wide = add_room(15, {prototype({"1"}, std::make_shared<assets::GmTileset>(assets::GmTileset{100, DungeonWorld::kImage}))});
    EXPECT_EQ(w.run("try { parse_dungeon_room(" + zero + "); } catch (e) { print(string(e)); }\n"
                    "try { parse_dungeon_room(" + wide + "); } catch (e) { print(string(e)); }\n"),
              "dungeon room rooms/rm_14.meta.toml cannot be parsed: its tileset's tile size is 0\n"
              "dungeon room rooms/rm_15.meta.toml cannot be parsed: its tileset's tiles are larger than its image\n");
    EXPECT_EQ(w.world.stores->grids.size(), 0u);
}

TEST_F(Dungeon, ANarrowRoomAndTwoCalls) {
    // A 2x5 prototype: grids are 2 wide and 5 tall, and arrays are 40 long, four entries per cell.
    const auto room = add_room(16, {prototype({"16", "22", "08", "37", "11"})});
    // Two parses of the same room give distinct grids (a.walls != b.walls); collideable plus
    // can_jump_over sums to 0, all 40 terrain_kind entries are undefined, and ground_kind sums to
    // 40.
    EXPECT_EQ(w.run("var a = parse_dungeon_room(" + room + "), b = parse_dungeon_room(" + room + R"gml();
        print(a.walls != b.walls, da_grid_width(a.water), da_grid_height(a.water), da_grid_get(a.water, 1, 0));
        var sum = 0, undef = 0, kinds = 0;
        for (var i = 0; i < 40; i++) {
            sum += a.collideable[i] + a.can_jump_over[i];
            if (a.terrain_kind[i] == undefined) undef++;
            kinds += a.ground_kind[i];
        }
        print(array_length(a.collideable), sum, undef, kinds);
    )gml"),
              "true 2 5 0\n40 0 40 40\n");
    // Ten grids for each of the two calls.
    EXPECT_EQ(w.world.stores->grids.size(), 20u);
}

}  // namespace
}  // namespace velmora::runner::api::dungeon
