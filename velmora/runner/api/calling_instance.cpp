/*
 * Implements the three lookups of the calling instance, which differ only in where they read
 * `this` and in how they report a value that is not an instance handle; drawing and object share
 * one check.
 */
#include "velmora/runner/api/calling_instance.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "velmora/world/user_data.hpp"

namespace velmora::runner::api {

namespace {

// The kind is checked first, so a non-user-data value yields a type error naming its kind, and
// only user data that does not resolve to an instance id becomes `BadUserDataType`.
Result<world::InstanceId, InstanceArgErr> instance_of(const vm::Value& self) {
    if (!self.is_user_data()) [[unlikely]]
        return unexpected(InstanceArgErr(anvil::stdlib::type_error("UserData", self)));
    const std::optional<world::InstanceId> id = world::instance_id_of(self);
    if (!id) [[unlikely]]
        return unexpected(InstanceArgErr(vm::BadUserDataType{}));
    return *id;
}

}  // namespace

Result<world::InstanceId, InstanceArgErr> calling_instance_for_drawing(BuiltinCall& call) {
    const auto& stack = call.thread().this_stack;
    if (stack.empty()) [[unlikely]]
        return unexpected(InstanceArgErr(vm::TypeError{"UserData", "object"}));
    return instance_of(stack.back());
}

Result<world::InstanceId, InstanceArgErr> calling_instance_for_objects(BuiltinCall& call) {
    return instance_of(call.execution().this_value(call.cx()));
}

std::optional<world::InstanceId> calling_instance_for_collision(BuiltinCall& call) {
    return world::instance_id_of(call.caller_this());
}

}  // namespace velmora::runner::api
