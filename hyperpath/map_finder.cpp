/*
 * Builds the cross-room route graph and answers route requests on it. `from_locations` turns the
 * flagged points into nodes whose ids stay fixed, with `slot_of_` mapping each id to its current
 * place in `nodes_`. A request (`search_known` or `find_route`) resets every node's search state,
 * moves its two end nodes to the back of the list, and links them by edges. It then runs
 * `search_ids`, lazy Dijkstra over `heap_`, and `build_route` turns the parent chain into legs.
 * Finally it removes the temporary ends and checks that the list size is back to where it started.
 */
#include "hyperpath/map_finder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace hyperpath {

// With no "/" in the name, find gives npos and substr keeps the whole name: "hall/door" gives
// "hall", "hall" gives "hall".
std::string_view point_room(std::string_view name) { return name.substr(0, name.find('/')); }

namespace {

// |a - b| taken in 64 bits, then wrapped to 32 as every distance of the finder is.
std::uint32_t abs_diff(std::int32_t a, std::int32_t b) {
    // In 32 bits, 2147483647 - (-2147483648) would overflow; in 64 bits it is 4294967295, which
    // still fits a u32.
    const std::int64_t d = std::int64_t{a} - std::int64_t{b};
    return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

std::uint32_t manhattan(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    // The sum of two u32 distances wraps modulo 2^32 when both are large.
    return abs_diff(ax, bx) + abs_diff(ay, by);
}

}  // namespace

MapFinder MapFinder::from_locations(PointTable points, PositionIndex positions) {
    MapFinder finder;
    finder.points_ = std::move(points);
    finder.positions_ = std::move(positions);
    // First pass: ids in table order, so edges can name their targets by id.
    std::map<std::string_view, std::uint32_t> ids;
    // The loop runs over the finder's own table so that `node.point` keeps pointing at an entry
    // that stays put.
    for (const auto& [name, point] : finder.points_) {
        if (!point.is_node) continue;
        const auto id = static_cast<std::uint32_t>(finder.nodes_.size());
        ids.emplace(name, id);
        RouteNode node;
        node.name = name;
        node.room = std::string(point_room(name));
        node.x = point.x;
        node.y = point.y;
        node.id = id;
        node.point = &point;
        finder.nodes_.push_back(std::move(node));
    }
    // Second pass, once every id exists. Neighbours that are not graph nodes get no edge, and a
    // link listed on one side only gives a one-way edge.
    for (RouteNode& node : finder.nodes_) {
        for (const auto& [neighbour, link] : node.point->neighbours) {
            const auto it = ids.find(neighbour);
            if (it == ids.end()) continue;
            node.edges.push_back(RouteEdge{it->second, link.cost, link.distance});
        }
    }
    // Ids below this count belong to the table's graph nodes and are never handed out again, even
    // after removal. At first each id sits in the slot of the same number.
    finder.permanent_ids_ = static_cast<std::uint32_t>(finder.nodes_.size());
    finder.slot_of_.resize(finder.nodes_.size());
    for (std::uint32_t i = 0; i < finder.nodes_.size(); ++i) finder.slot_of_[i] = i;
    return finder;
}

std::string_view MapFinder::node_name(std::uint32_t id) const {
    // Unknown ids and ids whose node is out of the list give an empty name.
    if (id >= slot_of_.size() || slot_of_[id] == kNoNode) return {};
    return nodes_[slot_of_[id]].name;
}

// Linear scan by name; the result is a slot, not an id, and it is only valid until the list is
// next reordered.
std::uint32_t MapFinder::find_slot(std::string_view name) const {
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].name == name) return i;
    }
    return kNoNode;
}

std::uint32_t MapFinder::new_temporary_id() {
    // Freed temporary ids are reused last-in first-out. A new id gets a kNoNode slot until
    // `append` places the node.
    if (!free_temporary_.empty()) {
        const std::uint32_t id = free_temporary_.back();
        free_temporary_.pop_back();
        return id;
    }
    slot_of_.push_back(kNoNode);
    return static_cast<std::uint32_t>(slot_of_.size() - 1);
}

