#pragma once
// The build of the world's static data, run on a scoped thread while the scripts compile. It has
// the World's static members to itself until it is joined: the room records the room changes
// build from, the game-data files, the dialogue runtime, the text-macro tables and the route graph.

#include <string_view>

#include "anvil/util/error_report.hpp"
#include "kiln/kla/kla_result.hpp"

namespace velmora::world {
class World;
struct RoomOverrideProblem;
}  // namespace velmora::world

namespace velmora::startup {

// Builds the World's static data (see velmora/static_world): data files, room records,
// the dialogue runtime, the text-macro tables and the route graph. The room records stay in the
// asset database, where room changes and the room builtins find them (`World::room_record`). A
// room that overrides a property its instances refuse (a read-only one, or a value of a kind the
// property's setter does not take) ends start-up with the first such override, rooms in container
// order.
kiln::kla::KlaResult<void> build_world_static_data(world::World& world);

// The start-up error of a room override the instance would refuse, naming the room (its meta
// path), the object and the property.
anvil::util::ErrorReport room_override_error(std::string_view room, const world::RoomOverrideProblem& problem);

}  // namespace velmora::startup
