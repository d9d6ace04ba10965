/*
 * Builds the route graph of named points across rooms from location, door and schedule inputs,
 * pricing walks inside a room with grid searches. Builder runs its steps in a fixed order: it
 * assigns rooms to locations, collects door ends per location, makes a path grid for each located
 * room, turns doors into zero-cost links, then reprices links from schedule moves within a room
 * and adds route points for moves across locations. Finally it walks each route point to its
 * location's door points. Any failure stops the build with a RouteGraphError saying where it
 * happened.
 */
#include "hyperpath/route_graph_build.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "hyperpath/grid_search.hpp"

namespace hyperpath {

namespace {

// Lower-cased full names of route points that get no walks to their door points.
constexpr std::array<std::string_view, 3> kWalklessExits = {"town/exit to farm", "eastern_road/exit to quenmar",
                                                           "eastern_road/exit to brevant"};
// Lower-cased door points that are never walked to.
constexpr std::array<std::string_view, 3> kExitTargets = {"exit to farm", "exit to quenmar", "exit to brevant"};
// Compared against the location name exactly, not against the room's asset name.
constexpr std::array<std::string_view, 3> kRoomsWithoutGrid = {"farm", "player_home", "dungeon"};

constexpr float kSurroundCost = 10.0f;
// Added to the grid cost of every walk link but not to schedule-priced links: a walk of cost 12
// becomes a link of cost 16.
constexpr std::uint32_t kWalkSurcharge = 4;

// Lower-cases ASCII letters only; every other byte, including the bytes of multibyte characters,
// is kept.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string join_point(std::string_view location, std::string_view point) {
    std::string out;
    out.reserve(location.size() + 1 + point.size());
    out.append(location).push_back('/');
    out.append(point);
    return out;
}

// Cost multiplier of a pathfinding tile; every value above 3 costs 10.
float pathfinding_multiplier(std::uint16_t tile) {
    switch (tile) {
        case 0: return 5.0f;
        case 1: return 1.0f;
        case 2: return 3.0f;
        case 3: return 5.0f;
        default: return 10.0f;
    }
}

anvil::Unexpected<RouteGraphError> fail(std::string message, std::string where) {
    return anvil::unexpected(RouteGraphError{std::move(message), std::move(where)});
}

struct LocationPoints {
    std::vector<std::string> door_points;   // lower case
    std::vector<std::string> route_points;  // door points, then schedule points as written
    // Index into the inputs' rooms, recorded when the location first appears at a door end.
    std::size_t room = 0;
};

class Builder {
public:
    Builder(const RouteGraphInputs& inputs, OpenList& open) : in_(inputs), open_(open) {}

    anvil::Result<MapFinder, RouteGraphError> run() {
        // split_point resolves locations through the room table, so the table must be filled
        // before any door or schedule is read. Grids must exist before schedules and walks are
        // priced, and schedules must add their route points before link_walks reads them.
        ANVIL_TRY(map_rooms_to_locations());
        ANVIL_TRY(collect_door_points());
        grids_ = ANVIL_TRY(build_room_path_grids(in_.rooms, location_of_room_));
        ANVIL_TRY(link_doors());
        ANVIL_TRY(follow_schedules());
        ANVIL_TRY(link_walks());
        PositionIndex positions;
        // Indexes each node name by room and pixel; a later name at the same pixel of the same
        // room replaces an earlier one.
        for (const auto& [name, node] : points_) {
            // Every name the build makes holds a "/".
            positions[std::string(point_room(name))][PixelKey{node.x, node.y}] = name;
        }
        return MapFinder::from_locations(std::move(points_), std::move(positions));
    }

private:
    anvil::Result<void, RouteGraphError> map_rooms_to_locations() {
        for (const auto& [location, room_name] : in_.locations) {
            // The location named default is never given a room.
            if (location == "default") continue;
            // Without an explicit room name the room is rm_ followed by the location, so the
            // location town looks for rm_town.
            const std::string name = room_name ? *room_name : "rm_" + location;
            const auto room = std::find_if(in_.rooms.begin(), in_.rooms.end(),
                                           [&](const RouteRoom& r) { return r.asset_name == name; });
            if (room == in_.rooms.end()) {
                return fail(fmt::format("no room named {:?} for location {:?}", name, location),
                            "\"locations\"");
            }
            // Of two locations naming one room, the first in name order keeps it.
            location_of_room_.emplace(static_cast<std::size_t>(room - in_.rooms.begin()), location);
        }
        return {};
    }