RouteNode MapFinder::take_out(std::uint32_t slot) {
    RouteNode node = std::move(nodes_[slot]);
    // The taken node's id is cleared before the last node is moved, so that moving the last node
    // into the same slot cannot be undone by this line.
    slot_of_[node.id] = kNoNode;
    // When the slot is already the last one, nothing moves and only the pop is needed.
    if (slot + 1 != nodes_.size()) {
        nodes_[slot] = std::move(nodes_.back());
        slot_of_[nodes_[slot].id] = slot;
    }
    nodes_.pop_back();
    return node;
}

void MapFinder::append(RouteNode node) {
    // Needs `slot_of_` to already have an entry for node.id, either from construction or from
    // `new_temporary_id`.
    slot_of_[node.id] = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(std::move(node));
}

void MapFinder::remove_by_id(std::uint32_t id) {
    const std::uint32_t slot = id < slot_of_.size() ? slot_of_[id] : kNoNode;
    // A missing id stops the program rather than returning an error.
    if (slot == kNoNode) anvil::fatal("we couldn't find an allocatd new_node?");
    take_out(slot);
    // Only the first edge to `id` is erased from each node. `link_both` adds one per pair and
    // requests check `has_edge_to` before linking, so there is one to erase.
    for (RouteNode& node : nodes_) {
        const auto it = std::find_if(node.edges.begin(), node.edges.end(),
                                     [id](const RouteEdge& e) { return e.target == id; });
        if (it != node.edges.end()) node.edges.erase(it);
    }
    // Only temporary ids are recycled; a removed permanent id keeps a kNoNode slot.
    if (id >= permanent_ids_) free_temporary_.push_back(id);
}

void MapFinder::remove_node(std::string_view name) {
    const std::uint32_t slot = find_slot(name);
    if (slot == kNoNode) anvil::fatal("we couldn't find an allocatd new_node?");
    remove_by_id(nodes_[slot].id);
}

bool MapFinder::has_edge_to(const RouteNode& node, std::uint32_t id) {
    return std::any_of(node.edges.begin(), node.edges.end(), [id](const RouteEdge& e) { return e.target == id; });
}

void MapFinder::link_both(RouteNode& a, RouteNode& b, PointLink link) {
    // Both directions get the same cost and distance.
    a.edges.push_back(RouteEdge{b.id, link.cost, link.distance});
    b.edges.push_back(RouteEdge{a.id, link.cost, link.distance});
}

anvil::Result<ResolvedNode, PathfindErr> MapFinder::resolve_node(std::string_view name) const {
    const auto it = points_.find(name);
    // Names absent from the table give UnknownPoint. For points that are no graph node, `id` stays
    // kNoNode.
    if (it == points_.end()) return anvil::unexpected(PathfindErr::UnknownPoint);
    ResolvedNode out;
    out.name = it->first;
    out.room = point_room(it->first);
    out.x = it->second.x;
    out.y = it->second.y;
    if (it->second.is_node) {
        const std::uint32_t slot = find_slot(name);
        // A flagged point whose node was taken out with `remove_node` ends here.
        if (slot == kNoNode) anvil::fatal(fmt::format("graph node {:?} is missing from the node list", name));
        out.is_graph_node = true;
        out.id = nodes_[slot].id;
    }
    return out;
}

anvil::Result<Route, PathfindErr> MapFinder::search(std::string_view start, std::string_view target) {
    const std::uint32_t start_slot = find_slot(start);
    const std::uint32_t target_slot = find_slot(target);
    // Names that are not in the list give NoAvailablePath, not UnknownPoint.
    if (start_slot == kNoNode || target_slot == kNoNode) return anvil::unexpected(PathfindErr::NoAvailablePath);
    return search_ids(nodes_[start_slot].id, nodes_[target_slot].id);
}

anvil::Result<Route, PathfindErr> MapFinder::search_ids(std::uint32_t start, std::uint32_t target) {
    heap_.clear();
    // The entry's cost is not read. The start's own state must already hold cost 0 and no parent,
    // which `RouteSearchState::start()` gives.
    heap_.push(OpenRoute{start, 0, 0});
    OpenRoute entry;
    while (heap_.pop(entry)) {
        RouteNode& node = node_by_id(entry.id);
        // Stale heap entries for a node that was already settled are skipped here.
        if (node.state.visited) continue;
        node.state.visited = true;
        const std::uint32_t c = node.state.best_cost;
        const std::uint32_t d = node.state.best_distance;
        // The target is taken when it is popped, not when it is first relaxed, so its cost is
        // final.
        if (entry.id == target) return build_route(start, target);
        for (const RouteEdge& edge : node.edges) {
            RouteNode& next = node_by_id(edge.target);
            // These sums wrap past 2^32, which can relax a settled node again and bend the parent
            // chain into a loop.
            const std::uint32_t cost = edge.cost + c;
            const std::uint32_t distance = edge.distance + d;
            // Strict less-than keeps the first parent found among routes of equal cost.
            if (cost < next.state.best_cost) {
                next.state.parent = node.id;
                next.state.best_cost = cost;
                next.state.best_distance = distance;
                heap_.push(OpenRoute{next.id, cost, distance});
            }
        }
    }
    return anvil::unexpected(PathfindErr::NoAvailablePath);
}

