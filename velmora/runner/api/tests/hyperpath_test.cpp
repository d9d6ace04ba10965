// The pathfinding builtins as scripts call them: the local grid sized, filled, read back and
// searched, and routes across rooms from the World's route finder turned into script records.

#include "velmora/runner/api/hyperpath.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hyperpath/map_finder.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::hyperpath {
namespace {

using ::hyperpath::MapFinder;
using ::hyperpath::PathNode;
using ::hyperpath::PointLink;
using ::hyperpath::PointTable;
using ::hyperpath::PositionIndex;

// Fixture: a world script harness with the hyperpath builtins added. The local grid lives in the
// world's stores and the route finder in its game data, so each test starts with no grid size and
// no map finder.
class Hyperpath : public ::testing::Test {
protected:
    Hyperpath() {
        // A failed registration is recorded without stopping construction, so the script calls
        // will then fail their own expectations.
        if (!w.host.add_builtins(hyperpath_builtins())) ADD_FAILURE() << "hyperpath builtins not registered";
    }

    // Two rooms joined by a door: "town/well" (50, 10) -- cost 10, 40 px -- "town/door" (10, 10),
    // and "town/door" -- the door, 0/0 -- "shop/door" (0, 0).
    void use_town_and_shop() {
        PointTable points;
        points["town/well"] = PathNode::make(50, 10, true);
        points["town/door"] = PathNode::make(10, 10, true);
        points["shop/door"] = PathNode::make(0, 0, true);
        // Each link is added in both directions, so routes can run either way between the well and
        // the door.
        points["town/well"].neighbours["town/door"] = PointLink{10, 40};
        points["town/door"].neighbours["town/well"] = PointLink{10, 40};
        points["town/door"].neighbours["shop/door"] = PointLink{0, 0};
        points["shop/door"].neighbours["town/door"] = PointLink{0, 0};
        // Positions map a room and pixel position to a point name. Requests whose start or end
        // matches an entry use that point directly.
        PositionIndex positions;
        positions["town"][{50, 10}] = "town/well";
        positions["town"][{10, 10}] = "town/door";
        positions["shop"][{0, 0}] = "shop/door";
        // Installs the finder as shared game data. A later test checks that its three nodes
        // survive requests.
        w.world.game_data->map_finder =
            std::make_shared<MapFinder>(MapFinder::from_locations(std::move(points), std::move(positions)));
    }

