#pragma once
// The `room` module: the current room and its size, any room's size, and a request to change
// room, which the world frame carries out at the start of its next run (the last request wins).

#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::room {

// A room by id (anything the i64 conversion takes) or by name (a string).
struct RoomArg {
    std::variant<int64_t, vm::String*> value;
};

int64_t room(vm::Context& cx);
int64_t room_width(vm::Context& cx);
int64_t room_height(vm::Context& cx);
Result<std::array<int64_t, 2>, InvalidId> room_dimensions(vm::Context& cx, int64_t room);
Result<void, RoomGotoErr> room_goto(vm::Context& cx, RoomArg room);

std::span<const BuiltinRow> room_builtins();

}  // namespace velmora::runner::api::room

namespace velmora::host {
template <>
struct ArgReader<runner::api::room::RoomArg> {
    static Result<runner::api::room::RoomArg, vm::TypeError> read(ArgCursor& a);
};
}  // namespace velmora::host