anvil::Result<Route, PathfindErr> MapFinder::build_route(std::uint32_t start, std::uint32_t target) {
    RouteNode& goal = node_by_id(target);
    Route route;
    route.total_cost = goal.state.best_cost;
    route.total_distance = goal.state.best_distance;
    // Parents form a tree while no cost wraps past 2^32; the walk is bounded so that sums which do
    // wrap cannot make it loop.
    walk_.clear();
    // The start's parent is kNoNode, which ends the walk; more steps than there are nodes means
    // the chain loops.
    for (std::uint32_t id = target; id != kNoNode; id = node_by_id(id).state.parent) {
        if (walk_.size() > nodes_.size()) return anvil::unexpected(PathfindErr::NoAvailablePath);
        walk_.push_back(id);
    }
    // A chain that ends anywhere but the start does not lead back to it.
    if (walk_.back() != start) return anvil::unexpected(PathfindErr::NoAvailablePath);
    // Legs carry running totals from the start, then become per-leg values.
    route.legs.reserve(walk_.size() - 1);
    // Walks from the node after the start up to the target, leaving out the start itself (the last
    // entry of `walk_`).
    for (std::size_t i = walk_.size() - 1; i-- > 0;) {
        const RouteNode& node = node_by_id(walk_[i]);
        route.legs.push_back(RouteLeg{{}, node.name, node.state.best_cost, node.state.best_distance});
    }
    // Only nodes on the walk are reset; the callers reset the rest before their next search.
    for (const std::uint32_t id : walk_) node_by_id(id).state = RouteSearchState::fresh();
    // Running totals become per-leg values back to front. For example, totals 3 then 5 become legs
    // of 3 and 2, each leg starting where the one before ended.
    for (std::size_t i = route.legs.size(); i-- > 1;) {
        route.legs[i].cost -= route.legs[i - 1].cost;
        route.legs[i].distance -= route.legs[i - 1].distance;
        route.legs[i].from = route.legs[i - 1].to;
    }
    if (!route.legs.empty()) route.legs.front().from = node_by_id(start).name;
    // Door crossings join two graph nodes of different rooms at no cost: not a leg to walk.
    const auto is_graph_point = [this](const std::string& name) {
        const auto it = points_.find(name);
        return it != points_.end() && it->second.is_node;
    };
    // The totals were read from the goal's state, so they still count any erased leg.
    std::erase_if(route.legs, [&](const RouteLeg& leg) {
        return is_graph_point(leg.from) && is_graph_point(leg.to) && point_room(leg.from) != point_room(leg.to);
    });
    return route;
}

