/*
 * Builds the standard library's MagicSet. Each register_* helper interns the name and stores the
 * value as a MagicConstant, and each builtin is first wrapped in a LibraryFn. build_stdlib starts
 * from the core set and adds each module in a fixed order. stdlib_library keeps the result in a
 * registry singleton whose trace marks the set.
 */
#include "anvil/stdlib/library.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/array.hpp"
#include "anvil/stdlib/buffer.hpp"
#include "anvil/stdlib/ds_grid.hpp"
#include "anvil/stdlib/ds_list.hpp"
#include "anvil/stdlib/ds_map.hpp"
#include "anvil/stdlib/ds_priority.hpp"
#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/math.hpp"
#include "anvil/stdlib/strings.hpp"
#include "anvil/stdlib/types.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/registry.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::stdlib {

namespace {

// The name is interned before insertion, so the set's key is the interned vm::String.
void register_value(vm::MagicSet& set, vm::Context& cx, std::string_view name, const Value& value) {
    vm::String* interned = vm::intern_string(cx, name);
    set.insert(cx, interned, vm::MagicConstant::create(cx, value));
}

// Every library builtin runs through this: whatever the builtin left in its window when it failed
// is cut away, so a failure always leaves the stack at the window's bottom.
class LibraryFn final : public vm::CallbackFn {
public:
    explicit LibraryFn(vm::NativeFn fn) : fn_(fn) {}
    // The window is cleared only on failure; on success the builtin's pushed results are left in
    // place for the caller.
    Result<void, vm::VmError> call(vm::Context& cx, vm::Execution& ex) override {
        Result<void, vm::VmError> r = fn_(cx, ex);
        if (!r) ex.clear();
        return r;
    }

private:
    vm::NativeFn fn_;
};

// The registry entry that holds the heap's library set.
struct LibrarySet {
    // The set is built inside the singleton's constructor, which is why stdlib_library runs
    // build_stdlib no more than once per registry.
    explicit LibrarySet(vm::Context& cx) : set(build_stdlib(cx)) {}
    // Marking the set through this entry keeps the library reachable across collections.
    void trace(gc::Tracer& t) const { t.mark(set); }
    vm::MagicSet* set;
};

}  // namespace

void register_builtin(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::NativeFn fn) {
    register_callback(set, cx, name, vm::Callback::create(cx, cx.arena().make<LibraryFn>(fn)));
}

void register_callback(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::Callback* callback) {
    register_value(set, cx, name, Value::callback(callback));
}

void register_float_constant(vm::MagicSet& set, vm::Context& cx, std::string_view name, double value) {
    register_value(set, cx, name, Value::number(value));
}

void register_userdata_constant(vm::MagicSet& set, vm::Context& cx, std::string_view name, vm::UserData* ud) {
    register_value(set, cx, name, Value::user_data(ud));
}

void register_builtins(vm::MagicSet& set, vm::Context& cx, std::span<const BuiltinEntry> table) {
    for (const BuiltinEntry& e : table) register_builtin(set, cx, e.name, e.fn);
}

// Registration order fixes each entry's position; a later module that registers a name already
// present replaces its value but keeps its place.
vm::MagicSet* build_stdlib(vm::Context& cx) {
    vm::MagicSet* set = vm::MagicSet::core(cx);
    types_lib(cx, *set);
    string_lib(cx, *set);
    math_lib(cx, *set);
    array_lib(cx, *set);
    buffer_lib(cx, *set);
    register_builtins(*set, cx, json_builtins());
    register_builtins(*set, cx, ds_list_builtins());
    ds_grid_lib(cx, *set);
    register_builtins(*set, cx, ds_map_builtins());
    register_builtins(*set, cx, ds_priority_builtins());
    return set;
}

vm::MagicSet* stdlib_library(vm::Context& cx) { return cx.registry().singleton<LibrarySet>(cx).set; }

}  // namespace anvil::stdlib
