#pragma once
// How scripts hold objects and instances: `ObjectUserData` names a game object by its index,
// `InstanceUserData` one instance by its id. Field and index access on an instance reads and
// writes its 23 native properties and, for any other name, its script variables; access on an
// object goes to the object's single active instance, and `with` over an object visits its active
// instances. Both kinds share one method table each, held as registry singletons; every access
// borrows the lent World.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

using anvil::Result;

// The payload of an object's handle.
struct ObjectUserData {
    uint64_t object = 0;

    // A new handle with the shared method table.
    static vm::UserData* create(vm::Context& cx, uint64_t object_index);
};

// The payload of an instance's handle: its id and its interned debug name, the handle's string
// form ("instance InstanceId(Id { index: 5, generation: 3 })"). The name is made when the handle
// is first turned into a string, so making an instance formats and interns nothing.
struct InstanceUserData {
    InstanceId id;
    vm::String* debug_name = nullptr;  // null until first asked for

    // A new handle with the shared method table.
    static vm::UserData* create(vm::Context& cx, InstanceId id);
    void trace(anvil::gc::Tracer& t) const { t.mark(debug_name); }
};

class ObjectUserDataMethods final : public vm::UserDataMethods {
public:
    Result<vm::Value, vm::RuntimeError> get_field(vm::Context& cx, vm::UserData& ud, vm::String* key) override;
    Result<void, vm::RuntimeError> set_field(vm::Context& cx, vm::UserData& ud, vm::String* key,
                                             const vm::Value& value) override;
    Result<vm::Value, vm::RuntimeError> get_index(vm::Context& cx, vm::UserData& ud,
                                                  std::span<const vm::Value> indexes) override;
    Result<void, vm::RuntimeError> set_index(vm::Context& cx, vm::UserData& ud, std::span<const vm::Value> indexes,
                                             const vm::Value& value) override;
    Result<std::optional<vm::WithIterator>, vm::RuntimeError> with_iter(vm::Context& cx, vm::UserData& ud) override;
    std::optional<int64_t> coerce_integer(vm::Context& cx, vm::UserData& ud) override;
    std::optional<double> coerce_float(vm::Context& cx, vm::UserData& ud) override;

    void trace(anvil::gc::Tracer& t) const override;

    // The callback a `with` loop over an object calls (`object_iter_callback`); made with the table.
    vm::Callback* iter_callback = nullptr;
    // The World's lending cell, looked up once with the table (a registry singleton of the same
    // heap, so it lives as long as the table).
    host::FreezeCell<World>* world = nullptr;
};

class InstanceUserDataMethods final : public vm::UserDataMethods {
public:
    Result<vm::Value, vm::RuntimeError> get_field(vm::Context& cx, vm::UserData& ud, vm::String* key) override;
    Result<void, vm::RuntimeError> set_field(vm::Context& cx, vm::UserData& ud, vm::String* key,
                                             const vm::Value& value) override;
    Result<vm::Value, vm::RuntimeError> get_index(vm::Context& cx, vm::UserData& ud,
                                                  std::span<const vm::Value> indexes) override;
    Result<void, vm::RuntimeError> set_index(vm::Context& cx, vm::UserData& ud, std::span<const vm::Value> indexes,
                                             const vm::Value& value) override;
    std::optional<vm::String*> coerce_string(vm::Context& cx, vm::UserData& ud) override;
    std::optional<int64_t> coerce_integer(vm::Context& cx, vm::UserData& ud) override;
    std::optional<double> coerce_float(vm::Context& cx, vm::UserData& ud) override;

    // As the object table's.
    host::FreezeCell<World>* world = nullptr;
};

// The two method tables (registry singletons).
ObjectUserDataMethods* object_user_data_methods(vm::Context& cx);
InstanceUserDataMethods* instance_user_data_methods(vm::Context& cx);

// The instance id of an `InstanceUserData`, none for any other value.
std::optional<InstanceId> instance_id_of(const vm::Value& value);
// The World's lending cell as the method table of an object or instance handle keeps it (no
// registry lookup); null for any other user data.
host::FreezeCell<World>* world_cell_of(const vm::UserData& handle);
// The object index of an `ObjectUserData`, none for any other value.
std::optional<uint64_t> object_index_of(const vm::Value& value);

// ---- Properties -------------------------------------------------------------------------------

// The native properties, numbered as scripts' property table has them; `Variable` (23) for any
// other name.
enum class InstanceProperty : uint8_t {
    Id = 0, ObjectIndex, X, Y, Depth, Layer, ImageXScale, ImageYScale, ImageAngle, ImageNumber,
    BboxLeft, BboxRight, BboxTop, BboxBottom, ImageBlend, SpriteIndex, MaskIndex, Visible,
    ImageIndex, DrawXOffset, DrawYOffset, ImageAlpha, ImageSpeed,
    Variable = 23,
};

InstanceProperty instance_property_index(std::string_view name);

// Reads a property (or a script variable) of a live instance, a destroyed one included. Nothing
// for a script variable that does not exist; "expired instance" for a stale id.
Result<std::optional<vm::Value>, vm::RuntimeError> instance_property_get(const World& world, InstanceId id,
                                                                         vm::String* name);
// Writes a property (or a script variable) of a live instance that is not destroyed; a failed
// write changes nothing.
Result<void, vm::RuntimeError> instance_property_set(vm::Context& cx, World& world, InstanceId id, vm::String* name,
                                                     const vm::Value& value);

// Applies a new instance's initial variables (none for null), field by field in the object's
// order, through `instance_property_set`; stops at the first failure.
Result<void, vm::RuntimeError> apply_initial_variables(vm::Context& cx, World& world, InstanceId id,
                                                       vm::Object* initial_variables);

// ---- Property overrides of placed instances -----------------------------------------------------

// Why the property setter would refuse the override `name` = `value` of an instance that a room
// change places from `room`, or nothing when it takes it. It follows the setter's rules for the
// value kinds a map can hold: read-only properties; strings where a number is taken; a layer
// given by a number or name that is none of the room's layers (the room change numbers them from
// 0 in the room's order), or by a boolean or float; a sprite or mask id that names no animation or
// shape of `assets`. Script variables take any value.
std::optional<std::string> room_override_refusal(const kla::AssetDatabase& assets, const assets::GmRoom& room,
                                                 std::string_view name, const assets::TiledPropertyValue& value);

// The first override of a placed instance of `room` that the setter would refuse: layers in
// order, objects in order, properties in name order.
struct RoomOverrideProblem {
    std::string layer;
    std::size_t object = 0;  // its place in the layer's objects
    std::string class_name;
    std::string property;
    std::string reason;
};
std::optional<RoomOverrideProblem> check_room_overrides(const kla::AssetDatabase& assets, const assets::GmRoom& room);

// The four bounding-box edges (left, right, top, bottom): the shape at the position taken toward
// zero; all −2147483647 when the position is not finite or there is no shape.
struct BoundingBox {
    int64_t left, right, top, bottom;
};
BoundingBox instance_bounding_box(const World& world, const Instance& instance);

// ---- Objects as scripts see them --------------------------------------------------------------

// The id of the object's one active instance (its own or a descendant's); a message error when it
// has several or none.
Result<InstanceId, vm::RuntimeError> object_single_instance(const World& world, uint64_t object_index);

// The next active instance of a `with` loop over an object: (its position + 1, its handle), or no
// values at the end. The callback captures the World's lending cell.
Result<host::ResultValues, vm::RuntimeError> object_iter_callback(host::BuiltinCall& call,
                                                                    host::ObjectIterArgs args);

}  // namespace velmora::world
