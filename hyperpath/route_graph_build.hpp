#pragma once
// The route graph of the game's rooms, built once at start-up: door ends become graph nodes joined
// at no cost, schedule destinations become points, and the walks between the points of one room
// are priced on temporary room grids made from the rooms' tile layers.
//
// The inputs are plain records that the game side fills from its rooms, the data files
// "locations" and "doors" and the dialogue runtime's schedules; every table is walked in name
// order, so the graph is the same on every run. Inconsistent data ends the build with an error
// that names the location, room, door or point at fault.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"
#include "hyperpath/map_finder.hpp"
#include "hyperpath/open_list.hpp"
#include "hyperpath/path_grid.hpp"

namespace hyperpath {

// What the build needs of one room: its asset name, named points, pixel size and the tiles of its
// first "Tiles_Collision" and "Pathfinding" layers (empty when the room has no such layer).
struct RouteRoom {
    std::string asset_name;
    std::map<std::string, PixelKey, std::less<>> trellis_points;  // looked up as written
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    std::optional<std::span<const std::uint16_t>> collision_tiles;
    std::optional<std::span<const std::uint16_t>> pathfinding_tiles;
};

struct SchedulePoint {
    std::string location;
    std::string point;
};

// One schedule's destinations in time order, and how to name the schedule in an error.
struct ScheduleMoves {
    std::string label;
    std::vector<SchedulePoint> destinations;
};

struct RouteGraphInputs {
    // "locations": location name -> room asset name, or nullopt for "rm_" + the location name.
    std::map<std::string, std::optional<std::string>, std::less<>> locations;
    // "doors": one door end ("location/point") -> the other.
    std::map<std::string, std::string, std::less<>> doors;
    std::vector<RouteRoom> rooms;
    // Every schedule of every character, characters and schedules in name order.
    std::vector<ScheduleMoves> schedules;
};

struct RouteGraphError {
    std::string message;  // what failed ("no room for location x", "failed to make local path")
    std::string where;    // the data at fault (door, schedule move, walk, room)
    std::string text() const { return where.empty() ? message : message + ", at " + where; }
};

// The exits that get no walks to the other points of their room, and the point names that no walk
// goes to.
bool is_walkless_exit(std::string_view lower_name);
bool is_exit_target(std::string_view lower_point);

// Makes the path grid of one room: cells of 8x8 pixels, blocked by "Tiles_Collision" tiles
// 2..=0xFFFE, priced by "Pathfinding" tiles (0 -> 5, 1 -> 1, 2 -> 3, 3 -> 5, other -> 10, 5 also
// unblocks), then surrounded with cost 10 around blocked cells. Tiles beyond the grid are ignored.
anvil::Result<PathGrid, GridTooLarge> room_path_grid(const RouteRoom& room);

// The path grids of every room that has a location, except "farm", "player_home" and "dungeon",
// by location name. `location_of_room` maps an index of `rooms` to its location.
anvil::Result<std::map<std::string, PathGrid, std::less<>>, RouteGraphError> build_room_path_grids(
    const std::vector<RouteRoom>& rooms, const std::map<std::size_t, std::string>& location_of_room);

// The whole build. `open` is the open list every grid search of the build reuses.
anvil::Result<MapFinder, RouteGraphError> build_route_graph(const RouteGraphInputs& inputs, OpenList& open);

}  // namespace hyperpath
