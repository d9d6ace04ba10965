// The route finder on a small hand-made graph of three rooms: building, door legs removed, points
// linked on demand, the Manhattan fallback, letter case, wrap-around and node-list bookkeeping.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hyperpath/map_finder.hpp"

using namespace hyperpath;

namespace {

// Writes the same PointLink into both endpoints' neighbour maps, so every test link runs both ways
// with one cost and distance; both names must already be in the table, and linking a pair again
// replaces the earlier link.
void link(PointTable& t, const std::string& a, const std::string& b, PointLink l) {
    t.at(a).neighbours.insert_or_assign(b, l);
    t.at(b).neighbours.insert_or_assign(a, l);
}

// Groups every point under its room, taken by point_room from the name, and then under its (x, y);
// the finder looks positions up through this index, so two points of one room at one position
// would leave only one name there.
PositionIndex index_of(const PointTable& t) {
    PositionIndex index;
    for (const auto& [name, p] : t) index[std::string(point_room(name))][{p.x, p.y}] = name;
    return index;
}

// town: gate (0,0) and door_shop (100,0), walk 16/100; bench (50,40) is a point linked to both.
// shop: door_town (10,90) and counter (10,42), walk 7/48; door town/door_shop <-> shop/door_town.
// cave: mouth (0,0) and pool (30,0), two nodes without a link between them.
PointTable sample_points() {
    PointTable t;
    t["town/gate"] = PathNode::make(0, 0, true);
    t["town/door_shop"] = PathNode::make(100, 0, true);
    t["town/bench"] = PathNode::make(50, 40, false);
    t["shop/door_town"] = PathNode::make(10, 90, true);
    t["shop/counter"] = PathNode::make(10, 42, true);
    t["cave/mouth"] = PathNode::make(0, 0, true);
    t["cave/pool"] = PathNode::make(30, 0, true);
    // Each PointLink here is {cost, distance}.
    link(t, "town/gate", "town/door_shop", {16, 100});
    link(t, "town/bench", "town/door_shop", {9, 60});
    link(t, "town/bench", "town/gate", {9, 60});
    // The door link costs nothing, and the route cases below show find_route dropping this leg, so
    // door_shop to door_town never appears in a route.
    link(t, "town/door_shop", "shop/door_town", {0, 0});
    link(t, "shop/door_town", "shop/counter", {7, 48});
    return t;
}

// The index is built from the table before the table is moved into the finder, since it needs the
// table's names and positions.
MapFinder sample_finder() {
    PointTable t = sample_points();
    PositionIndex index = index_of(t);
    return MapFinder::from_locations(std::move(t), std::move(index));
}

// Failures print only the error name; success prints the totals and then each leg, so a route with
// no legs prints "cost 0 distance 0:" with nothing after the colon.
std::string show(const anvil::Result<Route, PathfindErr>& r) {
    if (!r) return std::string(pathfind_err_name(r.error()));
    std::string out = fmt::format("cost {} distance {}:", r->total_cost, r->total_distance);
    for (const RouteLeg& leg : r->legs) out += fmt::format(" [{} -> {} {}/{}]", leg.from, leg.to, leg.cost, leg.distance);
    return out;
}

std::vector<std::string> node_names(const MapFinder& f) {
    std::vector<std::string> out;
    for (const RouteNode& n : f.nodes()) out.push_back(n.name);
    return out;
}

}  // namespace

// Only points made with true become nodes, and they come out sorted by name; each node's edges
// also come out in target-name order.
TEST(MapFinder, BuildsNodesAndEdgesInNameOrder) {
    const MapFinder f = sample_finder();
    EXPECT_EQ(node_names(f), (std::vector<std::string>{"cave/mouth", "cave/pool", "shop/counter", "shop/door_town",
                                                       "town/door_shop", "town/gate"}));
    std::vector<std::string> lines;
    for (const RouteNode& n : f.nodes()) {
        std::string line = n.name + " in " + n.room + ":";
        for (const RouteEdge& e : n.edges) line += fmt::format(" {} {}/{}", f.node_name(e.target), e.cost, e.distance);
        lines.push_back(line);
    }
    // town/bench is no node: the edges to it are left out.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "cave/mouth in cave:",
                         "cave/pool in cave:",
                         "shop/counter in shop: shop/door_town 7/48",
                         "shop/door_town in shop: shop/counter 7/48 town/door_shop 0/0",
                         "town/door_shop in town: shop/door_town 0/0 town/gate 16/100",
                         "town/gate in town: town/door_shop 16/100",
                     }));
}

