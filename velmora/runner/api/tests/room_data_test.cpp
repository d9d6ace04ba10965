// The room-data grid and the tile-layer reads, over room records built in the test.

#include "velmora/runner/api/room_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anvil/vm/array.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"

#include "velmora/runner/api/testing/room_world.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::runner::api {
namespace {

using room_data::classify_collision;
using room_data::flip_tile_rows;
using room_data::level_number;
using room_data::pathfinding_cost;
using testing::RoomWorld;

// The id under which the fixture registers its room; scripts pass it as the literal 0x500, and
// 0x501 names no room, which is how the tests reach the invalid-asset-id error.
constexpr uint64_t kRoom = 0x500;

// The ten grid arrays, each of `n` elements "x", in a data object named `data`.
std::string grid_data(uint32_t n = 880) {
    // Filling every element with the string "x" makes untouched cells visible: any cell the grid
    // call never reaches still prints as x. The default 880 matches a 320×180 room read in 8-pixel
    // cells, 40 columns by 22 rows, and the error text in GridDataIsCheckedBeforeAnythingIsWritten
    // quotes the same count.
    return "var data = {}; var keys = [\"node_terrain_kind\", \"node_terrain_ground_kind\", \"node_footstep_kind\","
           " \"node_flags\", \"node_force\", \"node_collideable\", \"node_is_room_editor_collision\","
           " \"node_can_jump_over\", \"node_pathfinding_cost\", \"node_pathfinding_sitting\"];"
           " for (var k = 0; k < 10; k++) { data[$ keys[k]] = array_create(" + std::to_string(n) + ", \"x\"); }\n";
}

// Prints the ten values of cell `i` in key order.
std::string print_cell(uint32_t i) {
    // Cell `i` is a flat index, row times 40 plus column in the fixture's room, so cell (3,2) is
    // 83.
    const std::string at = "[" + std::to_string(i) + "]";
    std::string out = "print(";
    // Keys are printed in kGridKeys order, so every expected ten-value line depends on that order:
    // terrain kind, ground kind, footstep, flags, force, collideable, room-editor collision,
    // can-jump-over, pathfinding cost, sitting.
    for (size_t k = 0; k < room_data::kGridKeys.size(); ++k) {
        if (k) out += ", ";
        out += "data." + std::string(room_data::kGridKeys[k]) + at;
    }
    return out + ");\n";
}

// Each TEST_F gets a fresh world holding one 320×180 room at kRoom; tests that need a different
// room build their own RoomWorld beside it.
class RoomData : public ::testing::Test {
protected:
    // `w` is declared before `room`, so it is constructed first; `room`'s initializer calls
    // w.add_room, and swapping the declarations would call into an unconstructed world.
    RoomData() : room(w.add_room(kRoom, "rooms/rm_test", 320, 180)) {}

    RoomWorld w;
    // A reference to the room record held inside `w`, so layers added through it land in the room
    // that scripts reach as 0x500.
    assets::GmRoom& room;
};

// ---- The grid ----------------------------------------------------------------------------------

TEST_F(RoomData, A320By180RoomHas880CellsAndCell3x2IsIndex83) {
    // A collision value of 2 at column 3, row 2 lands in cell 2×40+3 = 83. The expected lines show
    // that neighbouring cell 82 and the last cell, 879, are also written, with zeros, false and
    // cost 5, even though they hold no tile.
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{3, 2, 2}});
    EXPECT_EQ(w.run(grid_data() + "print(room_data_initialize_grid(0x500, data));\n" + print_cell(83) + print_cell(82) +
                    print_cell(879) + "print(array_length(data.node_flags));"),
              "undefined\n"
              "0 0 0 0 0 true true true 5 false\n"
              "0 0 0 0 0 false false false 5 false\n"
              "0 0 0 0 0 false false false 5 false\n"
              "880\n");
}