    // The room of a location, found by scanning the location table.
    std::optional<std::size_t> room_of(std::string_view location) const {
        // The lookup is linear in the number of located rooms and compares the location exactly,
        // with no lower-casing.
        for (const auto& [room, name] : location_of_room_) {
            if (name == location) return room;
        }
        return std::nullopt;
    }

    struct SplitPoint {
        std::string_view location;
        std::string_view point;
        std::size_t room;
    };

    anvil::Result<SplitPoint, RouteGraphError> split_point(std::string_view name, const std::string& where) const {
        // Splits at the first slash, so the point part may itself hold slashes. The location part
        // keeps its case and must match a located room exactly.
        const std::size_t slash = name.find('/');
        if (slash == std::string_view::npos) {
            return fail(fmt::format("point name {:?} has no \"/\" between location and point", name), where);
        }
        const std::string_view location = name.substr(0, slash);
        const auto room = room_of(location);
        if (!room) return fail(fmt::format("no room for location {}", location), where);
        return SplitPoint{location, name.substr(slash + 1), *room};
    }

    anvil::Result<PixelKey, RouteGraphError> trellis_point(std::size_t room, std::string_view point,
                                                           const std::string& where) const {
        const RouteRoom& r = in_.rooms[room];
        // The point is looked up exactly as given; this code does no case folding.
        const auto it = r.trellis_points.find(point);
        if (it == r.trellis_points.end()) {
            return fail(fmt::format("room {:?} has no trellis point {:?}", r.asset_name, point), where);
        }
        return it->second;
    }

    static std::string door_where(std::string_view a, std::string_view b) {
        return fmt::format("door {:?} -> {:?} in \"doors\"", a, b);
    }

    anvil::Result<void, RouteGraphError> collect_door_points() {
        // Each door adds both of its ends to their locations' lists, so a point used by two doors
        // appears twice. A location's room is recorded the first time the location appears.
        for (const auto& [a, b] : in_.doors) {
            const std::string where = door_where(a, b);
            for (const std::string* end : {&a, &b}) {
                const SplitPoint p = ANVIL_TRY(split_point(*end, where));
                auto [it, inserted] = points_of_.try_emplace(std::string(p.location));
                if (inserted) it->second.room = p.room;
                std::string lower = ascii_lower(p.point);
                it->second.door_points.push_back(lower);
                it->second.route_points.push_back(std::move(lower));
            }
        }
        return {};
    }

    // A door end becomes a graph node linked to its neighbour at no cost.
    anvil::Result<void, RouteGraphError> add_point_node(std::string_view name, std::string neighbour,
                                                        const std::string& where) {
        const SplitPoint p = ANVIL_TRY(split_point(name, where));
        const PixelKey pos = ANVIL_TRY(trellis_point(p.room, p.point, where));
        // An existing node keeps its position and door flag; only the link to the neighbour is set
        // to PointLink{0, 0}, replacing any earlier link.
        const auto [it, inserted] = points_.try_emplace(ascii_lower(name), PathNode::make(pos.first, pos.second, true));
        it->second.neighbours.insert_or_assign(std::move(neighbour), PointLink{0, 0});
        return {};
    }

    anvil::Result<void, RouteGraphError> link_doors() {
        for (const auto& [a, b] : in_.doors) {
            const std::string where = door_where(a, b);
            // Both directions are added, so each door end becomes a node linked to the other end
            // under its lower-cased name.
            ANVIL_TRY(add_point_node(a, ascii_lower(b), where));
            ANVIL_TRY(add_point_node(b, ascii_lower(a), where));
        }
        return {};
    }

