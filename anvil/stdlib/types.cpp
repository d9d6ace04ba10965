/*
 * Builds the standard library's builtins for type tests, conversions, call stacks, indirect calls,
 * array joining, struct reflection and globals. Each builtin reads its arguments from the
 * `Execution`, pushes any results onto it, and returns an empty `Outcome`, or passes back an error
 * through `ANVIL_TRY`. The indirect calls arrange the callee's arguments on the thread's stack and
 * hand them to `invoke_function`. `kTypesBuiltins` maps script names to these functions, and
 * `types_lib` registers them with the `pointer_null` userdata constant in a magic set.
 */
#include "anvil/stdlib/types.hpp"

#include <string>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/number_text.hpp"
#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/builtins.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;
using vm::Tag;

// ---- Type tests ----------------------------------------------------------------------------

template <bool (*Test)(const Value&)>
Outcome type_test(vm::Context&, Execution& ex) {
    // A missing argument reads as undefined, so `typeof` with no arguments gives "undefined".
    auto [v] = take_args<1>(ex);
    ex.push(Value::boolean(Test(v)));
    return {};
}

bool test_numeric(const Value& v) { return vm::is_numeric(v); }
bool test_real(const Value& v) { return v.is_number(); }
bool test_int64(const Value& v) { return v.is_integer(); }
bool test_string(const Value& v) { return v.is_string(); }
bool test_struct(const Value& v) { return v.is_object(); }
bool test_array(const Value& v) { return v.is_array(); }
// True only for userdata that holds a `Pointer`; other userdata gives false.
bool test_ptr(const Value& v) { return v.is_user_data() && v.as_user_data()->is<Pointer>(); }

Outcome builtin_typeof(vm::Context& cx, Execution& ex) {
    auto [v] = take_args<1>(ex);
    // The switch covers every tag listed, and this starting value covers any other value.
    std::string_view name = "undefined";
    switch (v.tag()) {
        case Tag::Undefined: name = "undefined"; break;
        case Tag::Boolean: name = "bool"; break;
        case Tag::Integer: name = "int64"; break;
        case Tag::Float: name = "number"; break;
        case Tag::String: name = "string"; break;
        case Tag::Object: name = "struct"; break;
        case Tag::Array: name = "array"; break;
        case Tag::Closure:
        case Tag::Callback: name = "method"; break;
        case Tag::UserData: name = "ptr"; break;
    }
    ex.push(vm::intern_value(cx, name));
    return {};
}

// ---- Conversions ---------------------------------------------------------------------------

Outcome builtin_bool(vm::Context&, Execution& ex) {
    auto [v] = take_args<1>(ex);
    // Follows the VM's truthiness rule: 0.5 is false and 0.51 is true.
    ex.push(Value::boolean(vm::truthy(v)));
    return {};
}

Outcome builtin_int64(vm::Context& cx, Execution& ex) {
    auto [v] = take_args<1>(ex);
    // A value that does not convert returns the conversion's error and pushes nothing.
    ex.push(Value::integer(ANVIL_TRY(value_to_int64(cx, v))));
    return {};
}

Outcome builtin_real(vm::Context& cx, Execution& ex) {
    auto [v] = take_args<1>(ex);
    switch (v.tag()) {
        case Tag::Boolean:
        case Tag::Integer:
        // Booleans and integers widen, so true gives 1.0 and 3 gives 3.0.
        case Tag::Float: ex.push(Value::number(vm::numeric_to_float(v))); return {};
        case Tag::String:
            // The parse is strict: " 1", "." and "1e" give no value and end in the type error.
            // "1e400" gives infinity.
            if (std::optional<double> f = parse_float_text(v.as_string()->view())) {
                ex.push(Value::number(*f));
                return {};
            }
            break;
        case Tag::UserData:
            // Userdata may supply its own float. `pointer_null` supplies none and ends in the type
            // error.
            if (std::optional<double> f = v.as_user_data()->coerce_float(cx)) {
                ex.push(Value::number(*f));
                return {};
            }
            break;
        default: break;
    }
    // Every case that does not return above ends here, with an error naming the value's type.
    return unexpected(type_error("value coercible to float", v));
}

Outcome builtin_gml_pragma(vm::Context&, Execution& ex) {
    // Discards whatever arguments it was given, so the call leaves no results.
    ex.clear();
    return {};
}

// ---- Call stack ----------------------------------------------------------------------------