// A 16-pixel tile at (1,1) spans 8-pixel cells (2,2), (3,2), (2,3) and (3,3), which are indices
// 82, 83, 122 and 123. The second print checks cells just outside that square on each side. The
// 8-pixel footstep tile at (2,2) reaches only cell 82, so layers of both tile sizes can mix in one
// room.
TEST_F(RoomData, SixteenPixelTilesGiveFourCellsOneValue) {
    w.add_tile_layer(room, "Tiles_Forces", RoomWorld::kTiles16, 20, 12, {{1, 1, 7}});
    w.add_tile_layer(room, "FootstepTiles", RoomWorld::kTiles8, 40, 23, {{2, 2, 9}});
    EXPECT_EQ(w.run(grid_data() +
                    "room_data_initialize_grid(0x500, data);\n"
                    "print(data.node_force[82], data.node_force[83], data.node_force[122], data.node_force[123]);\n"
                    "print(data.node_force[81], data.node_force[84], data.node_force[42], data.node_force[162]);\n"
                    "print(data.node_footstep_kind[82], data.node_footstep_kind[83], data.node_footstep_kind[122]);"),
              "7 7 7 7\n0 0 0 0\n9 0 0\n");
}

// Each row pairs a raw collision value with whether classify_collision recognises it and, when it
// does, the three flags it yields. Values 0 to 6 and 65535 are known; 7 and 65534 give an empty
// result.
TEST(RoomDataTables, CollisionValuesClassifyCells) {
    struct Row {
        uint32_t value;
        bool known, water, collideable, jump;
    };
    const Row rows[] = {
        {0, true, false, false, false}, {1, true, false, false, false}, {2, true, false, true, true},
        {3, true, false, true, false},  {4, true, true, false, false},  {5, true, true, false, false},
        {6, true, true, true, false},   {65535, true, false, false, false}, {7, false, false, false, false},
        {65534, false, false, false, false},
    };
    for (const Row& r : rows) {
        const auto c = classify_collision(r.value);
        // ASSERT stops the loop at the first row whose recognition differs, because reading c->
        // from an empty optional would be invalid.
        ASSERT_EQ(c.has_value(), r.known) << r.value;
        if (!c) continue;
        EXPECT_EQ(c->water, r.water) << r.value;
        EXPECT_EQ(c->collideable, r.collideable) << r.value;
        EXPECT_EQ(c->can_jump_over, r.jump) << r.value;
    }
}

TEST(RoomDataTables, PathfindingValuesGiveWalkingCosts) {
    // The rows expect only the low 16 bits to count: 0x10001 costs 1 like value 1, and 0x10005
    // costs 10 like value 5. Any value from 4 upward, including 17 and 65535, costs 10, and 0 (no
    // tile) costs 5.
    const std::pair<uint32_t, uint32_t> rows[] = {{0, 5},  {1, 1},  {2, 3},       {3, 5},       {4, 10},
                                                  {5, 10}, {17, 10}, {0x10001, 1}, {0x10005, 10}, {65535, 10}};
    for (const auto& [value, cost] : rows) EXPECT_EQ(pathfinding_cost(value), cost) << value;
}

TEST(RoomDataTables, TileRulesGiveTheirFlagsAndAgreeWithTheExportedEnums) {
    const uint32_t expected[] = {0,    3,     1,     16,    1,      257,    512,    2048,    4096,
                                 8192, 16384, 32768, 589824, 131072, 262144, 524289, 1048577, 1};
    // Each of the 18 tile rules maps to the flag word at its index; rule 0 maps to 0.
    for (size_t rule = 0; rule < 18; ++rule) EXPECT_EQ(terrain_enums::kTileRuleFlags[rule], expected[rule]) << rule;
    // The native flags are the exported members, member n being 2^(n-1) from `Placeable` on.
    ASSERT_EQ(kTileFlagMembers.size(), 23u);
    EXPECT_EQ(kTileFlagMembers[1].value, int64_t(terrain_enums::Placeable));
    EXPECT_EQ(kTileFlagMembers[22].value, int64_t(terrain_enums::GrassSeed));
    EXPECT_EQ(kTileRuleMembers[17].name, "GrassSeed");
    EXPECT_EQ(kTileRuleMembers.size(), terrain_enums::kTileRuleCount);

    RoomWorld w;
    // The script call truncates 12.9 to rule 12 and takes true as rule 1, so the results are table
    // entries 1, 1, 589824 and 3.
    EXPECT_EQ(w.run("print(tile_rule_to_tile_flag(4), tile_rule_to_tile_flag(17), tile_rule_to_tile_flag(12.9),"
                    " tile_rule_to_tile_flag(true));"),
              "1 1 589824 3\n");
    // Both 18, one past the last rule, and -1 fail the TileRule range check with the same message.
    for (const char* bad : {"18", "-1"}) {
        EXPECT_EQ(w.run(std::string("tile_rule_to_tile_flag(") + bad + ");"),
                  "error: runtime error: type error, expected a TileRule compat integer, found an integer not within "
                  "TileRule\n");
    }
    // A numeric string is refused with a type error rather than converted.
    EXPECT_EQ(w.run("tile_rule_to_tile_flag(\"3\");"), "error: runtime error: type error, expected i64, found string\n");
}