    anvil::Result<void, RouteGraphError> follow_schedules() {
        for (const ScheduleMoves& schedule : in_.schedules) {
            // Each pair of consecutive destinations forms one move, so a schedule with fewer than
            // two destinations adds nothing.
            for (std::size_t i = 0; i + 1 < schedule.destinations.size(); ++i) {
                const SchedulePoint& a = schedule.destinations[i];
                const SchedulePoint& b = schedule.destinations[i + 1];
                const std::string where = fmt::format("move from {:?} to {:?} of {}", join_point(a.location, a.point),
                                                      join_point(b.location, b.point), schedule.label);
                const auto room = room_of(a.location);
                if (!room) return fail(fmt::format("no room for location {}", a.location), where);
                // A move between locations is not priced here. Both ends become route points of
                // their locations, to be walked to the doors by link_walks, and each location must
                // already have a door.
                if (a.location != b.location) {
                    if (!room_of(b.location)) return fail(fmt::format("no room for location {}", b.location), where);
                    for (const SchedulePoint* p : {&a, &b}) {
                        const auto it = points_of_.find(p->location);
                        if (it == points_of_.end()) {
                            return fail(fmt::format("location {:?} has no door", p->location), where);
                        }
                        it->second.route_points.push_back(p->point);
                    }
                    continue;
                }
                const PixelKey pa = ANVIL_TRY(trellis_point(*room, a.point, where));
                // The start node is created even when the move reprices nothing, with the door
                // flag false.
                const auto [node, inserted] =
                    points_.try_emplace(ascii_lower(join_point(a.location, a.point)), PathNode::make(pa.first, pa.second, false));
                const auto link = node->second.neighbours.find(ascii_lower(join_point(b.location, b.point)));
                // Only an existing link to the move's end is repriced; a move never creates a
                // link.
                if (link == node->second.neighbours.end()) continue;
                const PixelKey pb = ANVIL_TRY(trellis_point(*room, b.point, where));
                const auto grid = grids_.find(a.location);
                // A location in kRoomsWithoutGrid has no grid, so a repriced move inside it stops
                // the build.
                if (grid == grids_.end()) return fail("failed to find locals", where);
                const GridPathCost walk = price(grid->second, pa, pb);
                // An unreachable end leaves the link's earlier cost in place, and no walk
                // surcharge is added here.
                if (walk.found) link->second = PointLink{walk.cost, walk.length};
            }
        }
        return {};
    }

    // Every search shares the one open list, so prices are computed one at a time and the list's
    // capacity is reused.
    GridPathCost price(PathGrid& grid, PixelKey from, PixelKey to) {
        // Positions left of or above the room wrap far outside the grid and find no path.
        return grid_path_cost(grid, open_, static_cast<std::uint32_t>(from.first), static_cast<std::uint32_t>(from.second),
                              static_cast<std::uint32_t>(to.first), static_cast<std::uint32_t>(to.second));
    }

    // Walks from every route point of a location to the location's door points, priced on its grid.
    anvil::Result<void, RouteGraphError> link_walks() {
        // Locations are visited in name order. Within a location, door points come first and
        // schedule points after them.
        for (const auto& [location, lp] : points_of_) {
            for (const std::string& p : lp.route_points) {
                const std::string source = ascii_lower(join_point(location, p));
                // The trellis point is required even for a walkless exit, so a missing one fails
                // the build before the skip.
                const PixelKey from = ANVIL_TRY(trellis_point(lp.room, p, fmt::format("route point {:?}", source)));
                if (is_walkless_exit(source)) continue;
                for (const std::string& q : lp.door_points) {
                    // The source node is created only once a door point is considered; every
                    // location here has at least one, because it entered points_of_ through a
                    // door.
                    points_.try_emplace(source, PathNode::make(from.first, from.second, false));
                    if (is_exit_target(q)) continue;
                    const std::string target = ascii_lower(join_point(location, q));
                    // A point never walks to itself, and an existing link, whether a door link or
                    // an earlier walk, is kept without repricing.
                    if (target == source || points_.at(source).neighbours.contains(target)) continue;
                    const std::string where = fmt::format("walk from {:?} to {:?} in room {:?}", source, target,
                                                          in_.rooms[lp.room].asset_name);
                    const PixelKey to = ANVIL_TRY(trellis_point(lp.room, q, where));
                    const auto grid = grids_.find(location);
                    if (grid == grids_.end()) return fail("failed to find locals", where);
                    const GridPathCost walk = price(grid->second, from, to);
                    // Unlike a schedule move, an unreachable door point fails the whole build.
                    if (!walk.found) return fail("failed to make local path", where);
                    const PointLink link{walk.cost + kWalkSurcharge, walk.length};
                    // The forward link replaces any earlier one. The reverse link is added only
                    // when the target has none, so an existing reverse link survives.
                    points_.at(source).neighbours.insert_or_assign(target, link);
                    // A target not yet in the graph becomes a door node at the door point's
                    // position.
                    const auto [t, inserted] = points_.try_emplace(target, PathNode::make(to.first, to.second, true));
                    t->second.neighbours.try_emplace(source, link);
                }
            }
        }
        return {};
    }