anvil::Result<Route, PathfindErr> MapFinder::search_known(std::string_view start, std::string_view end) {
    // Equal names give an empty route before they are even looked up, unknown ones included.
    if (start == end) return Route{};
    const ResolvedNode a = ANVIL_TRY(resolve_node(start));
    const ResolvedNode b = ANVIL_TRY(resolve_node(end));
    const std::size_t count = nodes_.size();

    const auto take = [this](const ResolvedNode& r) {
        // A graph node leaves the list so it can be linked and put back at the end with the same
        // id. Edges to it from other nodes stay in place meanwhile, so `has_edge_to` sees them.
        if (r.is_graph_node) return take_out(slot_of_[r.id]);
        RouteNode node;
        node.name = r.name;
        node.room = r.room;
        node.x = r.x;
        node.y = r.y;
        node.id = new_temporary_id();
        // `resolve_node` already found this name, so the lookup succeeds.
        node.point = &points_.find(r.name)->second;
        return node;
    };
    RouteNode na = take(a);
    RouteNode nb = take(b);
    na.state = RouteSearchState::start();
    nb.state = RouteSearchState::fresh();

    // Only when the rooms differ do other nodes link to the ends, each through its own neighbour
    // listing of the end's name.
    const bool rooms_differ = na.room != nb.room;
    for (RouteNode& p : nodes_) {
        p.state = RouteSearchState::fresh();
        if (!rooms_differ) continue;
        for (RouteNode* end_node : {&na, &nb}) {
            if (has_edge_to(p, end_node->id)) continue;
            const auto it = p.point->neighbours.find(end_node->name);
            if (it != p.point->neighbours.end()) link_both(p, *end_node, it->second);
        }
    }
    // The direct link is only looked up in a's listing of b; two graph nodes need none, as their
    // own edges already join them.
    if (!a.is_graph_node || !b.is_graph_node) {
        const auto it = na.point->neighbours.find(nb.name);
        if (it != na.point->neighbours.end()) link_both(na, nb, it->second);
    }
    const std::uint32_t a_id = na.id;
    const std::uint32_t b_id = nb.id;
    append(std::move(na));
    append(std::move(nb));
    auto result = search_ids(a_id, b_id);
    // Temporaries are removed in reverse order of appending, while graph nodes stay appended at
    // the back. The list order changes, but ids do not.
    if (!b.is_graph_node) remove_by_id(b_id);
    if (!a.is_graph_node) remove_by_id(a_id);
    if (nodes_.size() != count) anvil::fatal("we somehow popped more nodes than expected?");
    return result;
}

anvil::Result<Route, PathfindErr> MapFinder::find_route(std::string_view start_room, std::int32_t start_x,
                                                        std::int32_t start_y, std::string_view end_room,
                                                        std::int32_t end_x, std::int32_t end_y) {
    // Same room and same pixel give an empty route without a search.
    if (start_room == end_room && start_x == end_x && start_y == end_y) return Route{};

    const auto lookup = [this](std::string_view room, std::int32_t x, std::int32_t y) -> const std::string* {
        const auto r = positions_.find(room);
        if (r == positions_.end()) return nullptr;
        const auto p = r->second.find(PixelKey{x, y});
        return p == r->second.end() ? nullptr : &p->second;
    };
    const std::string* known_start = lookup(start_room, start_x, start_y);
    const std::string* known_end = lookup(end_room, end_x, end_y);
    if (known_start && known_end) {
        auto known = search_known(*known_start, *known_end);
        // A failed search by name is dropped and the request falls through to linking by position.
        if (known) return known;
    }

    const auto make = [this](std::string_view name, std::string_view room, std::int32_t x, std::int32_t y) {
        RouteNode node;
        node.name = name;
        node.room = room;
        node.x = x;
        node.y = y;
        node.id = new_temporary_id();
        return node;
    };
    RouteNode start = make("start", start_room, start_x, start_y);
    RouteNode end = make("end", end_room, end_x, end_y);
    start.state = RouteSearchState::start();
    end.state = RouteSearchState::fresh();
    const std::size_t count = nodes_.size();

    const bool rooms_differ = start_room != end_room;
    for (RouteNode& p : nodes_) {
        p.state = RouteSearchState::fresh();
        if (!rooms_differ) continue;
        for (RouteNode* end_node : {&start, &end}) {
            if (has_edge_to(p, end_node->id) || p.room != end_node->room) continue;
            const std::uint32_t m = manhattan(end_node->x, end_node->y, p.x, p.y);
            // For example, a Manhattan distance of 100 gives cost 100 >> 3 = 12 and distance 100.
            link_both(p, *end_node, PointLink{m >> 3, m});
        }
    }
    if (!rooms_differ) {
        // In one room the ends join only each other, so the search can only return that single
        // leg.
        const std::uint32_t m = manhattan(end_x, end_y, start_x, start_y);
        link_both(start, end, PointLink{m >> 3, m});
    }
    const std::uint32_t start_id = start.id;
    const std::uint32_t end_id = end.id;
    append(std::move(start));
    append(std::move(end));
    auto result = search_ids(start_id, end_id);
    remove_by_id(end_id);
    remove_by_id(start_id);
    if (nodes_.size() != count) anvil::fatal("we somehow popped more nodes than expected?");
    return result;
}

}  // namespace hyperpath