TEST_F(RoomData, CollisionValuesWriteTerrainAndCollisionFlags) {
    // Cells 0 to 5 hold collision values 6, 2, 3, 4, 5 and 1. The expected rows show terrain kind
    // 1 for the water values 4, 5 and 6. Values 6, 2 and 3 set both collideable and room-editor
    // collision, only 2 sets can-jump-over, and value 1 leaves every field at its default.
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23,
                     {{0, 0, 6}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}, {5, 0, 1}});
    EXPECT_EQ(w.run(grid_data() + "room_data_initialize_grid(0x500, data);\n" + print_cell(0) + print_cell(1) +
                    print_cell(2) + print_cell(3) + print_cell(4) + print_cell(5)),
              "1 0 0 0 0 true true false 5 false\n"
              "0 0 0 0 0 true true true 5 false\n"
              "0 0 0 0 0 true true false 5 false\n"
              "1 0 0 0 0 false false false 5 false\n"
              "1 0 0 0 0 false false false 5 false\n"
              "0 0 0 0 0 false false false 5 false\n");
}

// Cells are written in index order, and the grid stops at the first unknown value. Cell 82 is
// fully written, but cell 83, which holds value 7, keeps all ten x's, including its pathfinding
// entry. The expected output shows that reading request 2 of that cell still answers, while
// request 0 repeats the collision error.
TEST_F(RoomData, AnUnexpectedCollisionValueStopsAtItsCellLeavingEarlierWrites) {
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{3, 2, 7}, {0, 0, 3}});
    w.add_tile_layer(room, "Pathfinding", RoomWorld::kTiles8, 40, 23, {{3, 2, 5}});
    EXPECT_EQ(w.run(grid_data() +
                    "try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n" + print_cell(82) +
                    print_cell(83) + "print(room_data_read_cell(0x500, 3, 2, 2));\n"
                    "try { room_data_read_cell(0x500, 3, 2, 0); } catch (e) { print(string(e)); }"),
              "collision data was not within the normal range of collision tiles\n"
              "0 0 0 0 0 false false false 5 false\n"
              "x x x x x x x x x x\n"
              "true\n"
              "collision data was not within the normal range of collision tiles\n");
}

// Pathfinding values 1 to 5 sit in cells 0 to 4; cell 5 has no tile. Only value 5 sets sitting.
// The empty cell gets cost 5, the same as value 0 in the cost table.
TEST_F(RoomData, PathfindingValuesGiveCostsAndSitting) {
    w.add_tile_layer(room, "Pathfinding", RoomWorld::kTiles8, 40, 23,
                     {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 4}, {4, 0, 5}});
    EXPECT_EQ(w.run(grid_data() +
                    "room_data_initialize_grid(0x500, data);\n"
                    "for (var i = 0; i < 6; i++) { print(data.node_pathfinding_cost[i], data.node_pathfinding_sitting[i]); }"),
              "1 false\n3 false\n5 false\n10 false\n10 true\n5 false\n");
}

