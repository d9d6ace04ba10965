/*
 * Serves the script builtins of the room module: reading the world's current room id, reading room
 * sizes from the room records held by the world, and requesting a room change. The readers borrow
 * the world immutably. `room_goto` borrows it mutably and only sets `pending_room`, so nothing
 * changes room here, and a second request made before the change is carried out replaces the
 * first. Room arguments reach `room_goto` through the `RoomArg` reader below.
 */
#include "velmora/runner/api/room.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::host {

// The integer conversion is tried first, so any value it accepts becomes an id before the string
// check runs. Anything else that is not a string fails with a type error that expects a string. A
// missing argument reads as undefined and fails the same way.
Result<runner::api::room::RoomArg, vm::TypeError> ArgReader<runner::api::room::RoomArg>::read(ArgCursor& a) {
    const vm::Value v = a.next_or_undefined();
    if (auto id = vm::from_value_i64(v)) return runner::api::room::RoomArg{*id};
    if (v.is_string()) return runner::api::room::RoomArg{v.as_string()};
    return unexpected(anvil::stdlib::type_error("string", v));
}

}  // namespace velmora::host

namespace velmora::runner::api::room {

namespace {

namespace kla = kiln::kla;
using world::World;

// Stops the program when no room is current, so every current-room builtin below assumes one is
// set.
kla::AssetId current_id(const World& w) {
    if (!w.current_room) anvil::fatal("called `Option::unwrap()` on a `None` value");
    return *w.current_room;
}

// The record of a room; the current room always has one.
const assets::GmRoom& current_record(const World& w) {
    const assets::GmRoom* record = w.room_record(current_id(w));
    if (!record) anvil::fatal("called `Option::unwrap()` on a `None` value");
    return *record;
}

}  // namespace

// The id is returned as its 64-bit unsigned form reinterpreted as a script integer.
int64_t room(vm::Context& cx) { return static_cast<int64_t>(kla::to_u64(current_id(*borrow<World>(cx)))); }

int64_t room_width(vm::Context& cx) { return current_record(*borrow<World>(cx)).width_px; }

int64_t room_height(vm::Context& cx) { return current_record(*borrow<World>(cx)).height_px; }

Result<std::array<int64_t, 2>, InvalidId> room_dimensions(vm::Context& cx, int64_t room) {
    auto w = borrow<World>(cx);
    // Unlike the current-room readers, an id with no room record is an error returned to the
    // script, not a stop.
    const assets::GmRoom* record = w->room_record(kla::AssetId{static_cast<uint64_t>(room)});
    if (!record) [[unlikely]]
        return unexpected(InvalidId("VelmoraRoom"));
    return std::array<int64_t, 2>{record->width_px, record->height_px};
}

Result<void, RoomGotoErr> room_goto(vm::Context& cx, RoomArg room) {
    auto w = borrow_mut<World>(cx);
    kla::AssetId target{};
    // An id is accepted only if a room record exists for it.
    if (const int64_t* id = std::get_if<int64_t>(&room.value)) {
        target = kla::AssetId{static_cast<uint64_t>(*id)};
        if (!w->room_record(target)) [[unlikely]]
            return unexpected(RoomGotoErr(InvalidId("VelmoraRoom")));
    } else {
        // Names are unique among the indexed kinds, so the index finds the one room of that name.
        const std::string_view name = std::get<vm::String*>(room.value)->view();
        // The name index is not limited to rooms, so a name that resolves to an asset with no room
        // record is reported as a missing asset, the same as an unknown name.
        const std::optional<kla::AssetId> found = w->files_by_name.find(name);
        if (!found || !w->room_record(*found)) [[unlikely]]
            return unexpected(RoomGotoErr(AssetDoesNotExist(std::string(name))));
        target = *found;
    }
    // Only the request is stored, so `room()` keeps returning the old id until the world carries
    // the change out.
    w->pending_room = target;
    return {};
}

namespace {
// In the game's registration order.
const BuiltinRow kRoomBuiltins[] = {
    VELMORA_API_BUILTIN(room, room_goto),
    VELMORA_API_BUILTIN(room, room_dimensions),
    VELMORA_API_BUILTIN(room, room),
    VELMORA_API_BUILTIN(room, room_width),
    VELMORA_API_BUILTIN(room, room_height),
};
}  // namespace

std::span<const BuiltinRow> room_builtins() { return kRoomBuiltins; }

}  // namespace velmora::runner::api::room
