#pragma once
// The build of the world's static data, run on a scoped thread while the scripts compile. It has
// the World's static members to itself until it is joined: the room records the room changes
// build from, the dialogue runtime, the text-macro tables and the route graph.

#include "kiln/kla/error_report.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"
#include "velmora/world/world.hpp"

namespace velmora::startup {

// Reads the Tiled map of every room not read yet and records each room (its size, background
// colour and layers, in map order) in `World::rooms`. The dialogue runtime, the text macros and
// the route graph are not built yet: the World keeps none of them.
kiln::kla::KlaResult<void> build_world_static_data(world::World& world);

// The room record of one read map: its size, background colour and layers with their names and
// visibility; tile grids and placed objects are not carried over yet.
world::RoomRecord room_record_of(const assets::TiledRoom& room);

}  // namespace velmora::startup