    const RouteGraphInputs& in_;
    OpenList& open_;
    std::map<std::size_t, std::string> location_of_room_;
    std::map<std::string, LocationPoints, std::less<>> points_of_;
    std::map<std::string, PathGrid, std::less<>> grids_;
    PointTable points_;
};

}  // namespace

// Expects an already lower-cased full name; the match is exact.
bool is_walkless_exit(std::string_view lower_name) {
    return std::find(kWalklessExits.begin(), kWalklessExits.end(), lower_name) != kWalklessExits.end();
}

// Compares a lower-cased point name exactly, without its location.
bool is_exit_target(std::string_view lower_point) {
    return std::find(kExitTargets.begin(), kExitTargets.end(), lower_point) != kExitTargets.end();
}

anvil::Result<PathGrid, GridTooLarge> room_path_grid(const RouteRoom& room) {
    // Cells are 8 pixels square and partial cells are dropped: a room 100 pixels wide gives 12
    // columns.
    PathGrid grid = ANVIL_TRY(PathGrid::create(room.pixel_width >> 3, room.pixel_height >> 3));
    if (room.collision_tiles) {
        // Tiles fill cells in row-major order. Extra tiles are ignored, and missing ones leave
        // their cells unblocked.
        const std::size_t n = std::min<std::size_t>(room.collision_tiles->size(), grid.cell_count());
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t tile = (*room.collision_tiles)[i];
            // Tiles 0, 1 and 0xFFFF leave the cell open; every other value blocks it.
            grid.cell(static_cast<std::uint32_t>(i)).blocked = tile >= 2 && tile <= 0xFFFE;
        }
    }
    if (room.pathfinding_tiles) {
        const std::size_t n = std::min<std::size_t>(room.pathfinding_tiles->size(), grid.cell_count());
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t tile = (*room.pathfinding_tiles)[i];
            PathCell& cell = grid.cell(static_cast<std::uint32_t>(i));
            // Applied after the collision layer so that tile 5 can reopen a cell that layer
            // blocked.
            cell.cost = pathfinding_multiplier(tile);
            if (tile == 5) cell.blocked = false;
        }
    }
    // Runs last, so around each blocked cell the cost 10 overrides the pathfinding layer: a
    // blocked cell at (4, 4) gives cost 10 to cells 3 to 5 on both axes.
    grid_surround_blocked(grid, kSurroundCost);
    return grid;
}

anvil::Result<std::map<std::string, PathGrid, std::less<>>, RouteGraphError> build_room_path_grids(
    const std::vector<RouteRoom>& rooms, const std::map<std::size_t, std::string>& location_of_room) {
    std::map<std::string, PathGrid, std::less<>> grids;
    for (const auto& [room, location] : location_of_room) {
        // These locations get no grid, so any walk priced in them fails later in the build.
        if (std::find(kRoomsWithoutGrid.begin(), kRoomsWithoutGrid.end(), location) != kRoomsWithoutGrid.end()) continue;
        auto grid = room_path_grid(rooms[room]);
        if (!grid) {
            // The grid's size error becomes a RouteGraphError located at the room and its
            // location.
            return fail(grid.error().message(),
                        fmt::format("room {:?} of location {:?}", rooms[room].asset_name, location));
        }
        grids.insert_or_assign(location, std::move(grid).value());
    }
    return grids;
}

anvil::Result<MapFinder, RouteGraphError> build_route_graph(const RouteGraphInputs& inputs, OpenList& open) {
    // The Builder lives only for this call and borrows the caller's open list for every walk it
    // prices.
    return Builder(inputs, open).run();
}

}  // namespace hyperpath