Outcome builtin_debug_get_callstack(vm::Context& cx, Execution& ex) {
    auto [limit_arg] = take_args<1>(ex);
    // An absent limit means every frame. A negative limit is refused as not a usize.
    std::optional<uint64_t> limit = ANVIL_TRY(arg_optional_usize(limit_arg));
    const auto& frames = ex.thread().frames;
    size_t n = frames.size();
    // The limit only ever shortens the list: 100 on a two-frame stack still gives 2 entries.
    if (limit && *limit < n) n = size_t(*limit);
    std::vector<Value> entries;
    entries.reserve(n);
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // Walks from the newest frame backward, so entry 0 is this builtin's own frame.
        const vm::Frame& f = frames[frames.size() - 1 - i];
        text.clear();
        if (f.is_callback()) {
            Value::callback(f.callback).display(text);
        } else if (auto location = f.location()) {
            text += location->first.view();
            text += ':';
            // The stored line is 0-based and is written 1-based, as "file:line".
            append_uint(text, location->second + 1);
        } else {
            // A closure frame with no source location falls back to the closure's display text.
            Value::closure(f.closure).display(text);
        }
        entries.push_back(vm::intern_value(cx, text));
    }
    ex.push(Value::array(vm::Array::from_values(cx, std::move(entries))));
    return {};
}

// ---- Calls ---------------------------------------------------------------------------------

Value unbound(vm::Context& cx, const Value& function) {
    // `arg_function` has already ensured the value is a closure or a callback. Only a bound
    // receiver leads to a rebind, so an unbound function passes on unchanged.
    bool bound = function.is_closure() ? !function.as_closure()->bound_this().is_undefined()
                                       : !function.as_callback()->bound_this().is_undefined();
    // Rebinding to undefined drops the receiver, so the callee takes the caller's `this`.
    return bound ? vm::rebind_this(cx, function, Value()) : function;
}

Outcome builtin_script_execute(vm::Context& cx, Execution& ex) {
    Value function = ANVIL_TRY(arg_function(ex.arg(0)));
    function = unbound(cx, function);
    vm::Thread& th = ex.thread();
    // The function value sits at the builtin's stack bottom with its arguments above it, so the
    // call's arguments start at `slot + 1`.
    const size_t slot = ex.stack_bottom();
    ANVIL_TRY(invoke_function(cx, th, function, slot + 1));
    // Erasing the function's slot shifts everything the call left above it down to the stack
    // bottom, so the callee's results become this builtin's results.
    th.stack.erase(th.stack.begin() + ptrdiff_t(slot));
    return {};
}

// `method_call` and `script_execute_ext`: the function called with a range of an array's elements.
template <bool Unbind>
Outcome call_with_array(vm::Context& cx, Execution& ex) {
    auto [function_arg, array_arg, offset_arg, count_arg] = take_args<4>(ex);
    Value function = ANVIL_TRY(arg_function(function_arg));
    vm::Array* array = ANVIL_TRY(arg_optional_array(array_arg));
    // A missing array means the function is called with no arguments.
    if (array) {
        std::optional<int64_t> offset = ANVIL_TRY(arg_optional_isize(offset_arg));
        std::optional<int64_t> count = ANVIL_TRY(arg_optional_isize(count_arg));
        // `array_range` checks the offset and count against the length. A negative count walks
        // backward: offset 2 with count -2 on three elements yields the indices 2 and 1.
        ArrayRange range = ANVIL_TRY(array_range(array->size(), offset, count));
        vm::Array::Ref values = array->borrow();
        for (uint64_t k = 0; k < range.size(); ++k) {
            // The pushed elements are the arguments that `invoke_function` reads from the stack
            // bottom.
            ex.push(values[range.backward ? range.end - 1 - k : range.start + k]);
        }
    }
    // Only `script_execute_ext` drops a bound receiver; `method_call` keeps it.
    if constexpr (Unbind) function = unbound(cx, function);
    ANVIL_TRY(invoke_function(cx, ex.thread(), function, ex.stack_bottom()));
    return {};
}

// ---- Arrays --------------------------------------------------------------------------------

Outcome builtin_array_concat(vm::Context& cx, Execution& ex) {
    uint64_t total = 0;
    // The first pass checks every argument's type and sums the lengths before anything is copied,
    // so a bad argument fails with no partial work.
    for (const Value& v : ex.args()) {
        vm::Array* a = ANVIL_TRY(arg_array(v));
        total += a->size();
    }
    // The total is checked against the arena's limit before the joined array is allocated.
    ANVIL_TRY(vm::check_array_length(cx.arena(), total, total));
    std::vector<Value> joined;
    joined.reserve(size_t(total));
    for (const Value& v : ex.args()) {
        // The cast needs no check because the first pass has already validated each argument.
        vm::Array::Ref values = v.as_array()->borrow();
        joined.insert(joined.end(), values.values().begin(), values.values().end());
    }
    // The arguments are cleared, so the joined array is the only result.
    ex.clear();
    ex.push(Value::array(vm::Array::from_values(cx, std::move(joined))));
    return {};
}

// ---- Structs and globals -------------------------------------------------------------------

Outcome builtin_struct_get(vm::Context& cx, Execution& ex) {
    auto [object_arg, key_arg] = take_args<2>(ex);
    vm::Object* object = ANVIL_TRY(arg_object(object_arg));
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    // The lookup also finds fields inherited from a parent, and a missing key gives undefined.
    ex.push(object->get_field(key).value_or(Value()));
    return {};
}

