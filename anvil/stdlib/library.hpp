#pragma once
// The standard library's magic set: the seven core builtins, then every library builtin and
// constant in one fixed registration order, each a read-only `MagicConstant`. Built once per heap
// (`stdlib_library`); the host copies it and appends its own builtins.

#include <cstdint>
#include <span>
#include <string_view>

#include "anvil/vm/callback.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::vm {
class Context;
class UserData;
}  // namespace anvil::vm

namespace anvil::stdlib {

// The payload of pointer user data: `pointer_null` and the results of `buffer_get_address`.
struct Pointer {
    uintptr_t address;
};

// One row of a module's builtin table.
struct BuiltinEntry {
    std::string_view name;
    vm::NativeFn fn;
};

// Each adds one read-only entry; a name already present keeps its position and gets the new value.
void register_builtin(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::NativeFn fn);
void register_callback(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::Callback* callback);
void register_float_constant(vm::MagicSet& set, vm::Context& cx, std::string_view name, double value);
void register_userdata_constant(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::UserData* ud);
void register_builtins(vm::MagicSet& set, vm::Context& cx, std::span<const BuiltinEntry> table);

// A new library set: `MagicSet::core` followed by every module's entries in order.
vm::MagicSet* build_stdlib(vm::Context& cx);
// The heap's library set, built on the first call and the same set on every later one.
vm::MagicSet* stdlib_library(vm::Context& cx);

}  // namespace anvil::stdlib
