// The route-graph build on a hand-made world of three rooms (town, shop, farm) with tile layers,
// doors and two characters' schedules: nodes, flags and links, the skipped exits, and the error
// reports of broken data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hyperpath/grid_search.hpp"
#include "hyperpath/route_graph_build.hpp"
#include "anvil/util/testing/golden.hpp"

using namespace hyperpath;

namespace {

// town is 8 x 4 cells. A wall fills column 4; "Pathfinding" tile 5 opens it at row 3.
//   collision            pathfinding
//   ....#...             11111111
//   ....#...             11111111
//   ....#...             12FFFF11   (F: the empty tile 0xFFFF)
//   ....#...             00005000
constexpr std::uint16_t E = 0xFFFF;
// Both layers are row-major with 8 tiles a row and one tile per cell; the room's 64 x 32 pixels
// give 8 x 4 cells of 8 pixels each.
const std::vector<std::uint16_t> kTownCollision = {
    0, 0, 0, 0, 2, 0, 0, 0,  //
    0, 0, 0, 0, 2, 0, 0, 0,  //
    1, 0, 0, 0, 2, 0, E, 0,  //
    0, 0, 0, 0, 9, 0, 0, 0,
};
// Row 3 holds tile 5 at column 4, index 3 * 8 + 4, the one opening in the wall; an error case
// overwrites it.
const std::vector<std::uint16_t> kTownPathfinding = {
    1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1, 1,  //
    1, 2, E, E, E, E, 1, 1,  //
    0, 0, 0, 0, 5, 0, 0, 0,
};

// The rooms hold spans into town_collision and town_pathfinding, so a copied World's spans still
// point at the source's vectors until attach is called on the copy.
struct World {
    std::vector<std::uint16_t> town_collision = kTownCollision;
    std::vector<std::uint16_t> town_pathfinding = kTownPathfinding;
    RouteGraphInputs inputs;

    World() {
        // Fields in order: name, trellis points in pixels, pixel width, pixel height, then the
        // collision and pathfinding layers, which attach fills in for this room only.
        RouteRoom town{"rm_town",
                       {{"gate", {4, 12}},
                        {"door_shop", {60, 12}},
                        {"well", {12, 4}},
                        {"fountain", {52, 28}},
                        {"exit to farm", {4, 28}}},
                       64,
                       32,
                       {},
                       {}};
        RouteRoom shop{"rm_shop", {{"door_town", {4, 28}}, {"counter", {20, 4}}}, 32, 32, {}, {}};
        RouteRoom farm{"rm_farm", {{"exit to town", {8, 8}}, {"barn", {40, 8}}}, 64, 64, {}, {}};
        RouteRoom cave{"rm_cave", {{"spot", {0, 0}}}, 16, 16, {}, {}};
        inputs.rooms = {town, shop, farm, cave};
        // A location without a room name uses "rm_" plus its own name, as the cave2 error case
        // shows; shop and town name their rooms outright.
        inputs.locations = {{"default", std::nullopt}, {"farm", std::nullopt}, {"shop", "rm_shop"}, {"town", "rm_town"}};
        // Each door joins two "location/point" names; the last one joins two points of the same
        // room.
        inputs.doors = {{"town/door_shop", "shop/door_town"},
                        {"town/exit to farm", "farm/exit to town"},
                        {"town/gate", "town/well"}};
        // Each schedule is a label, used in error places, followed by its stops as (location,
        // point) pairs; each pair of consecutive stops is a move the build prices.
        inputs.schedules = {
            {"schedule \"weekday\" of \"anna\"", {{"town", "well"}, {"shop", "counter"}, {"town", "fountain"}}},
            {"schedule \"daily\" of \"bob\"", {{"town", "gate"}, {"town", "well"}, {"shop", "counter"}}},
        };
        attach();
    }
    // The rooms borrow the tile vectors; call again after changing them.
    void attach() {
        inputs.rooms[0].collision_tiles = std::span<const std::uint16_t>(town_collision);
        inputs.rooms[0].pathfinding_tiles = std::span<const std::uint16_t>(town_pathfinding);
    }
};

// Lists every point with its links, then the position index by room, then the node order; the
// golden file must change along with this format.
std::string dump(const MapFinder& f) {
    std::string out = "points:\n";
    for (const auto& [name, p] : f.points()) {
        out += fmt::format("  {} at ({}, {}){}\n", name, p.x, p.y, p.is_node ? " node" : "");
        for (const auto& [n, l] : p.neighbours) out += fmt::format("    -> {} cost {} distance {}\n", n, l.cost, l.distance);
    }
    out += "positions:\n";
    for (const auto& [room, m] : f.positions()) {
        for (const auto& [pos, name] : m) out += fmt::format("  {} ({}, {}) {}\n", room, pos.first, pos.second, name);
    }
    out += "nodes:";
    for (const RouteNode& n : f.nodes()) out += " " + n.name;
    return out + "\n";
}

// Prices a walk the way the expectations assume: the same grid search on the room's grid between
// the two trellis points, with their coordinates passed as they stand; the search must report
// found.
PointLink walk(const RouteRoom& room, const char* from, const char* to) {
    PathGrid grid = room_path_grid(room).value();
    OpenList open;
    const PixelKey a = room.trellis_points.at(from);
    const PixelKey b = room.trellis_points.at(to);
    const GridPathCost c = grid_path_cost(grid, open, static_cast<std::uint32_t>(a.first),
                                          static_cast<std::uint32_t>(a.second), static_cast<std::uint32_t>(b.first),
                                          static_cast<std::uint32_t>(b.second));
    EXPECT_TRUE(c.found) << from << " -> " << to;
    return PointLink{c.cost, c.length};
}

}  // namespace

