/*
 * Gives scripts access to the World's local grid and its route finder across rooms. Each builtin
 * borrows the World from the context for one call, mutably when it changes the grid or the finder,
 * and calls into the hyperpath library. It then turns the results into script values and the
 * failures into script errors. A map route becomes a JSON-shaped value built by
 * route_legs_to_results, which resolves each leg's endpoint names through leg_end, either to the
 * request's own positions or to the finder's point table. A local path becomes a flat array of
 * floats.
 */
#include "velmora/runner/api/hyperpath.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/string.hpp"
#include "hyperpath/grid_search.hpp"
#include "hyperpath/map_finder.hpp"
#include "hyperpath/path_grid.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::hyperpath {

namespace {

using anvil::stdlib::JsonMember;
using anvil::stdlib::JsonValue;
using ::hyperpath::PathfindErr;

// Wraps the library's failure code in the script error type, so builtins can return it through
// Result and scripts see its text.
PathfindError pathfind_error(PathfindErr err) { return PathfindError{err}; }

// Replaces the local grid by width × height cells in their initial state; a grid over the cell
// limit is refused with its size and the old grid stays.
Result<void, MessageError> hyperpath_init_local_pathfinding(vm::Context& cx, Xy<uint32_t> size) {
    // A mutable borrow is needed because init replaces the grid. The grid's own error text reaches
    // the script as a MessageError.
    auto world = borrow_mut<world::World>(cx);
    auto grown = world->stores->local_grid.init(size.x, size.y);
    if (!grown) return unexpected(MessageError{grown.error().message()});
    return {};
}

// set_blocked reports a position outside the grid by returning false. The setters turn that into
// OutsideGrid, while the readers below report the same case as PathfindErr::OutOfBounds.
Result<void, OutsideGrid> hyperpath_set_local_position_is_taken(vm::Context& cx, Xy<uint32_t> at, bool taken) {
    auto world = borrow_mut<world::World>(cx);
    if (!world->stores->local_grid.set_blocked(at.x, at.y, taken)) return unexpected(OutsideGrid{});
    return {};
}

// A read needs only a shared borrow. A position outside the grid gives no value and fails with
// OutOfBounds.
Result<bool, PathfindError> hyperpath_local_position_is_taken(vm::Context& cx, Xy<uint32_t> at) {
    auto world = borrow<world::World>(cx);
    const std::optional<bool> blocked = world->stores->local_grid.blocked(at.x, at.y);
    if (!blocked) return unexpected(pathfind_error(PathfindErr::OutOfBounds));
    return *blocked;
}

// Same pattern as the blocked setter: a false result from set_cost becomes OutsideGrid.
Result<void, OutsideGrid> hyperpath_set_local_position_cost(vm::Context& cx, Xy<uint32_t> at, float cost) {
    auto world = borrow_mut<world::World>(cx);
    if (!world->stores->local_grid.set_cost(at.x, at.y, cost)) return unexpected(OutsideGrid{});
    return {};
}

// The multiplier truncated toward zero (saturating; NaN reads as 0).
Result<int64_t, PathfindError> hyperpath_local_position_cost(vm::Context& cx, Xy<uint32_t> at) {
    // Example: a stored cost of 2.9 reads as 2, and -0.5 reads as 0.
    auto world = borrow<world::World>(cx);
    const std::optional<float> cost = world->stores->local_grid.cost(at.x, at.y);
    if (!cost) return unexpected(pathfind_error(PathfindErr::OutOfBounds));
    return anvil::util::saturating_cast<int64_t>(double(*cost));
}

// Hands the whole grid to the library, which decides which cells count as surrounding and how the
// cost is applied. This builtin has no failure case.
void hyperpath_surround_taken_tiles_with_bad_tiles(vm::Context& cx, float cost) {
    auto world = borrow_mut<world::World>(cx);
    ::hyperpath::grid_surround_blocked(world->stores->local_grid.grid, cost);
}

// The endpoints of one leg as the script sees them: "start" and "end" are the positions the script
// gave, any other name a point of the finder's table.
struct LegEnd {
    // Views, not owned strings. They are only used while route_legs_to_results builds its result,
    // and location is copied into a JSON string there.
    std::string_view location;
    int32_t x = 0;
    int32_t y = 0;
};

// Carries the script's arguments so that leg_end can answer the names "start" and "end" with the
// positions the script passed. The room views point into the script's strings for the length of
// the call.
struct RouteRequest {
    std::string_view start_room;
    Xy<int32_t> start;
    std::string_view end_room;
    Xy<int32_t> end;
};

// Names match exactly, and "start" and "end" are checked before the table, so a table point with
// either name is never reached. Any other name missing from the table fails with UnknownPoint, and
// that fails the whole result.
Result<LegEnd, PathfindError> leg_end(const ::hyperpath::MapFinder& finder, const RouteRequest& request,
                                      std::string_view name) {
    if (name == "start") return LegEnd{request.start_room, request.start.x, request.start.y};
    if (name == "end") return LegEnd{request.end_room, request.end.x, request.end.y};
    const auto point = finder.points().find(name);
    if (point == finder.points().end()) return unexpected(pathfind_error(PathfindErr::UnknownPoint));
    return LegEnd{::hyperpath::point_room(name), point->second.x, point->second.y};
}

// An endpoint as a two-element JSON array of integers, [x, y].
JsonValue position_json(const LegEnd& end) {
    return JsonValue::array({JsonValue::integer(end.x), JsonValue::integer(end.y)});
}

// {distance, paths: [{location, start: [x, y], destination: [x, y], distance}, ...]}.
Result<JsonValue, PathfindError> route_legs_to_results(const ::hyperpath::MapFinder& finder,
                                                       const RouteRequest& request,
                                                       const ::hyperpath::Route& route) {
    // One object per leg, in the route's order. Its location is the room of the leg's from end.
    JsonValue::Array legs;
    // Example: legs start→p and p→end give two objects. The first has the start room as its
    // location and p's table position as its destination.
    legs.reserve(route.legs.size());
    for (const ::hyperpath::RouteLeg& leg : route.legs) {
        auto from = leg_end(finder, request, leg.from);
        if (!from) return unexpected(from.error());
        auto to = leg_end(finder, request, leg.to);
        if (!to) return unexpected(to.error());
        JsonValue::Object members;
        members.reserve(4);
        members.emplace_back("location", JsonValue::string(std::string(from->location)));
        members.emplace_back("start", position_json(*from));
        members.emplace_back("destination", position_json(*to));
        members.emplace_back("distance", JsonValue::unsigned_integer(leg.distance));
        legs.push_back(JsonValue::object(std::move(members)));
    }
    // The top-level distance is the route's own total, not a sum made here from the legs.
    JsonValue::Object result;
    result.emplace_back("distance", JsonValue::unsigned_integer(route.total_distance));
    result.emplace_back("paths", JsonValue::array(std::move(legs)));
    return JsonValue::object(std::move(result));
}

// The route between two positions of the game's rooms; a failed search fails the builtin.
Result<vm::Value, PathfindError> hyperpath_calculate_map_path(vm::Context& cx, vm::String* start_room,
                                                               vm::String* end_room, Xy<int32_t> start,
                                                               Xy<int32_t> end) {
    // Mutable because the finder may be created and stored on the game data.
    auto world = borrow_mut<world::World>(cx);
    // A game without route data still routes within a room.
    if (!world->game_data->map_finder) world->game_data->map_finder = std::make_shared<::hyperpath::MapFinder>();
    ::hyperpath::MapFinder& finder = *world->game_data->map_finder;
    // The request keeps the two room names, so the leg names can be resolved after the search.
    const RouteRequest request{start_room->view(), start, end_room->view(), end};
    auto route = finder.find_route(request.start_room, start.x, start.y, request.end_room, end.x, end.y);
    // A failed search returns its own failure code as the script error.
    if (!route) return unexpected(pathfind_error(route.error()));
    // Name resolution can still fail after a successful search, when a leg names a point the table
    // lacks.
    auto result = route_legs_to_results(finder, request, *route);
    if (!result) return unexpected(result.error());
    // Converts the JSON tree into script arrays and objects. Members keep the order they were
    // added in.
    return anvil::stdlib::json_to_value(cx, *result);
}

// [length, x0, y0, x1, y1, ...] as floats, or the failure's integer value (not raised).
vm::Value hyperpath_calculate_local_path(vm::Context& cx, Xy<float> start, Xy<float> goal) {
    // The grid is lent to the search through a mutable borrow of the World.
    auto world = borrow_mut<world::World>(cx);
    auto path = ::hyperpath::local_find_path(world->stores->local_grid, start.x, start.y, goal.x, goal.y);
    // A failure is returned as an integer, not raised, so scripts must test the result's type. On
    // success the array holds 1 + 2n floats, so a path of 3 points gives [length, x0, y0, x1, y1,
    // x2, y2].
    if (!path) return vm::Value::integer(int64_t(path.error()));
    vm::Array* out = vm::Array::with_capacity(cx, 1 + 2 * path->points.size());
    out->push(cx, vm::Value::number(path->length));
    for (const ::hyperpath::PixelPoint& p : path->points) {
        out->push(cx, vm::Value::number(double(p.x)));
        out->push(cx, vm::Value::number(double(p.y)));
    }
    return vm::Value::array(out);
}

// Registration table; hyperpath_builtins hands it out in this order.
constexpr BuiltinRow kHyperpathBuiltins[] = {
    VELMORA_API_BUILTIN(hyperpath, hyperpath_init_local_pathfinding),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_set_local_position_cost),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_set_local_position_is_taken),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_surround_taken_tiles_with_bad_tiles),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_calculate_map_path),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_calculate_local_path),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_local_position_is_taken),
    VELMORA_API_BUILTIN(hyperpath, hyperpath_local_position_cost),
};

}  // namespace

std::span<const BuiltinRow> hyperpath_builtins() { return kHyperpathBuiltins; }

}  // namespace velmora::runner::api::hyperpath