    world::testing::WorldScripts w;
};

// One case per script: a label for failures, the script source, and its exact printed output
// including error text.
struct Case {
    const char* what;
    const char* script;
    const char* printed;
};

void check_cases(world::testing::WorldScripts& w, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(w.run(c.script), c.printed) << c.what;
}

// Before any size is set the grid has no cells. Readers fail with the out-of-bounds text and
// setters with "coordinate outside grid". A search returns the integer 2, and surrounding does
// nothing.
TEST_F(Hyperpath, LocalGridBeforeAnySizeIsOutOfGrid) {
    check_cases(w, {
        {"is_taken", "print(hyperpath_local_position_is_taken(0, 0));",
         "error: runtime error: Attempted to path out of bounds\n"},
        {"cost", "print(hyperpath_local_position_cost(0, 0));",
         "error: runtime error: Attempted to path out of bounds\n"},
        {"set taken", "hyperpath_set_local_position_is_taken(0, 0, true);",
         "error: runtime error: coordinate outside grid\n"},
        {"set cost", "hyperpath_set_local_position_cost(0, 0, 2);",
         "error: runtime error: coordinate outside grid\n"},
        {"search", "print(string(hyperpath_calculate_local_path(0, 0, 8, 8)));", "2\n"},
        {"surround", "hyperpath_surround_taken_tiles_with_bad_tiles(5); print(\"ok\");", "ok\n"},
    });
}

// Cells start free with cost 0. Costs are stored as integers: 1.9 gives 1, -1.9 gives -1, -1e30
// saturates to the i64 minimum, NaN gives 0 and true gives 1. The taken flag is a truth value:
// missing clears it, any string sets it, floats set it only above 0.5 and integers only above 0.
// An x equal to the width, or a y equal to the height, is outside.
TEST_F(Hyperpath, CellsReadBackAsScriptsSetThem) {
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(4, 3);"), "");
    check_cases(w, {
        {"fresh cell", "print(hyperpath_local_position_is_taken(3, 2), hyperpath_local_position_cost(3, 2));",
         "false 0\n"},
        {"cost truncates toward zero",
         "hyperpath_set_local_position_cost(1, 1, 1.9); hyperpath_set_local_position_cost(2, 1, -1.9);"
         "print(hyperpath_local_position_cost(1, 1), hyperpath_local_position_cost(2, 1));",
         "1 -1\n"},
        {"cost saturates", "hyperpath_set_local_position_cost(0, 0, -1e30); print(hyperpath_local_position_cost(0, 0));",
         "-9223372036854775808\n"},
        {"NaN cost reads 0",
         "hyperpath_set_local_position_cost(0, 0, sqrt(-1)); print(hyperpath_local_position_cost(0, 0));", "0\n"},
        {"a boolean cost", "hyperpath_set_local_position_cost(0, 2, true); print(hyperpath_local_position_cost(0, 2));",
         "1\n"},
        {"missing flag clears",
         "hyperpath_set_local_position_is_taken(0, 0, true); hyperpath_set_local_position_is_taken(0, 0);"
         "print(hyperpath_local_position_is_taken(0, 0));",
         "false\n"},
        {"any string sets", "hyperpath_set_local_position_is_taken(1, 0, \"\"); print(hyperpath_local_position_is_taken(1, 0));",
         "true\n"},
        {"float above one half sets",
         "hyperpath_set_local_position_is_taken(2, 0, 0.6); hyperpath_set_local_position_is_taken(3, 0, 0.5);"
         "print(hyperpath_local_position_is_taken(2, 0), hyperpath_local_position_is_taken(3, 0));",
         "true false\n"},
        {"integer above zero sets",
         "hyperpath_set_local_position_is_taken(2, 2, 1); hyperpath_set_local_position_is_taken(3, 2, 0);"
         "print(hyperpath_local_position_is_taken(2, 2), hyperpath_local_position_is_taken(3, 2));",
         "true false\n"},
        {"x past the width", "hyperpath_set_local_position_cost(4, 0, 1);", "error: runtime error: coordinate outside grid\n"},
        {"y past the height", "print(hyperpath_local_position_is_taken(0, 3));",
         "error: runtime error: Attempted to path out of bounds\n"},
    });
}

// When an argument is missing, the conversion error names which coordinate it was for. The map
// route's room arguments must be strings.
TEST_F(Hyperpath, ConversionsNameTheArgument) {
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(4, 4);"), "");
    check_cases(w, {
        {"no size", "hyperpath_init_local_pathfinding();",
         "error: runtime error: type error, expected a u32 argument for an x-coordinate, found no parameter\n"},
        {"no height", "hyperpath_init_local_pathfinding(3);",
         "error: runtime error: type error, expected a u32 argument for a y-coordinate, found no parameter\n"},
        {"negative cell", "hyperpath_local_position_cost(-1, 0);",
         "error: runtime error: type error, expected u32, found integer out of range\n"},
        {"cost of a string", "hyperpath_set_local_position_cost(0, 0, \"high\");",
         "error: runtime error: type error, expected f32, found string\n"},
        {"surround without cost", "hyperpath_surround_taken_tiles_with_bad_tiles();",
         "error: runtime error: type error, expected f32, found undefined\n"},
        {"search without goal", "hyperpath_calculate_local_path(0, 0, 8);",
         "error: runtime error: type error, expected an f32 argument for a y-coordinate, found no parameter\n"},
        {"route without rooms", "hyperpath_calculate_map_path(1, \"town\", 0, 0, 0, 0);",
         "error: runtime error: type error, expected string, found integer\n"},
        {"route without end y", "hyperpath_calculate_map_path(\"town\", \"town\", 0, 0, 0);",
         "error: runtime error: type error, expected an i32 argument for a y-coordinate, found no parameter\n"},
    });
}

// A size above 16777216 cells is refused and the old grid is kept, so cost 7 still reads back.
// 4096 x 4097 is 16781312 cells, one row past the limit.
TEST_F(Hyperpath, ResizingKeepsOldCellsWhenRefusedAndEmptySidesHoldNoCells) {
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(2, 2); hyperpath_set_local_position_cost(1, 1, 7);"), "");
    EXPECT_EQ(w.run("hyperpath_init_local_pathfinding(65536, 65536);"),
              "error: runtime error: a path grid of 65536 x 65536 cells is too large (at most 16777216 cells)\n");
    EXPECT_EQ(w.run("hyperpath_init_local_pathfinding(4096, 4097);"),
              "error: runtime error: a path grid of 4096 x 4097 cells is too large (at most 16777216 cells)\n");
    EXPECT_EQ(w.run("print(hyperpath_local_position_cost(1, 1));"), "7\n");
    EXPECT_EQ(w.world.stores->local_grid.grid.width(), 2u);

    // A zero width with a nonzero height holds no cells. Searches return 2 and readers fail, as
    // with an unsized grid.
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(0, 5);"), "");
    EXPECT_EQ(w.world.stores->local_grid.grid.width(), 0u);
    EXPECT_EQ(w.world.stores->local_grid.grid.height(), 5u);
    EXPECT_EQ(w.run("print(string(hyperpath_calculate_local_path(0, 0, 0, 0))); hyperpath_local_position_cost(0, 0);"),
              "2\nerror: runtime error: Attempted to path out of bounds\n");

    // A new size starts every cell over.
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(2, 2);"), "");
    // Re-sizing, even to the same 2x2, resets every cell to cost 0.
    EXPECT_EQ(w.run("print(hyperpath_local_position_cost(1, 1));"), "0\n");
}

// Success returns [length, x0, y0, x1, y1, ...] in pixels, and failure returns an integer. 2 means
// the goal is outside the grid, 1 that the goal cell is taken, and 0 that a wall blocks the way.
// Starts truncate (3.7, 2.2 gives 3, 2) and negatives clamp to 0. Steps here move 8 pixels, so the
// diagonal's length is 8√2, about 11.3137.
TEST_F(Hyperpath, LocalPathsAreArraysOfPixelsAndFailuresIntegers) {
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(4, 4);"), "");
    check_cases(w, {
        {"within one cell", "print(string(hyperpath_calculate_local_path(3.7, 2.2, 5, 6)));", "[0, 3, 2]\n"},
        {"negative positions use pixel 0", "print(string(hyperpath_calculate_local_path(-20, -0.5, 3, 3)));", "[0, 0, 0]\n"},
        {"a straight run stops one cell short of the goal",
         "print(string(hyperpath_calculate_local_path(1, 2, 25, 2)));", "[16, 1, 2, 9, 2, 17, 2]\n"},
        {"a diagonal step", "print(string(hyperpath_calculate_local_path(0, 0, 16, 16)));", "[11.313708305358887, 0, 0, 8, 8]\n"},
        {"goal outside the grid", "print(string(hyperpath_calculate_local_path(0, 0, 32, 0)));", "2\n"},
    });
    ASSERT_EQ(w.run("hyperpath_set_local_position_is_taken(3, 3, true);"), "");
    // Pixel 24, 24 lies in the taken cell (3, 3) of this 4x4 grid.
    EXPECT_EQ(w.run("print(string(hyperpath_calculate_local_path(0, 0, 24, 24)));"), "1\n");
    // A wall across the grid.
    ASSERT_EQ(w.run("for (var y = 0; y < 4; y++) hyperpath_set_local_position_is_taken(1, y, true);"), "");
    EXPECT_EQ(w.run("print(string(hyperpath_calculate_local_path(0, 0, 16, 0)));"), "0\n");
}

// Cost 9 goes on the taken cell itself and on its neighbours, clipped to the grid. (0, 0), (1, 0),
// (0, 1) and (1, 1) read 9, and the rest stay 0.
TEST_F(Hyperpath, SurroundMarksTheCellsAroundBlockedOnes) {
    ASSERT_EQ(w.run("hyperpath_init_local_pathfinding(3, 3); hyperpath_set_local_position_is_taken(0, 0, true);"
                    "hyperpath_surround_taken_tiles_with_bad_tiles(9);"),
              "");
    EXPECT_EQ(w.run("var s = \"\"; for (var y = 0; y < 3; y++) { for (var x = 0; x < 3; x++) "
                    "s += string(hyperpath_local_position_cost(x, y)) + \" \"; s += \"/ \"; } print(s);"),
              "9 9 0 / 9 9 0 / 0 0 0 / \n");
}

// Same room and position gives distance 0 with no legs. Within a room, a leg's distance is the sum
// of the x and y gaps, 12 + 3 = 15. The zero-cost door leg is dropped. (50, 11) is linked to the
// well 1 away, so that leg is 1 + 40 = 41; the shop leg from the door is 30, for 71 in all.
TEST_F(Hyperpath, MapPathsAreRecordsOfLegsWithinRooms) {
    use_town_and_shop();
    check_cases(w, {
        {"same room and position", "print(string(hyperpath_calculate_map_path(\"town\", \"town\", 3, 4, 3, 4)));",
         "{ distance: 0, paths: [] }\n"},
        {"two positions that are no points",
         "print(string(hyperpath_calculate_map_path(\"Field\", \"Field\", -5, 2, 7, -1)));",
         "{ distance: 15, paths: [{ destination: [7, -1], distance: 15, location: Field, start: [-5, 2] }] }\n"},
        {"known points, the door leg removed", "print(string(hyperpath_calculate_map_path(\"town\", \"shop\", 50, 10, 0, 0)));",
         "{ distance: 40, paths: [{ destination: [10, 10], distance: 40, location: town, start: [50, 10] }] }\n"},
        {"positions linked to their rooms' points",
         "print(string(hyperpath_calculate_map_path(\"town\", \"shop\", 50, 11, 30, 0)));",
         "{ distance: 71, paths: [{ destination: [10, 10], distance: 41, location: town, start: [50, 11] }, "
         "{ destination: [30, 0], distance: 30, location: shop, start: [0, 0] }] }\n"},
        {"a room without points",
         "print(string(hyperpath_calculate_map_path(\"town\", \"cave\", 50, 10, 0, 0)));",
         "error: runtime error: No path could be constructed to that destination\n"},
    });
    // Requests leave the graph as it was.
    EXPECT_EQ(w.world.game_data->map_finder->nodes().size(), 3u);
}

// With no finder, a same-room request gets one direct leg (0, 0 to 8, 8 is 16). Any other room
// fails with NoAvailablePath's text.
TEST_F(Hyperpath, MapPathsWithoutRouteDataStayWithinARoom) {
    ASSERT_FALSE(w.world.game_data->map_finder);
    EXPECT_EQ(w.run("print(string(hyperpath_calculate_map_path(\"town\", \"town\", 0, 0, 8, 8)));"),
              "{ distance: 16, paths: [{ destination: [8, 8], distance: 16, location: town, start: [0, 0] }] }\n");
    EXPECT_EQ(w.run("print(string(hyperpath_calculate_map_path(\"town\", \"shop\", 0, 0, 8, 8)));"),
              "error: runtime error: No path could be constructed to that destination\n");
}

TEST(HyperpathErrors, TextAndDebugTextOfEachFailure) {
    for (const auto& [err, text, debug] : {
             std::tuple{::hyperpath::PathfindErr::NoAvailablePath, "No path could be constructed to that destination",
                        "NoAvailablePath"},
             std::tuple{::hyperpath::PathfindErr::UnknownPoint, "non-pathfinding (ie, a cutscene) point given",
                        "UnknownPoint"},
         }) {
        std::string shown, debugged;
        // display writes the message a script sees, and debug writes the variant's name.
        PathfindError{err}.display(shown);
        PathfindError{err}.debug(debugged);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(debugged, debug);
    }
}

}  // namespace
}  // namespace velmora::runner::api::hyperpath