// Cell 0 carries a grass tile, cell 1 nothing, and cell 2 collision value 5 (water). In a farm
// room, a cell with neither grass nor water gets ground kind 1, and without the grass layer cell 0
// does too. In a room that is not a farm, all three stay 0. The water cell is 0 in every case.
TEST_F(RoomData, GroundKindsFollowFarmTerrainGrassAndWater) {
    struct Case {
        bool farm, grass_layer;
        const char* expected;  // ground kinds of cells 0 (grass), 1 (no grass), 2 (water, no grass)
    };
    const Case cases[] = {{true, true, "0 1 0\n"}, {true, false, "1 1 0\n"}, {false, true, "0 0 0\n"}};
    for (const Case& c : cases) {
        // Each case builds its own world and room, shadowing the fixture's, so farm settings and
        // layers don't carry from one case to the next.
        RoomWorld w;
        auto& room = w.add_room(kRoom, "rooms/rm_farm", 320, 180);
        room.has_player_farm_terrain = c.farm;
        w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{2, 0, 5}});
        if (c.grass_layer) w.add_tile_layer(room, "Level_0_Grassautotile", RoomWorld::kTiles8, 40, 23, {{0, 0, 12}});
        EXPECT_EQ(w.run(grid_data() +
                        "room_data_initialize_grid(0x500, data);\n"
                        "print(data.node_terrain_ground_kind[0], data.node_terrain_ground_kind[1],"
                        " data.node_terrain_ground_kind[2]);"),
                  c.expected)
            << "farm " << c.farm << " grass layer " << c.grass_layer;
    }
}

TEST_F(RoomData, DigSitesAndForageablesMakeTheResultObject) {
    // Rule 13 at cells 5 and 1 is listed as [1, 5], in cell order rather than the order the tiles
    // were added. Flags follow the rule table: rule 13 gives 131072 and rule 1 at cell (2,1) = 42
    // gives 3. With no forageable cell, forageables prints as undefined, while the special dig
    // list is an empty array.
    w.add_tile_layer(room, "Tiles_Rules", RoomWorld::kTiles8, 40, 23, {{5, 0, 13}, {1, 0, 13}, {2, 1, 1}});
    EXPECT_EQ(w.run(grid_data() +
                    "var r = room_data_initialize_grid(0x500, data);\n"
                    "print(string(r.dig_site_list_generic), array_length(r.dig_site_list_special), r.forageables);\n"
                    "print(data.node_flags[1], data.node_flags[5], data.node_flags[42], data.node_flags[0]);"),
              "[1, 5] 0 undefined\n131072 131072 3 0\n");

    RoomWorld w2;
    auto& room2 = w2.add_room(kRoom, "rooms/rm_forage", 320, 180);
    // In a second room, rule 5 at (7,3), cell 3×40+7 = 127, is the forageable with flags 257, and
    // rule 14 at cell 0 fills the special dig list. The generic list here prints as an empty
    // array.
    w2.add_tile_layer(room2, "Tiles_Rules", RoomWorld::kTiles8, 40, 23, {{7, 3, 5}, {0, 0, 14}, {1, 1, 12}});
    EXPECT_EQ(w2.run(grid_data() +
                     "var r = room_data_initialize_grid(0x500, data);\n"
                     "print(string(r.dig_site_list_generic), string(r.dig_site_list_special), string(r.forageables), data.node_flags[127]);"),
              "[] [0] [127] 257\n");
}

TEST_F(RoomData, ARuleOutsideTheTableStopsAtTheFlagsOfItsCell) {
    // Within one cell the fields are written in key order, and rule 18, past the table, fails at
    // the flags field. Terrain kind, ground kind and footstep (4) of cell 1 are already written;
    // flags onward stay x.
    w.add_tile_layer(room, "Tiles_Rules", RoomWorld::kTiles8, 40, 23, {{1, 0, 18}});
    w.add_tile_layer(room, "FootstepTiles", RoomWorld::kTiles8, 40, 23, {{1, 0, 4}});
    EXPECT_EQ(w.run(grid_data() +
                    "try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n" + print_cell(1)),
              "tile rule data was not within the normal range of tile rules tiles\n"
              "0 0 4 x x x x x x x\n");
}

