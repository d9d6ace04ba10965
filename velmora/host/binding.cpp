/*
 * Registers native builtins and constants as read-only script globals, and holds the non-inline
 * helpers behind the binding templates. Each builtin row's native path is cut to its last segment,
 * interned, wrapped in a `HostCallbackFn` plus `Callback`, and inserted into the `MagicSet` held
 * by a `Registration`. Every insert goes through `insert_global_value`, so a taken name is always
 * reported as `DuplicateMagicName`. `register_builtin` then decides per name whether that
 * duplicate is returned or stops the program.
 */
#include "velmora/host/binding.hpp"

#include <algorithm>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace velmora::host {

namespace binding_detail {

// Builds a fresh two-element script array holding `a` then `b`, the form a pair result is pushed
// in.
vm::Value pair_to_array(vm::Context& cx, const vm::Value& a, const vm::Value& b) {
    const vm::Value both[] = {a, b};
    return vm::Value::array(vm::Array::from_span(cx, both));
}

}  // namespace binding_detail

// The native half is allocated in the context's arena and carries `captured`, which
// `HostCallbackFn::call` passes to the wrapper on every call.
vm::Callback* new_builtin_callback(vm::Context& cx, HostFn fn, uint64_t captured, const vm::Value& bound_this) {
    return vm::Callback::create(cx, cx.arena().make<HostCallbackFn>(fn, captured), bound_this);
}

// Example: "velmora::runner::api::text::draw_set_halign" has its last "::" just before "draw", so
// the script name is "draw_set_halign".
std::string_view script_name_of(std::string_view native_path) {
    const size_t at = native_path.rfind("::");
    if (at == std::string_view::npos) anvil::fatal("function did not have a `::` in it");
    return native_path.substr(at + 2);
}

// A name already in the set returns `DuplicateMagicName` with a copy of the name's text and
// inserts nothing. Otherwise the new cell's position is returned.
Result<uint32_t, DuplicateMagicName> insert_global_value(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                         const vm::Value& value) {
    vm::MagicConstant* cell = vm::MagicConstant::create(cx, value);
    if (set.find(name)) return unexpected(DuplicateMagicName(std::string(name->view())));
    return set.insert(cx, name, cell).position;
}

Result<uint32_t, DuplicateMagicName> insert_global(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                   vm::Callback* callback) {
    return insert_global_value(set, cx, name, vm::Value::callback(callback));
}

Result<uint32_t, DuplicateMagicName> insert_global_integer(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                           int64_t value) {
    return insert_global_value(set, cx, name, vm::Value::integer(value));
}

Result<uint32_t, DuplicateMagicName> insert_global_string(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                          vm::String* value) {
    return insert_global_value(set, cx, name, vm::Value::string(value));
}

// The three `define_*` helpers intern the name first, so callers pass plain text.
Result<uint32_t, DuplicateMagicName> define_integer_constant(Registration& r, std::string_view name, int64_t value) {
    return insert_global_integer(r.set, r.cx, vm::intern_string(r.cx, name), value);
}

Result<uint32_t, DuplicateMagicName> define_value_constant(Registration& r, std::string_view name,
                                                           const vm::Value& value) {
    return insert_global_value(r.set, r.cx, vm::intern_string(r.cx, name), value);
}

Result<uint32_t, DuplicateMagicName> define_string_constant(Registration& r, std::string_view name,
                                                            vm::String* value) {
    return insert_global_string(r.set, r.cx, vm::intern_string(r.cx, name), value);
}

namespace {

// Collapses the insert position to success, keeping only the duplicate error.
Result<void, DuplicateMagicName> register_callback(Registration& r, std::string_view name, HostFn fn,
                                                   uint64_t captured) {
    vm::String* interned = vm::intern_string(r.cx, name);
    auto inserted = insert_global(r.set, r.cx, interned, new_builtin_callback(r.cx, fn, captured));
    if (!inserted) return unexpected(std::move(inserted).error());
    return {};
}

}  // namespace

// Example: a second "format" row returns the error to the caller, while a second "draw_set_halign"
// row stops the program.
Result<void, DuplicateMagicName> register_builtin(Registration& r, const BuiltinRow& row) {
    const std::string_view name = script_name_of(row.native_path);
    auto registered = register_callback(r, name, row.fn, 0);
    if (registered) return {};
    const auto& returning = kBuiltinsReturningDuplicates;
    if (std::find(returning.begin(), returning.end(), name) != returning.end()) return registered;
    stop_with("name already existed!", registered.error());
}

// Rows before a failing one stay registered, and rows after it are not tried.
Result<void, DuplicateMagicName> register_builtin_table(Registration& r, std::span<const BuiltinRow> rows) {
    for (const BuiltinRow& row : rows) {
        if (auto done = register_builtin(r, row); !done) return done;
    }
    return {};
}

Result<void, DuplicateMagicName> register_named_builtin(Registration& r, std::string_view name, HostFn fn,
                                                       uint64_t captured) {
    return register_callback(r, name, fn, captured);
}

}  // namespace velmora::host
