#pragma once
// Arguments that name objects, instances, object events, layers and callables, read by the
// builtins of the object and collision modules. Each reader fails with the type error its
// builtins report:
//
//   AnyUserData          any user data, its kind tested later by the builtin
//                        (expected "UserData", found the kind name)
//   ObjectHandle         an object's handle (expected "user data", found the kind name; another
//                        user data: expected "ObjectUserData", found "a different user data")
//   InstanceHandle       an instance's handle, with the same texts
//   std::optional<...>   of the two handles: undefined or missing reads as none
//   ScriptObject         a script object (expected "Object"); `std::optional` of it takes undefined
//   OptionalCallable     undefined, missing, a closure or a callback (expected "callback or closure")
//   world::ObjectEvent   an integer 0 to 11 through the i64 conversion (another integer: expected
//                        "a member of ObjectEvent", found "a number too big for ObjectEvent")
//   world::LayerRef      a layer id or name
//   ObjectId             an object's handle, or any other value through the i64 conversion taken
//                        as an unsigned index (a user data of another kind: expected "i64")
//   HandleTarget         an object or an instance handle (the object handle's texts)

#include <cstdint>
#include <optional>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/user_data.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/layer.hpp"
#include "velmora/world/object_event.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::runner::api {

struct AnyUserData {
    vm::UserData* value;
};

struct ObjectHandle {
    uint64_t index;
    vm::UserData* value;
};

struct InstanceHandle {
    world::InstanceId id;
    vm::UserData* value;
};

struct ObjectId {
    uint64_t index;
};

// An object's handle (all instances of the object and its descendants) or an instance's.
struct HandleTarget {
    std::optional<uint64_t> object;
    world::InstanceId instance;  // when `object` is none
    vm::UserData* value;
};

struct ScriptObject {
    vm::Object* value;
};

struct OptionalCallable {
    vm::Value value;  // undefined for none
};

namespace handle_detail {

inline vm::TypeError different_user_data() { return vm::TypeError{"ObjectUserData", "a different user data"}; }

inline Result<ObjectHandle, vm::TypeError> object_handle(const vm::Value& v) {
    if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", v));
    if (auto index = world::object_index_of(v)) return ObjectHandle{*index, v.as_user_data()};
    return unexpected(different_user_data());
}

inline Result<InstanceHandle, vm::TypeError> instance_handle(const vm::Value& v) {
    if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", v));
    if (auto id = world::instance_id_of(v)) return InstanceHandle{*id, v.as_user_data()};
    return unexpected(different_user_data());
}

}  // namespace handle_detail

// The World's lending cell, kept with the handles' method table: borrowing through it saves the
// registry lookup on the calls that take a handle.
inline FreezeCell<world::World>& world_cell(vm::UserData* handle) { return *world::world_cell_of(*handle); }

// The event of a script value.
inline Result<world::ObjectEvent, vm::TypeError> object_event_arg(const vm::Value& v) {
    auto n = vm::from_value_i64(v);
    if (!n) return unexpected(std::move(n).error());
    if (auto e = world::object_event_from_value(*n)) return *e;
    return unexpected(vm::TypeError{"a member of ObjectEvent", "a number too big for ObjectEvent"});
}

}  // namespace velmora::runner::api

namespace velmora::host {

template <>
struct ArgReader<runner::api::AnyUserData> {
    static Result<runner::api::AnyUserData, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("UserData", v));
        return runner::api::AnyUserData{v.as_user_data()};
    }
};

template <>
struct ArgReader<runner::api::ObjectHandle> {
    static Result<runner::api::ObjectHandle, vm::TypeError> read(ArgCursor& args) {
        return runner::api::handle_detail::object_handle(args.next_or_undefined());
    }
};

template <>
struct ArgReader<runner::api::InstanceHandle> {
    static Result<runner::api::InstanceHandle, vm::TypeError> read(ArgCursor& args) {
        return runner::api::handle_detail::instance_handle(args.next_or_undefined());
    }
};

template <>
struct ArgReader<std::optional<runner::api::ObjectHandle>> {
    static Result<std::optional<runner::api::ObjectHandle>, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return std::optional<runner::api::ObjectHandle>();
        auto h = runner::api::handle_detail::object_handle(v);
        if (!h) return unexpected(std::move(h).error());
        return std::optional(*h);
    }
};

template <>
struct ArgReader<std::optional<runner::api::InstanceHandle>> {
    static Result<std::optional<runner::api::InstanceHandle>, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return std::optional<runner::api::InstanceHandle>();
        auto h = runner::api::handle_detail::instance_handle(v);
        if (!h) return unexpected(std::move(h).error());
        return std::optional(*h);
    }
};

template <>
struct ArgReader<runner::api::ObjectId> {
    static Result<runner::api::ObjectId, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (auto index = world::object_index_of(v)) return runner::api::ObjectId{*index};
        auto n = vm::from_value_i64(v);
        if (!n) return unexpected(std::move(n).error());
        return runner::api::ObjectId{uint64_t(*n)};
    }
};

template <>
struct ArgReader<runner::api::HandleTarget> {
    static Result<runner::api::HandleTarget, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", v));
        if (auto index = world::object_index_of(v)) return runner::api::HandleTarget{*index, {}, v.as_user_data()};
        if (auto id = world::instance_id_of(v)) return runner::api::HandleTarget{std::nullopt, *id, v.as_user_data()};
        return unexpected(runner::api::handle_detail::different_user_data());
    }
};

template <>
struct ArgReader<runner::api::ScriptObject> {
    static Result<runner::api::ScriptObject, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (!v.is_object()) return unexpected(anvil::stdlib::type_error("Object", v));
        return runner::api::ScriptObject{v.as_object()};
    }
};

template <>
struct ArgReader<std::optional<runner::api::ScriptObject>> {
    static Result<std::optional<runner::api::ScriptObject>, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined()) return std::optional<runner::api::ScriptObject>();
        if (!v.is_object()) return unexpected(anvil::stdlib::type_error("Object", v));
        return std::optional(runner::api::ScriptObject{v.as_object()});
    }
};

template <>
struct ArgReader<runner::api::OptionalCallable> {
    static Result<runner::api::OptionalCallable, vm::TypeError> read(ArgCursor& args) {
        const vm::Value v = args.next_or_undefined();
        if (v.is_undefined() || v.is_closure() || v.is_callback()) return runner::api::OptionalCallable{v};
        return unexpected(anvil::stdlib::type_error("callback or closure", v));
    }
};

template <>
struct ArgReader<world::ObjectEvent> {
    static Result<world::ObjectEvent, vm::TypeError> read(ArgCursor& args) {
        return runner::api::object_event_arg(args.next_or_undefined());
    }
};

template <>
struct ArgReader<world::LayerRef> {
    static Result<world::LayerRef, vm::TypeError> read(ArgCursor& args) {
        return world::layer_ref_from_value(args.next_or_undefined());
    }
};

}  // namespace velmora::host