Outcome builtin_struct_set(vm::Context& cx, Execution& ex) {
    auto [object_arg, key_arg, value] = take_args<3>(ex);
    // The call only checks the type here, and the original value goes on to `vm::set_field`. A set
    // on a child creates its own field and leaves the parent's field untouched.
    ANVIL_TRY(arg_object(object_arg));
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    ANVIL_TRY(vm::set_field(cx, object_arg, key, value));  // a growth past the heap's ceiling is refused
    return {};
}

Outcome builtin_struct_exists(vm::Context& cx, Execution& ex) {
    auto [object_arg, key_arg] = take_args<2>(ex);
    vm::Object* object = ANVIL_TRY(arg_object(object_arg));
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    // A field stored as undefined still has a value here, so it counts as existing.
    ex.push(Value::boolean(object->get_field(key).has_value()));
    return {};
}

Outcome builtin_struct_remove(vm::Context& cx, Execution& ex) {
    auto [object_arg, key_arg] = take_args<2>(ex);
    vm::Object* object = ANVIL_TRY(arg_object(object_arg));
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    // Removing a name held only by the parent leaves it readable through the child.
    object->remove_field(cx, key);
    return {};
}

Outcome builtin_struct_get_names(vm::Context& cx, Execution& ex) {
    auto [object_arg] = take_args<1>(ex);
    vm::Object* object = ANVIL_TRY(arg_object(object_arg));
    std::vector<Value> names;
    {
        vm::Object::Ref fields = object->borrow();
        names.reserve(fields.fields().size());
        // Collects the object's own field names in the order the field table visits them.
        fields.fields().for_each([&](vm::String* key, const Value&) { names.push_back(Value::string(key)); });
    }
    ex.push(Value::array(vm::Array::from_values(cx, std::move(names))));
    return {};
}

Outcome builtin_struct_names_count(vm::Context&, Execution& ex) {
    auto [object_arg] = take_args<1>(ex);
    vm::Object* object = ANVIL_TRY(arg_object(object_arg));
    // Counts the object's own fields, as three for the test child that also inherits a field.
    ex.push(Value::integer(int64_t(object->size())));
    return {};
}

Outcome builtin_variable_global_get(vm::Context& cx, Execution& ex) {
    auto [key_arg] = take_args<1>(ex);
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    // Looks up the context's globals object, and a missing name gives undefined.
    ex.push(cx.globals().get_field(key).value_or(Value()));
    return {};
}

Outcome builtin_variable_global_set(vm::Context& cx, Execution& ex) {
    auto [key_arg, value] = take_args<2>(ex);
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    cx.globals().set_field(cx, key, value);
    return {};
}

Outcome builtin_variable_global_exists(vm::Context& cx, Execution& ex) {
    auto [key_arg] = take_args<1>(ex);
    vm::String* key = ANVIL_TRY(require_key(cx, key_arg));
    ex.push(Value::boolean(cx.globals().get_field(key).has_value()));
    return {};
}

// These are the script-visible names. `script_execute_ext` takes the unbinding form of
// `call_with_array` and `method_call` the form that keeps the bound receiver.
constexpr BuiltinEntry kTypesBuiltins[] = {
    {"gml_pragma", builtin_gml_pragma},
    {"typeof", builtin_typeof},
    {"bool", builtin_bool},
    {"int64", builtin_int64},
    {"real", builtin_real},
    {"is_numeric", type_test<test_numeric>},
    {"is_real", type_test<test_real>},
    {"is_int64", type_test<test_int64>},
    {"is_string", type_test<test_string>},
    {"is_struct", type_test<test_struct>},
    {"is_array", type_test<test_array>},
    {"is_ptr", type_test<test_ptr>},
    {"debug_get_callstack", builtin_debug_get_callstack},
    {"script_execute", builtin_script_execute},
    {"script_execute_ext", call_with_array<true>},
    {"method_call", call_with_array<false>},
    {"array_concat", builtin_array_concat},
    {"struct_get", builtin_struct_get},
    {"struct_set", builtin_struct_set},
    {"struct_exists", builtin_struct_exists},
    {"struct_remove", builtin_struct_remove},
    {"struct_get_names", builtin_struct_get_names},
    {"struct_names_count", builtin_struct_names_count},
    {"variable_global_get", builtin_variable_global_get},
    {"variable_global_set", builtin_variable_global_set},
    {"variable_global_exists", builtin_variable_global_exists},
};

}  // namespace

void types_lib(vm::Context& cx, vm::MagicSet& set) {
    // `pointer_null` is userdata holding a `Pointer`, so `typeof` gives "ptr" and `is_ptr` is true
    // for it.
    register_userdata_constant(set, cx, "pointer_null", vm::UserData::create(cx, Pointer{0}));
    register_builtins(set, cx, kTypesBuiltins);
}

}  // namespace anvil::stdlib