TEST_F(RoomData, ReadCellAnswersItsThreeRequests) {
    // The expected results match request 0 answering collideable and request 1 answering
    // can-jump-over: value 2 gives true for both, value 6 gives true then false, and an empty cell
    // gives false. Request 2 is false here because the room has no Pathfinding layer.
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{1, 1, 2}, {2, 1, 6}});
    EXPECT_EQ(w.run("print(room_data_read_cell(0x500, 1, 1, 0), room_data_read_cell(0x500, 1, 1, 1),"
                    " room_data_read_cell(0x500, 2, 1, 0), room_data_read_cell(0x500, 2, 1, 1),"
                    " room_data_read_cell(0x500, 0, 0, 0), room_data_read_cell(0x500, 2, 1, 2));"),
              "true true true false false false\n");
    // Requests outside 0 to 2 are refused before any layer is read.
    for (const char* request : {"3", "-1"}) {
        EXPECT_EQ(w.run(std::string("room_data_read_cell(0x500, 1, 1, ") + request + ");"),
                  "error: runtime error: type error, expected an integer of CellDataRequest size, found an integer too "
                  "big or negative\n");
    }
    EXPECT_EQ(w.run("room_data_read_cell(0x501, 1, 1, 0);"),
              "error: runtime error: invalid asset id, required VelmoraRoom\n");
    EXPECT_EQ(w.run("room_data_read_cell(0x500, -1, 1, 0);"),
              "error: runtime error: type error, expected u32, found integer out of range\n");
    EXPECT_EQ(w.run("room_data_read_cell(0x500, 1);"),
              "error: runtime error: type error, expected a u32 argument for a y-coordinate, found no parameter\n");
    // The grid is 40 cells wide, so x = 40 is the first column out of range, even though the u32
    // check accepts it.
    EXPECT_EQ(w.run("room_data_read_cell(0x500, 40, 0, 0);"), "error: runtime error: coordinate is outside of grid\n");
}

// The layer is 4 wide, so (0,0), (2,0) and (1,1) mark array indices 0, 2 and 5. Integers take the
// rule's flag by OR: 2|257 = 259, and 9|1 stays 9. A non-integer such as undefined is replaced, so
// index 2 becomes 131072. Indices without a tile, including "s" and the 0, are left alone, and the
// call returns undefined.
TEST_F(RoomData, PostInitFlagsOrIntoIntegersAndReplaceOtherValues) {
    // Layer cells 0 (rule 5), 2 (rule 13) and 3 (rule 0, skipped); stored 0 and empty cells skipped.
    w.add_tile_layer(room, "Tiles_Rules_Post_Init", RoomWorld::kTiles8, 4, 2, {{0, 0, 5}, {2, 0, 13}, {1, 1, 17}});
    EXPECT_EQ(w.run("var f = [2, 7, undefined, \"s\", 0, 9, 10];\n"
                    "print(room_data_initialize_post_init_flags(0x500, f));\n"
                    "print(string(f));"),
              "undefined\n[259, 7, 131072, s, 0, 9, 10]\n");
}

TEST_F(RoomData, PostInitFlagsWithoutTheLayerLeaveTheArray) {
    // An object layer under the post-init name leaves the array as it was, but the argument must
    // still be an Array.
    w.add_object_layer(room, "Tiles_Rules_Post_Init");
    EXPECT_EQ(w.run("var f = [undefined]; room_data_initialize_post_init_flags(0x500, f); print(string(f));"), "[undefined]\n");
    EXPECT_EQ(w.run("room_data_initialize_post_init_flags(0x500, {});"),
              "error: runtime error: type error, expected Array, found object\n");
}

TEST_F(RoomData, PostInitFlagsRefuseAnArrayShorterThanTheLayerMarks) {
    // Tile (2,1) of the 4-wide layer marks index 6, past a 6-element array. The whole array stays
    // unchanged, including index 0, which rule 5 would otherwise set, so the length check runs
    // before any write.
    w.add_tile_layer(room, "Tiles_Rules_Post_Init", RoomWorld::kTiles8, 4, 2, {{0, 0, 5}, {2, 1, 3}});
    EXPECT_EQ(w.run("var f = [0, 0, 0, 0, 0, 0]; try { room_data_initialize_post_init_flags(0x500, f); }"
                    " catch (e) { print(string(e)); } print(string(f));"),
              "the flags array has 6 elements, but layer \"Tiles_Rules_Post_Init\" marks cell 6\n"
              "[0, 0, 0, 0, 0, 0]\n");
}