TEST(MapFinder, RouteExamples) {
    struct Case {
        const char* what;
        std::string start_room;
        std::int32_t sx, sy;
        std::string end_room;
        std::int32_t ex, ey;
        const char* expected;
    };
    // The two int32 extremes feed the two wrap-around cases at the end of the table.
    const std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    const std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // In every fallback leg the cost is the Manhattan distance divided by 8 and rounded down:
    // (1,2) to (11,32) is 10 + 30 = 40, cost 5; the cave's 30 gives 3; lo to hi across x is
    // 4294967295, and adding 2 in y wraps it to 1, cost 0. Known routes add their links: 16 + 7 =
    // 23 and 100 + 48 = 148 through the shop door.
    const Case cases[] = {
        {"same room and position, no point", "town", 7, 7, "town", 7, 7, "cost 0 distance 0:"},
        {"two known points through a door: the door leg is removed", "town", 0, 0, "shop", 10, 42,
         "cost 23 distance 148: [town/gate -> town/door_shop 16/100] [shop/door_town -> shop/counter 7/48]"},
        {"a point that is no node is linked for the request", "town", 50, 40, "shop", 10, 42,
         "cost 16 distance 108: [town/bench -> town/door_shop 9/60] [shop/door_town -> shop/counter 7/48]"},
        {"known points of one room without a link: the Manhattan fallback leg", "cave", 0, 0, "cave", 30, 0,
         "cost 3 distance 30: [start -> end 3/30]"},
        {"one room, no points: one direct leg", "town", 1, 2, "town", 11, 32, "cost 5 distance 40: [start -> end 5/40]"},
        {"two rooms, no points: linked to every node of each room", "town", 60, 0, "shop", 10, 50,
         "cost 10 distance 80: [start -> town/door_shop 5/40] [shop/door_town -> end 5/40]"},
        {"a room without nodes", "town", 60, 0, "attic", 1, 1, "NoAvailablePath"},
        {"room names are compared exactly", "Town", 60, 0, "shop", 10, 50, "NoAvailablePath"},
        {"same room in another case still gets its direct leg", "Town", 0, 0, "Town", 8, 0,
         "cost 1 distance 8: [start -> end 1/8]"},
        {"Manhattan distances wrap to 32 bits", "cave", lo, 1, "cave", hi, 3,
         "cost 0 distance 1: [start -> end 0/1]"},
        {"the widest distance", "cave", lo, 5, "cave", hi, 5,
         "cost 536870911 distance 4294967295: [start -> end 536870911/4294967295]"},
    };
    MapFinder f = sample_finder();
    for (const Case& c : cases) {
        EXPECT_EQ(show(f.find_route(c.start_room, c.sx, c.sy, c.end_room, c.ex, c.ey)), c.expected) << c.what;
        // Requests that link points or make start and end legs leave the node count at six, so
        // nothing they add stays in the list.
        EXPECT_EQ(f.nodes().size(), 6u) << c.what;
    }
}

// Along a/p, a/q, b/r, b/s the totals wrap at 32 bits: cost 0xFFFFFFF0 + 0 + 0x20 leaves 16,
// distance 0xFFFFFFF0 + 0x30 leaves 32, yet each leg still shows its own link values and the
// zero-cost door leg a/q to b/r is dropped.
TEST(MapFinder, CostsAndDistancesWrapAndLegsAreDifferences) {
    PointTable t;
    t["a/p"] = PathNode::make(0, 0, true);
    t["a/q"] = PathNode::make(5, 0, true);
    t["b/r"] = PathNode::make(0, 0, true);
    t["b/s"] = PathNode::make(9, 0, true);
    link(t, "a/p", "a/q", {0xFFFFFFF0u, 0xFFFFFFF0u});
    link(t, "a/q", "b/r", {0, 0});
    link(t, "b/r", "b/s", {0x20, 0x30});
    PositionIndex index = index_of(t);
    MapFinder f = MapFinder::from_locations(std::move(t), std::move(index));
    EXPECT_EQ(show(f.search_known("a/p", "b/s")),
              "cost 16 distance 32: [a/p -> a/q 4294967280/4294967280] [b/r -> b/s 32/48]");
}

