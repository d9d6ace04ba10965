/*
 * Backs two script modules with queries over the rooms in the World's assets. trellis_points finds
 * a room's named points by name or by exact position and builds a result object whose extra keys
 * come from a request bit mask, or lists every point of every room as a "<room>/<point>" path;
 * map_hubs reads the objects of a room's "MapHubs" layer. Each builtin borrows the World for its
 * whole body and turns room data into interned script values through the shared helpers at the
 * top. A room entry without a loaded room payload is treated as no room.
 */
#include "velmora/runner/api/trellis_points.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "anvil/util/named_logger.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/room_records.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api {

namespace {

namespace kla = kiln::kla;
using assets::TiledPropertyValue;
using assets::TrellisPoint;

// A room property value as a script value; a 32-bit float widens exactly.
vm::Value property_value(vm::Context& cx, const TiledPropertyValue& value) {
    // Any alternative other than bool, int32_t and float falls through to intern_value.
    return std::visit(
        [&](const auto& v) -> vm::Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return vm::Value::boolean(v);
            else if constexpr (std::is_same_v<T, int32_t>) return vm::Value::integer(v);
            else if constexpr (std::is_same_v<T, float>) return vm::Value::number(double(v));
            else return vm::intern_value(cx, v);
        },
        value);
}

// The key is interned on each call, so one key name used across many result objects maps to a
// single script string.
void set(vm::Context& cx, vm::Object& object, std::string_view key, const vm::Value& value) {
    object.set_field(cx, vm::intern_string(cx, key), value);
}

// "<room asset name>/<point name>".
vm::Value point_path(vm::Context& cx, const RoomEntry& room, std::string_view point) {
    // The prefix is the room's asset name, not its id: room "cave" and point "door" give
    // "cave/door".
    const std::string_view room_name = room.meta_path.asset_name();
    std::string text;
    text.reserve(room_name.size() + 1 + point.size());
    text.append(room_name).append("/").append(point);
    return vm::intern_value(cx, text);
}

}  // namespace

namespace trellis_points {

namespace {

spdlog::logger& trellis_points_log() { return anvil::named_logger("velmora::runner::api::trellis_points"); }

// An absent request means only x and y. Bits above the five flags are dropped: 33 (32|1) gives
// ROOM_ID alone, and -1, all ones as uint64_t, asks for every key.
uint8_t request_flags(const std::optional<int64_t>& request) {
    return request ? uint8_t(uint64_t(*request) & kAllRequests) : 0;
}

vm::Value find_result(vm::Context& cx, const world::World& world, const RoomEntry& room, std::string_view name,
                      const TrellisPoint& point, uint8_t request) {
    // x and y are always set; each other key is added only when its bit is in request, so a
    // request of 0 gives a two-key object.
    vm::Object* out = vm::Object::create(cx);
    set(cx, *out, "x", vm::Value::integer(point.x));
    set(cx, *out, "y", vm::Value::integer(point.y));
    if (request & ROOM_ID) set(cx, *out, "room", vm::Value::integer(int64_t(kla::to_u64(room.meta.id))));
    if (request & DIRECTION) set(cx, *out, "direction", property_value(cx, point.direction));
    if (request & OBJECT_INDEX) {
        // The point's class name is looked up among the world's object names; a class with no
        // object leaves object_index out and logs, without failing the call.
        if (auto it = world.object_names.find(point.class_name); it != world.object_names.end()) {
            set(cx, *out, "object_index", vm::Value::user_data(world.object(it->second).user_data.get()));
        } else {
            trellis_points_log().error("failed to get TrellisPoint object_index for {}", point.class_name);
        }
    }
    // With the bit set the key is present even when the point has no prop name; it then holds
    // undefined.
    if (request & PROP_NAME)
        set(cx, *out, "prop_name", point.prop_name ? property_value(cx, *point.prop_name) : vm::Value());
    // The name passed in (the point map's key) is used, not a field of the point.
    if (request & NAME) set(cx, *out, "name", point_path(cx, room, name));
    return vm::Value::object(out);
}

// A room id that names no room gives undefined, as does a name the room has no point of.
vm::Value trellis_point_find_by_name(vm::Context& cx, int64_t room, vm::String* name, std::optional<int64_t> request) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = find_room(world->assets, room);
    if (!entry || !entry->payload.room) return vm::Value();
    // The lookup uses the exact text of the script string.
    const std::string_view key = name->view();
    const TrellisPoint* point = entry->payload.room->trellis_points.find(key);
    if (!point) return vm::Value();
    return find_result(cx, *world, *entry, key, *point, request_flags(request));
}

// The first point in the room's file order standing exactly at (x, y).
Result<vm::Value, InvalidId> trellis_point_find_by_position(vm::Context& cx, int64_t room, Xy<int32_t> at,
                                                            std::optional<int64_t> request) {
    auto world = borrow_mut<world::World>(cx);
    const RoomEntry* entry = find_room(world->assets, room);
    // Unlike the by-name lookup, a room id that names no loaded room is an error here; a room with
    // no point at (x, y) still gives undefined.
    if (!entry || !entry->payload.room) return unexpected(InvalidId(std::string(kRoomKind)));
    for (const auto& [key, point] : entry->payload.room->trellis_points) {
        if (point.x == at.x && point.y == at.y) return find_result(cx, *world, *entry, key, point, request_flags(request));
    }
    return vm::Value();
}

// Rooms in container order, each room's points in file order.
vm::Value trellis_points_all(vm::Context& cx) {
    auto world = borrow<world::World>(cx);
    vm::Array* out = vm::Array::create(cx);
    world->assets.container<assets::GmRoomAsset>().for_each([&](const RoomEntry& entry) {
        // Room entries whose room payload is absent add nothing to the list.
        if (!entry.payload.room) return;
        for (const auto& [key, point] : entry.payload.room->trellis_points) out->push(cx, point_path(cx, entry, key));
    });
    return vm::Value::array(out);
}

// The order in which trellis_points_builtins hands the builtins out.
constexpr BuiltinRow kTrellisPointsBuiltins[] = {
    VELMORA_API_BUILTIN(trellis_points, trellis_points_all),
    VELMORA_API_BUILTIN(trellis_points, trellis_point_find_by_name),
    VELMORA_API_BUILTIN(trellis_points, trellis_point_find_by_position),
};

}  // namespace