TEST(RouteGraphBuild, FixtureWorld) {
    World w;
    OpenList open;
    auto built = build_route_graph(w.inputs, open);
    // On failure the error text says what broke and where.
    ASSERT_TRUE(built.has_value()) << built.error().text();
    const MapFinder& f = *built;
    anvil::test_support::expect_golden("tests/golden/route_graph_fixture.txt", dump(f));

    const auto link = [&](const char* a, const char* b) { return f.points().at(a).neighbours.at(b); };
    const RouteRoom& town = w.inputs.rooms[0];
    const RouteRoom& shop = w.inputs.rooms[1];

    // Doors cost nothing, both ways.
    EXPECT_EQ(link("town/door_shop", "shop/door_town"), (PointLink{0, 0}));
    EXPECT_EQ(link("shop/door_town", "town/door_shop"), (PointLink{0, 0}));
    EXPECT_EQ(link("farm/exit to town", "town/exit to farm"), (PointLink{0, 0}));
    // Walks cost the grid cost + 4 in both directions, with the grid length as distance.
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{
             {"door_shop", "gate"}, {"door_shop", "well"}, {"fountain", "door_shop"}, {"fountain", "gate"}, {"fountain", "well"}}) {
        // The expected link is computed rather than written out, so it follows any change in grid
        // costs; only the surcharge of 4 is fixed here.
        PointLink expected = walk(town, a, b);
        expected.cost += 4;
        EXPECT_EQ(link(("town/" + std::string(a)).c_str(), ("town/" + std::string(b)).c_str()), expected) << a << " " << b;
        EXPECT_EQ(link(("town/" + std::string(b)).c_str(), ("town/" + std::string(a)).c_str()), expected) << b << " " << a;
    }
    // The shop's walk is checked in one direction only.
    PointLink counter = walk(shop, "counter", "door_town");
    counter.cost += 4;
    EXPECT_EQ(link("shop/counter", "shop/door_town"), counter);
    // bob walks gate -> well, a door within the room: that one link is priced without surcharge.
    EXPECT_EQ(link("town/gate", "town/well"), walk(town, "gate", "well"));
    // The reverse stays the door's free link, so the two directions of this pair differ.
    EXPECT_EQ(link("town/well", "town/gate"), (PointLink{0, 0}));
    // The exit to the farm keeps its door alone; nothing walks to it.
    EXPECT_EQ(f.points().at("town/exit to farm").neighbours.size(), 1u);
    for (const auto& [name, p] : f.points()) EXPECT_FALSE(p.neighbours.contains("town/exit to farm") && name != "farm/exit to town") << name;
    // Door ends are nodes; schedule destinations are points linked on demand.
    EXPECT_TRUE(f.points().at("town/well").is_node);
    EXPECT_FALSE(f.points().at("town/fountain").is_node);
    EXPECT_FALSE(f.points().at("shop/counter").is_node);
}

