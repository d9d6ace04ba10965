#pragma once
// The instance a builtin runs for: the value on top of the script thread's `this` stack, which in
// an object event is the running instance's handle. Three modules read it, each in the way its
// builtins have always answered:
//   - drawing: the innermost bound `this` must be an instance's handle; an empty `this` stack is a
//     type error ("UserData", "object"), another kind of value a type error naming its kind, other
//     user data `BadUserDataType`.
//   - object: `this` as the running execution sees it (the globals object when the stack is empty)
//     must be an instance's handle, with the same errors for another kind or other user data.
//   - collision: the caller's `this` when it is an instance's handle, else none (no error).

#include <optional>

#include "velmora/host/host_error.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/instance_id.hpp"

namespace velmora::runner::api {

Result<world::InstanceId, InstanceArgErr> calling_instance_for_drawing(BuiltinCall& call);
Result<world::InstanceId, InstanceArgErr> calling_instance_for_objects(BuiltinCall& call);
std::optional<world::InstanceId> calling_instance_for_collision(BuiltinCall& call);

}  // namespace velmora::runner::api
