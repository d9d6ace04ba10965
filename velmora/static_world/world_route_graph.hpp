#pragma once
// The game's side of the route graph: gathers the data files "locations" and "doors", the room
// records and the NPC schedules of the dialogue runtime into the graph build's plain records, runs
// the build and reports what does not fit together as an error naming the data file and entry.

#include <cstdint>
#include <deque>
#include <vector>

#include "hyperpath/open_list.hpp"
#include "hyperpath/route_graph_build.hpp"
#include "kiln/kla/kla_result.hpp"
#include "velmora/assets/data_files.hpp"
#include "velmora/assets/rooms.hpp"
#include "t2/runtime/t2_runtime.hpp"

namespace velmora::static_world {

// The build's inputs with the tile lists their rooms point into.
struct RouteGraphSource {
    hyperpath::RouteGraphInputs inputs;
    std::deque<std::vector<std::uint16_t>> tiles;  // what the rooms' tile spans view
};

// "locations": an object of location name → room. A value may be a string (the room's asset
// name), null (the room "rm_" + name) or a location record (object or array form) with an
// optional "gm_room". Errors name the data file and the entry.
kiln::kla::KlaResult<std::map<std::string, std::optional<std::string>, std::less<>>> read_route_locations(
    const anvil::stdlib::JsonValue& value);

// "doors": an object of door end → door end, both strings.
kiln::kla::KlaResult<std::map<std::string, std::string, std::less<>>> read_route_doors(
    const anvil::stdlib::JsonValue& value);

// A room record as the graph build sees it: asset name, trellis points, pixel size and the tiles of
// its first "Tiles_Collision" and "Pathfinding" layers in the map's own tile numbering.
hyperpath::RouteRoom route_room(std::string asset_name, const assets::GmRoom& room,
                                std::deque<std::vector<std::uint16_t>>& tiles);

// The destinations of every schedule of the runtime, NPCs and schedules in name order.
std::vector<hyperpath::ScheduleMoves> schedule_moves(const t2::T2Runtime& runtime);

// Everything above together; `runtime` may be null (no schedules).
kiln::kla::KlaResult<RouteGraphSource> gather_route_graph_source(const assets::DataFiles& data_files,
                                                                const assets::GmRoomContainer& rooms,
                                                                const t2::T2Runtime* runtime);

// Gathers the inputs and builds the graph; `open` is reused by every grid search of the build.
kiln::kla::KlaResult<hyperpath::MapFinder> build_world_route_graph(const assets::DataFiles& data_files,
                                                                  const assets::GmRoomContainer& rooms,
                                                                  const t2::T2Runtime* runtime,
                                                                  hyperpath::OpenList& open);

}  // namespace velmora::static_world
