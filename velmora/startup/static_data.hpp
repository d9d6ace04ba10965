#pragma once
// The build of the world's static data, run on a scoped thread while the scripts compile. It has
// the World's static members to itself until it is joined: the room records the room changes
// build from, the game-data files, the dialogue runtime, the text-macro tables and the route graph.

#include "kiln/kla/error_report.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/world/world.hpp"

namespace velmora::startup {

// Builds the World's room records and data files (see velmora/assets/static_world) and records
// every built room in `World::rooms`. The dialogue runtime, text macros and route graph are not
// built at start-up yet.
kiln::kla::KlaResult<void> build_world_static_data(world::World& world);

// The World's form of a built room: its layers with tile grids and placed objects, size and
// background colour. Instance properties are in name order.
world::RoomRecord room_record_of(const assets::GmRoom& room);

}  // namespace velmora::startup