TEST(RouteGraphBuild, RoutesThroughTheBuiltGraph) {
    World w;
    OpenList open;
    MapFinder f = build_route_graph(w.inputs, open).value();
    // From the fountain (a point) to the shop counter (a point): via the shop door, the door leg
    // left out.
    const auto r = f.find_route("town", 52, 28, "shop", 20, 4);
    ASSERT_TRUE(r.has_value());
    // Two legs, because the zero-cost door leg between them is dropped.
    ASSERT_EQ(r->legs.size(), 2u);
    EXPECT_EQ(r->legs[0].from, "town/fountain");
    EXPECT_EQ(r->legs[0].to, "town/door_shop");
    EXPECT_EQ(r->legs[1].from, "shop/door_town");
    EXPECT_EQ(r->legs[1].to, "shop/counter");
}

// Rebuilding with the same OpenList must give the same dump each time, so reusing the list carries
// nothing from one build to the next.
TEST(RouteGraphBuild, SameInputsSameGraph) {
    World w;
    OpenList open;
    const std::string first = dump(build_route_graph(w.inputs, open).value());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dump(build_route_graph(w.inputs, open).value()), first);
}

// Each case starts from a fresh World, applies one change and expects the build to fail with this
// exact message and with a place that contains the where text.
TEST(RouteGraphBuild, ErrorReports) {
    struct Case {
        const char* what;
        std::function<void(World&)> change;
        const char* message;
        const char* where;  // a part of the place named
    };
    // As RoomsWithoutGrids shows, the location farm gets no grid, so a second farm door forces a
    // walk the build cannot price.
    const std::vector<Case> cases = {
        {"a door into a location that \"locations\" lacks",
         [](World& w) { w.inputs.doors["x/gate"] = "town/gate"; }, "no room for location x", "door \"x/gate\""},
        {"a farm with two door points has no grid to walk on",
         [](World& w) { w.inputs.doors["farm/barn"] = "town/well"; }, "failed to find locals",
         "walk from \"farm/barn\" to \"farm/exit to town\""},
        {"a wall with no way through",
         [](World& w) {
             // With tile 1 there, column 4 has no open cell, so door_shop on the east side can no
             // longer reach gate on the west.
             w.town_pathfinding[3 * 8 + 4] = 1;
             w.attach();
         },
         "failed to make local path", "walk from \"town/door_shop\" to \"town/gate\" in room \"rm_town\""},
        {"a door point written in another case",
         [](World& w) { w.inputs.doors["town/Gate"] = "shop/counter"; }, "room \"rm_town\" has no trellis point \"Gate\"",
         "door \"town/Gate\""},
        {"a location whose room does not exist",
         [](World& w) { w.inputs.locations["cave2"] = std::nullopt; },
         "no room named \"rm_cave2\" for location \"cave2\"", "\"locations\""},
        {"a door end without a slash",
         [](World& w) { w.inputs.doors["town"] = "shop/counter"; }, "point name \"town\" has no \"/\" between location and point",
         "door \"town\""},
        {"a schedule into a location without doors",
         [](World& w) {
             // Naming cave as a location brings its room into the build, but no door touches it,
             // so the schedule's move into cave has no way in.
             w.inputs.locations["cave"] = std::nullopt;
             w.inputs.schedules.push_back({"schedule \"night\" of \"cid\"", {{"town", "well"}, {"cave", "spot"}}});
         },
         "location \"cave\" has no door", "of schedule \"night\" of \"cid\""},
        {"a schedule from a location that \"locations\" lacks",
         [](World& w) { w.inputs.schedules.push_back({"schedule \"s\" of \"dee\"", {{"nowhere", "a"}, {"town", "well"}}}); },
         "no room for location nowhere", "move from \"nowhere/a\" to \"town/well\""},
        {"a schedule to a point the room lacks",
         [](World& w) { w.inputs.schedules.push_back({"schedule \"s\" of \"eve\"", {{"town", "Well"}, {"town", "gate"}}}); },
         "room \"rm_town\" has no trellis point \"Well\"", "of schedule \"s\" of \"eve\""},
        {"of two locations naming one room, the first in name order keeps it",
         [](World& w) {
             // a_town sorts before town and also names rm_town, so town is left without a room and
             // the door town/door_shop fails.
             w.inputs.locations["a_town"] = "rm_town";
         },
         "no room for location town", "door \"town/door_shop\""},
        {"a room grid over the cell limit",
         [](World& w) {
             // 65536 * 8 pixels give 65536 cells a side, 4294967296 cells in all, far over the
             // 16777216 limit.
             w.inputs.rooms[1].pixel_width = 65536 * 8;
             w.inputs.rooms[1].pixel_height = 65536 * 8;
         },
         "a path grid of 65536 x 65536 cells is too large (at most 16777216 cells)", "room \"rm_shop\" of location \"shop\""},
    };
    for (const Case& c : cases) {
        World w;
        c.change(w);
        OpenList open;
        const auto r = build_route_graph(w.inputs, open);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
        EXPECT_NE(r.error().where.find(c.where), std::string::npos) << c.what << ": " << r.error().where;
        // text() joins the message and the place with ", at ".
        EXPECT_EQ(r.error().text(), r.error().message + ", at " + r.error().where);
    }
}