// The collision tile at cell 0 would write 0 into terrain kind. The printed x after each failure
// shows that every check on the data object runs before the first cell is touched.
TEST_F(RoomData, GridDataIsCheckedBeforeAnythingIsWritten) {
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{0, 0, 3}});
    struct Case {
        const char* change;
        const char* message;
    };
    // The four cases cover a missing key, a key holding a non-array, two keys sharing one array,
    // and an array one element short of the grid.
    const Case cases[] = {
        {"struct_remove(data, \"node_force\");", "grid data key \"node_force\" is missing"},
        {"data.node_flags = 3;", "grid data key \"node_flags\" holds integer, not an array"},
        {"data.node_can_jump_over = data.node_force;",
         "grid data key \"node_can_jump_over\" holds the same array as \"node_force\""},
        {"data.node_pathfinding_sitting = array_create(879);",
         "grid data key \"node_pathfinding_sitting\" holds 879 elements, but the room's grid has 880 cells"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w.run(grid_data() + c.change +
                        "\ntry { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n"
                        "print(data.node_terrain_kind[0]);"),
                  std::string(c.message) + "\nx\n")
            << c.change;
    }
    // The data argument must be an object; an array is refused by type.
    EXPECT_EQ(w.run("room_data_initialize_grid(0x500, [1]);"),
              "error: runtime error: type error, expected Object, found array\n");
}

TEST_F(RoomData, AnInheritedGridArrayIsRefused) {
    // Builds the data object through the VM API so that node_force lives only on a parent object
    // while the other nine keys are its own, each array filled with -1.
    vm::Context& cx = w.cx();
    vm::Object* parent = vm::Object::create(cx);
    vm::Object* data = vm::Object::with_table(cx, {}, parent);
    for (std::string_view key : room_data::kGridKeys) {
        vm::Array* array = vm::Array::from_values(cx, std::vector<vm::Value>(880, vm::Value::integer(-1)));
        (key == "node_force" ? parent : data)->set_field(cx, vm::intern_string(cx, key), vm::Value::array(array));
    }
    w.set_global("data", vm::Value::object(data));
    // The inherited key is refused before anything is written, so both the own array and the
    // parent's array still read -1.
    EXPECT_EQ(w.run("try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n"
                    "print(data.node_terrain_kind[0], data.node_force[0]);"),
              "grid data key \"node_force\" is inherited from a parent, not the object's own\n-1 -1\n");
}

TEST_F(RoomData, ALayerThatIsNoTilemapOrCutShortFailsTheGrid) {
    // An object layer named like a grid layer fails the whole grid before any cell is written.
    w.add_object_layer(room, "Tiles_Collision");
    EXPECT_EQ(w.run(grid_data() + "try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n" +
                    print_cell(0)),
              "layer exists, but is not a tilemap\nx x x x x x x x x x\n");

    RoomWorld w2;
    auto& room2 = w2.add_room(kRoom, "rooms/rm_short", 320, 180);
    // A force layer 40 tiles wide and only 2 rows tall covers cells 0 to 79. Cell 80 has its first
    // four fields written, then fails at force, so forces are read after flags and a short layer
    // stops the grid partway.
    w2.add_tile_layer(room2, "Tiles_Forces", RoomWorld::kTiles8, 40, 2, {{1, 1, 4}});
    EXPECT_EQ(w2.run(grid_data() + "try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n" +
                     print_cell(79) + print_cell(80)),
              "coordinate is outside of grid\n"
              "0 0 0 0 0 false false false 5 false\n"
              "0 0 0 0 x x x x x x\n");
}

TEST_F(RoomData, LayersOfTilesUnderEightPixelsAreRefusedNamingRoomAndLayer) {
    // 4-pixel tiles are refused by all three readers with one message. The message names the room
    // by the last part of its path, "rm_test", and gives the layer name and the tile size.
    w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles4, 80, 45, {{0, 0, 3}});
    const std::string message =
        "layer \"Tiles_Collision\" of room \"rm_test\" cannot be read as room data: its tiles are 4 pixels, and the "
        "grid reads tiles of 8 pixels or more\n";
    EXPECT_EQ(w.run(grid_data() + "try { room_data_initialize_grid(0x500, data); } catch (e) { print(string(e)); }\n"
                    "print(data.node_terrain_kind[0]);"),
              message + "x\n");
    EXPECT_EQ(w.run("room_data_read_cell(0x500, 0, 0, 0);"), "error: runtime error: " + message);
    EXPECT_EQ(w.run("room_data_read_tilemap(0x500, \"Tiles_Collision\");"), "error: runtime error: " + message);
}