// One finder serves alternating requests, and the routes must not drift as its node list is
// reordered between them.
TEST(MapFinder, RepeatedRequestsGiveTheSameRoute) {
    MapFinder f = sample_finder();
    const std::string first = show(f.find_route("town", 50, 40, "shop", 10, 42));
    const std::string second_way = show(f.find_route("town", 0, 0, "shop", 10, 42));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(show(f.find_route("town", 50, 40, "shop", 10, 42)), first);
        EXPECT_EQ(show(f.find_route("town", 0, 0, "shop", 10, 42)), second_way);
    }
    // Graph nodes that a request named come back at the end of the list.
    EXPECT_EQ(node_names(f).size(), 6u);
    // shop/counter, the end of the last request, is now the last node, and the list still holds
    // six names.
    EXPECT_EQ(node_names(f).back(), "shop/counter");
}

TEST(MapFinder, SearchKnownAndResolve) {
    MapFinder f = sample_finder();
    // The same start and end give an empty route, not an error.
    EXPECT_EQ(show(f.search_known("town/gate", "town/gate")), "cost 0 distance 0:");
    EXPECT_EQ(show(f.search_known("nowhere/x", "town/gate")), "UnknownPoint");
    EXPECT_EQ(show(f.search_known("town/gate", "nowhere/x")), "UnknownPoint");
    // Unlike find_route, search_known gives no Manhattan fallback between the unlinked cave nodes.
    EXPECT_EQ(show(f.search_known("cave/mouth", "cave/pool")), "NoAvailablePath");
    // town/bench is not a node, yet as an end it is reached through its own links: cost 7 + 9 =
    // 16, distance 48 + 60 = 108.
    EXPECT_EQ(show(f.search_known("shop/counter", "town/bench")),
              "cost 16 distance 108: [shop/counter -> shop/door_town 7/48] [town/door_shop -> town/bench 9/60]");

    // resolve_node gives a plain point its room and position, and a graph node its id.
    const auto bench = f.resolve_node("town/bench");
    ASSERT_TRUE(bench.has_value());
    EXPECT_FALSE(bench->is_graph_node);
    EXPECT_EQ(bench->room, "town");
    EXPECT_EQ(bench->x, 50);
    const auto gate = f.resolve_node("town/gate");
    ASSERT_TRUE(gate.has_value());
    EXPECT_TRUE(gate->is_graph_node);
    EXPECT_EQ(f.node_name(gate->id), "town/gate");
    // Names are matched exactly, so a change of letter case makes an unknown point.
    EXPECT_EQ(f.resolve_node("town/Gate").error(), PathfindErr::UnknownPoint);
}

TEST(MapFinder, RemoveNodeDropsItAndTheEdgesToIt) {
    MapFinder f = sample_finder();
    f.remove_node("town/door_shop");
    // Six nodes less the removed one.
    EXPECT_EQ(f.nodes().size(), 5u);
    for (const RouteNode& n : f.nodes()) {
        for (const RouteEdge& e : n.edges) EXPECT_NE(f.node_name(e.target), "town/door_shop") << n.name;
    }
    // The last node took the removed one's place.
    EXPECT_EQ(node_names(f), (std::vector<std::string>{"cave/mouth", "cave/pool", "shop/counter", "shop/door_town",
                                                       "town/gate"}));
}

TEST(MapFinderDeathTest, RemovingAnAbsentNodeStops) {
    MapFinder f = sample_finder();
    // The message is matched as a regular expression, hence the escaped question mark; a point
    // that is not a node counts as absent here.
    EXPECT_DEATH(f.remove_node("town/bench"), "we couldn't find an allocatd new_node\\?");
}
