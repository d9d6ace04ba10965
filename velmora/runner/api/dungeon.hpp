#pragma once
// The `dungeon` module: `parse_dungeon_room` reads a dungeon prototype room (its "Prototype" tile
// layer of prototype kinds, its `Impl_` layers and its `Instances` layer) and gives the scripts
// ten autotiled layers as new data-array grids, the collision, jump, terrain and ground-kind
// arrays at half-tile resolution, its special implementations and whether it has an elevator.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "kiln/kla/asset_database.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/random_source.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::dungeon {

// What the room gives before anything enters the World: the implementations found (ascending),
// the elevator flag and the prototype kinds (width × height, row-major).
struct PrototypeRoom {
    std::vector<int64_t> impls;
    bool contains_elevator = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> kinds;
};

// Reads and checks a room record; the first failed check is the error. `room_name` names the
// room in the errors of an unusable "Prototype" layer.
anvil::Result<PrototypeRoom, vm::RuntimeError> read_prototype_room(const assets::GmRoom& room,
                                                                   std::string_view room_name);

// The builtin, with the random source of the ground variants given.
anvil::Result<vm::Value, vm::RuntimeError> parse_dungeon_room_with(vm::Context& cx, int64_t room, RandomSource& random);
anvil::Result<vm::Value, vm::RuntimeError> parse_dungeon_room(vm::Context& cx, int64_t room);

std::span<const BuiltinRow> dungeon_builtins();

}  // namespace velmora::runner::api::dungeon