TEST_F(RoomData, AnEmptyGridWritesNothing) {
    RoomWorld w2;
    // A room 7 pixels wide has no whole 8-pixel column, so its grid has no cells. Zero-length
    // arrays pass the checks, and the call returns undefined.
    w2.add_room(kRoom, "rooms/rm_tiny", 7, 180);
    EXPECT_EQ(w2.run(grid_data(0) + "print(room_data_initialize_grid(0x500, data));"), "undefined\n");
    EXPECT_EQ(w.run(grid_data() + "room_data_initialize_grid(0x501, data);"),
              "error: runtime error: invalid asset id, required VelmoraRoom\n");
}

// ---- Tile-layer reads -----------------------------------------------------------------------

TEST(RoomDataNumbers, FlipTileRowsIsItsOwnInverseAndLevelNamesParse) {
    // Flipping rows twice gives back every tile of an 8×8 tileset. In a 4×4 tileset, tile 0 (row
    // 0) moves to row 3, which is 12. Tile 16 sits at row 4, past the last row, and (3−4)×4 = −4
    // wraps to 0xFFFFFFFC.
    for (uint32_t t = 0; t < 64; ++t) EXPECT_EQ(flip_tile_rows(flip_tile_rows(t, 8, 8), 8, 8), t);
    EXPECT_EQ(flip_tile_rows(0, 4, 4), 12u);
    EXPECT_EQ(flip_tile_rows(16, 4, 4), 0xFFFFFFFCu);  // beyond the tileset: wraps
    // level_number needs the exact "Level_" prefix followed by at least one digit. It reads digits
    // up to the first non-digit, so "_Grassautotile" and a trailing x are ignored and leading
    // zeros are allowed. It fails when the value passes the u32 maximum.
    EXPECT_EQ(level_number("Level_0"), 0u);
    EXPECT_EQ(level_number("Level_0_Grassautotile"), 0u);
    EXPECT_EQ(level_number("Level_007"), 7u);
    EXPECT_EQ(level_number("Level_4294967295x"), 4294967295u);
    EXPECT_EQ(level_number("Level_4294967296"), std::nullopt);
    EXPECT_EQ(level_number("Level_x"), std::nullopt);
    EXPECT_EQ(level_number("Level_"), std::nullopt);
    EXPECT_EQ(level_number("level_1"), std::nullopt);
}

TEST_F(RoomData, TilemapEntriesHoldGridIndexAndTile) {
    // Entries pack the grid index in the low 32 bits and the tile in the high 32. The 16-pixel
    // tile at (3,2) maps to 8-pixel cell (6,4), index 4×40+6 = 166. The entries come out in index
    // order even though (0,0) was added second. room_data_read_tile takes 8-pixel coordinates, so
    // all four cells under the tile read 9.
    w.add_tile_layer(room, "Decor", RoomWorld::kTiles16, 20, 12, {{3, 2, 9}, {0, 0, 1}});
    EXPECT_EQ(w.run("var t = room_data_read_tilemap(0x500, \"Decor\");\n"
                    "print(array_length(t));\n"
                    "for (var i = 0; i < 2; i++) { print(t[i] & 0xFFFFFFFF, t[i] >> 32); }\n"
                    "print(room_data_read_tile(0x500, \"Decor\", 6, 4), room_data_read_tile(0x500, \"Decor\", 7, 4),"
                    " room_data_read_tile(0x500, \"Decor\", 6, 5), room_data_read_tile(0x500, \"Decor\", 7, 5),"
                    " room_data_read_tile(0x500, \"Decor\", 8, 4));"),
              "2\n0 1\n166 9\n9 9 9 9 undefined\n");
}