std::span<const BuiltinRow> trellis_points_builtins() { return kTrellisPointsBuiltins; }

}  // namespace trellis_points

namespace map_hubs {

namespace {

// Compared by exact, case-sensitive text with each layer's name.
inline constexpr std::string_view kMapHubsLayer = "MapHubs";

// The location names of a hub's "locations" text: split at ", ", each piece's text after its first
// "." (the whole piece without one), empty pieces dropped.
void append_locations(vm::Context& cx, std::string_view text, vm::Array& out) {
    constexpr std::string_view kSeparator = ", ";
    // For example "Zone.Forest, Cave, x." gives "Forest" and "Cave" and drops the empty piece
    // after "x."; only the first dot cuts, so "a.b.c" gives "b.c", and an empty text gives no
    // names.
    while (true) {
        const size_t end = text.find(kSeparator);
        std::string_view piece = text.substr(0, end);
        if (const size_t dot = piece.find('.'); dot != std::string_view::npos) piece.remove_prefix(dot + 1);
        if (!piece.empty()) out.push(cx, vm::intern_value(cx, piece));
        if (end == std::string_view::npos) break;
        // Only the full ", " splits; a comma with no space after it stays inside the piece.
        text.remove_prefix(end + kSeparator.size());
    }
}

template <class T>
const T* property(const assets::TiledInstance& instance, const std::string& key) {
    // Null both when the key is missing and when it holds another type, so an asset_x stored as an
    // int32_t counts as absent.
    auto it = instance.properties.find(key);
    return it == instance.properties.end() ? nullptr : std::get_if<T>(&it->second);
}

// One object per hub of the first "MapHubs" layer, in layer order. An object is left out when it
// has no name (its class, as the dungeon reads it), when `asset_x` or `asset_y` is not a float property or `locations` not a string one.
Result<vm::Value, InvalidId> map_hubs_in(vm::Context& cx, int64_t room) {
    auto world = borrow<world::World>(cx);
    const RoomEntry* entry = find_room(world->assets, room);
    if (!entry || !entry->payload.room) return unexpected(InvalidId(std::string(kRoomKind)));
    vm::Array* hubs = vm::Array::create(cx);
    for (const assets::GmRoomLayer& layer : entry->payload.room->layers) {
        if (layer.name != kMapHubsLayer) continue;
        const auto* objects = std::get_if<assets::GmRoomObjects>(&layer.content);
        // A first "MapHubs" layer that holds no object list stops the search, and the result is an
        // empty array even if a later layer of that name has objects.
        if (!objects) break;
        // Static so the keys handed to property's const std::string& parameter are built once, not
        // for each object.
        static const std::string kAssetX = "asset_x", kAssetY = "asset_y", kLocations = "locations";
        for (const assets::GmRoomObject& object : objects->objects) {
            const auto* instance = std::get_if<assets::TiledInstance>(&object.kind);
            // Objects that are not Tiled instances are skipped without a trace.
            if (!instance) continue;
            const float* asset_x = property<float>(*instance, kAssetX);
            const float* asset_y = property<float>(*instance, kAssetY);
            const std::string* locations = property<std::string>(*instance, kLocations);
            if (instance->class_name.empty() || !asset_x || !asset_y || !locations) continue;

            vm::Object* hub = vm::Object::create(cx);
            set(cx, *hub, "x", vm::Value::number(double(object.x)));
            set(cx, *hub, "y", vm::Value::number(double(object.y)));
            set(cx, *hub, "asset_x", vm::Value::number(double(*asset_x)));
            set(cx, *hub, "asset_y", vm::Value::number(double(*asset_y)));
            vm::Array* names = vm::Array::create(cx);
            append_locations(cx, *locations, *names);
            set(cx, *hub, "locations", vm::Value::array(names));
            hubs->push(cx, vm::Value::object(hub));
        }
        // Layers after the first match are never read.
        break;
    }
    return vm::Value::array(hubs);
}

constexpr BuiltinRow kMapHubsBuiltins[] = {
    VELMORA_API_BUILTIN(map_hubs, map_hubs_in),
};

}  // namespace

std::span<const BuiltinRow> map_hubs_builtins() { return kMapHubsBuiltins; }

}  // namespace map_hubs

}  // namespace velmora::runner::api