TEST(RoomPathGrid, TilesToCells) {
    World w;
    const PathGrid grid = room_path_grid(w.inputs.rooms[0]).value();
    // 64 x 32 pixels at 8 pixels a cell.
    ASSERT_EQ(grid.width(), 8u);
    ASSERT_EQ(grid.height(), 4u);
    std::string out;
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Blocked cells print "#", open ones their cost.
            const PathCell& c = grid.at(x, y);
            out += c.blocked ? std::string(" #") : fmt::format(" {}", c.cost);
        }
        out += "\n";
    }
    // Tile 5 opens (4,3) at 10 and spreads no surcharge; tile 1 and 0xFFFF never block; the empty
    // pathfinding tile costs 10, tile 0 costs 5, tile 2 costs 3; the wall's neighbours cost 10.
    EXPECT_EQ(out,
              " 1 1 1 10 # 10 1 1\n"
              " 1 1 1 10 # 10 1 1\n"
              " 1 3 10 10 # 10 1 1\n"
              " 5 5 5 10 10 10 5 5\n");
}

TEST(RoomPathGrid, LayersMissingShortOrLong) {
    const std::vector<std::uint16_t> long_layer(100, 2);
    const std::vector<std::uint16_t> short_layer = {1, 2};
    RouteRoom room{"rm_x", {}, 16, 16, std::span<const std::uint16_t>(long_layer), std::span<const std::uint16_t>(short_layer)};
    const PathGrid grid = room_path_grid(room).value();
    // 16 x 16 pixels make 2 x 2 cells; the 100-tile collision layer has 96 tiles left over, and
    // the 2-tile pathfinding layer covers only cells 0 and 1.
    ASSERT_EQ(grid.cell_count(), 4u);
    // Tiles beyond the grid are ignored; cells beyond a short layer keep their initial values.
    EXPECT_TRUE(grid.cell(3).blocked);
    EXPECT_EQ(grid.cell(0).cost, 10.0f) << "surrounded";
    RouteRoom bare{"rm_y", {}, 20, 9, std::nullopt, std::nullopt};
    const PathGrid plain = room_path_grid(bare).value();
    // Sizes round down: 20 / 8 gives 2 columns, 9 / 8 gives 1 row.
    EXPECT_EQ(plain.width(), 2u);
    EXPECT_EQ(plain.height(), 1u);
    // With neither layer a cell costs 0 and stays open.
    EXPECT_EQ(plain.cell(1).cost, 0.0f);
    EXPECT_FALSE(plain.cell(1).blocked);
}

TEST(RoomPathGrid, RoomsWithoutGrids) {
    World w;
    // Keys are room indexes into inputs.rooms; of these four locations only town gets a grid.
    const std::map<std::size_t, std::string> locations = {{0, "town"}, {1, "player_home"}, {2, "farm"}, {3, "dungeon"}};
    const auto grids = build_room_path_grids(w.inputs.rooms, locations).value();
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_TRUE(grids.contains("town"));
}

TEST(RoomPathGrid, ExitNames) {
    // Whether an exit is walkless depends on both the location and the target: exit to quenmar
    // counts from eastern_road but not from town.
    EXPECT_TRUE(is_walkless_exit("town/exit to farm"));
    EXPECT_TRUE(is_walkless_exit("eastern_road/exit to quenmar"));
    EXPECT_TRUE(is_walkless_exit("eastern_road/exit to brevant"));
    EXPECT_FALSE(is_walkless_exit("town/exit to quenmar"));
    // is_exit_target takes the point part alone, without the location.
    EXPECT_TRUE(is_exit_target("exit to brevant"));
    EXPECT_FALSE(is_exit_target("exit to town"));
}