TEST_F(RoomData, TilemapEntriesKeepStoredZeroAndGoNegativeForHugeTiles) {
    // Stored 0 is the bottom-left... of the scripts' numbering flipped: script tile 12; stored 16
    // lies beyond the 4 × 4 tileset and wraps to 0xFFFFFFFC.
    w.add_raw_tile_layer(room, "Decor", RoomWorld::kTiles16, 20, 12, {{0, 0}, {1, 16}});
    EXPECT_EQ(w.run("var t = room_data_read_tilemap(0x500, \"Decor\"); print(t[0], t[1] < 0, t[1] & 0xFFFFFFFF,"
                    " (t[1] >> 32) & 0xFFFFFFFF);"),
              "51539607552 true 2 4294967292\n");
    // A tile whose script number is 0 reads as no tile.
    w.add_raw_tile_layer(room, "Bottom", RoomWorld::kTiles16, 20, 12, {{0, 12}});
    EXPECT_EQ(w.run("print(room_data_read_tile(0x500, \"Bottom\", 0, 0), room_data_read_tile(0x500, \"Bottom\", 2, 0));"),
              "undefined undefined\n");
}

TEST_F(RoomData, AbsentAndObjectLayersReadAsNothing) {
    // A missing layer, an object layer and a tile layer with no tiles all give an empty list from
    // read_tilemap and undefined from read_tile. read_cell on the object layer throws instead.
    w.add_object_layer(room, "Tiles_Collision");
    w.add_empty_tile_layer(room, "Empty");
    EXPECT_EQ(w.run("print(string(room_data_read_tilemap(0x500, \"Nope\")), string(room_data_read_tilemap(0x500, \"Tiles_Collision\")),"
                    " string(room_data_read_tilemap(0x500, \"Empty\")));\n"
                    "print(room_data_read_tile(0x500, \"Nope\", 0, 0), room_data_read_tile(0x500, \"Tiles_Collision\", 0, 0),"
                    " room_data_read_tile(0x500, \"Empty\", 0, 0));\n"
                    "try { room_data_read_cell(0x500, 0, 0, 1); } catch (e) { print(string(e)); }"),
              "[] [] []\nundefined undefined undefined\nlayer exists, but is not a tilemap\n");
    EXPECT_EQ(w.run("room_data_read_tilemap(0x501, \"Nope\");"),
              "error: runtime error: invalid asset id, required VelmoraRoom\n");
    // A missing layer-name argument is reported as a type error on the string parameter.
    EXPECT_EQ(w.run("room_data_read_tile(0x500);"), "error: runtime error: type error, expected string, found undefined\n");
}

TEST_F(RoomData, LevelLayersGetDepthsByLevelAndOrder) {
    RoomWorld w2;
    // The room is 512 high, and each level down in the expected output is 512 lower: Level_1 at
    // −512 and Level_007 at −7×512 = −3584. Level_0_Decor, the second level-0 layer in the list,
    // sits at −1. The duplicate Level_0 still answers 0. Names are matched as written, so Level_7
    // finds nothing even though Level_007 exists; Level_2 has no layer, and Floor and Level_x give
    // no level.
    auto& r = w2.add_room(kRoom, "rooms/rm_levels", 320, 512);
    for (const char* name : {"Level_0", "Floor", "Level_0_Decor", "Level_1", "Level_0", "Level_007"})
        w2.add_object_layer(r, name);
    EXPECT_EQ(w2.run("print(room_data_layer_depth(0x500, \"Level_0\"), room_data_layer_depth(0x500, \"Level_0_Decor\"),"
                     " room_data_layer_depth(0x500, \"Level_1\"), room_data_layer_depth(0x500, \"Level_007\"));\n"
                     "print(room_data_layer_depth(0x500, \"Level_2\"), room_data_layer_depth(0x500, \"Level_x\"),"
                     " room_data_layer_depth(0x500, \"Floor\"), room_data_layer_depth(0x500, \"Level_7\"));"),
              "0 -1 -512 -3584\nundefined undefined undefined undefined\n");
    EXPECT_EQ(w2.run("room_data_layer_depth(0x501, \"Level_0\");"),
              "error: runtime error: invalid asset id, required VelmoraRoom\n");
}

}  // namespace
}  // namespace velmora::runner::api
