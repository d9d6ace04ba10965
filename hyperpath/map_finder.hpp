#pragma once
// The route finder across rooms: a graph of named points ("room/point", lower case) with costed
// links, searched with Dijkstra on cost. Points that are not graph nodes (and positions that are no
// point at all) are linked into the graph only for the request that names them.
//
// Every table is ordered by name, so node order, edge order and the choice among routes of equal
// cost are the same on every run.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "hyperpath/min_heap.hpp"
#include "hyperpath/pathfind_err.hpp"

namespace hyperpath {

struct PointLink {
    std::uint32_t cost = 0;      // abstract cost units
    std::uint32_t distance = 0;  // pixels
    friend bool operator==(PointLink, PointLink) = default;
};

// One entry of the point table.
struct PathNode {
    std::map<std::string, PointLink, std::less<>> neighbours;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool is_node = false;  // a permanent graph node, or a point linked only on demand

    static PathNode make(std::int32_t x, std::int32_t y, bool is_node) { return PathNode{{}, x, y, is_node}; }
};

using PointTable = std::map<std::string, PathNode, std::less<>>;
using PixelKey = std::pair<std::int32_t, std::int32_t>;
// room name -> (x, y) -> point name
using PositionIndex = std::map<std::string, std::map<PixelKey, std::string>, std::less<>>;

// The room of a point name: its text before the first "/" (the whole name when it has none).
std::string_view point_room(std::string_view name);

inline constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

struct RouteEdge {
    std::uint32_t target = kNoNode;  // id of the target node
    std::uint32_t cost = 0;
    std::uint32_t distance = 0;
};

struct RouteSearchState {
    std::uint32_t parent = kNoNode;  // id of the node this one was reached from
    std::uint32_t best_cost = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t best_distance = std::numeric_limits<std::uint32_t>::max();
    bool visited = false;

    static RouteSearchState fresh() { return RouteSearchState{}; }
    static RouteSearchState start() { return RouteSearchState{kNoNode, 0, 0, false}; }
};

// One node of the graph. Nodes are named by the list, but addressed by `id`, which stays the same
// while the list is reordered by requests.
struct RouteNode {
    std::vector<RouteEdge> edges;
    std::string name;
    std::string room;
    RouteSearchState state;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t id = kNoNode;
    const PathNode* point = nullptr;  // its point-table entry; none for "start" and "end"
};

struct RouteLeg {
    std::string from;
    std::string to;
    std::uint32_t cost = 0;
    std::uint32_t distance = 0;
};

struct Route {
    std::vector<RouteLeg> legs;
    std::uint32_t total_distance = 0;
    std::uint32_t total_cost = 0;
};

// What a point name stands for in the finder.
struct ResolvedNode {
    bool is_graph_node = false;
    std::uint32_t id = kNoNode;  // the graph node's id
    std::string_view name;       // the point's name, room and position (points that are no node)
    std::string_view room;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class MapFinder {
public:
    MapFinder() = default;
    // Nodes point into the point table, which a move keeps in place and a copy would not.
    MapFinder(MapFinder&&) = default;
    MapFinder& operator=(MapFinder&&) = default;
    MapFinder(const MapFinder&) = delete;
    MapFinder& operator=(const MapFinder&) = delete;

    // Every point whose is_node flag is set becomes a graph node, in table order, with one edge per
    // neighbour that is itself a graph node, in neighbour order.
    static MapFinder from_locations(PointTable points, PositionIndex positions);

    // The route between two positions. Known points are searched by name; otherwise (or when that
    // search fails) the positions are linked by Manhattan distance to every node of their room, or
    // to each other when both lie in one room.
    anvil::Result<Route, PathfindErr> find_route(std::string_view start_room, std::int32_t start_x,
                                                 std::int32_t start_y, std::string_view end_room,
                                                 std::int32_t end_x, std::int32_t end_y);

    // The route between two points of the table, by name.
    anvil::Result<Route, PathfindErr> search_known(std::string_view start, std::string_view end);

    // Dijkstra from one node of the list to another, both named; expects every node's search state
    // fresh except the start's.
    anvil::Result<Route, PathfindErr> search(std::string_view start, std::string_view target);

    anvil::Result<ResolvedNode, PathfindErr> resolve_node(std::string_view name) const;

    // Takes the named node out of the list (the last node moves into its place) and removes the
    // first edge to it from every other node.
    void remove_node(std::string_view name);

    const std::vector<RouteNode>& nodes() const { return nodes_; }
    const PointTable& points() const { return points_; }
    const PositionIndex& positions() const { return positions_; }
    // Name of a node by id, for reading edges.
    std::string_view node_name(std::uint32_t id) const;

private:
    struct OpenRoute {
        std::uint32_t id;
        std::uint32_t cost;
        std::uint32_t distance;
    };

    RouteNode& node_by_id(std::uint32_t id) { return nodes_[slot_of_[id]]; }
    std::uint32_t find_slot(std::string_view name) const;
    std::uint32_t new_temporary_id();
    // Takes the node in `slot` out of the list; the last node moves into its place.
    RouteNode take_out(std::uint32_t slot);
    void append(RouteNode node);
    void remove_by_id(std::uint32_t id);
    void link_both(RouteNode& a, RouteNode& b, PointLink link);
    static bool has_edge_to(const RouteNode& node, std::uint32_t id);
    anvil::Result<Route, PathfindErr> search_ids(std::uint32_t start, std::uint32_t target);
    anvil::Result<Route, PathfindErr> build_route(std::uint32_t start, std::uint32_t target);

    std::vector<RouteNode> nodes_;
    PointTable points_;
    PositionIndex positions_;
    std::vector<std::uint32_t> slot_of_;         // id -> position in nodes_, kNoNode when out
    std::vector<std::uint32_t> free_temporary_;  // ids of removed temporary nodes
    std::uint32_t permanent_ids_ = 0;            // ids below this are the graph's own nodes
    MinHeap<OpenRoute, &OpenRoute::cost> heap_;  // scratch of `search`
    std::vector<std::uint32_t> walk_;            // scratch of `build_route`
};

}  // namespace hyperpath
