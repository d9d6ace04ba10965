#pragma once
// The one argument protocol of every standard-library builtin, and the conversions and shared
// operations the builtins state their arguments in.
//
// A builtin takes all its arguments out of its window first (`take_args`, which cuts the stack back
// to the window's bottom), converts them left to right, returns the first failing conversion as its
// error, runs its body and pushes its results at the bottom. A missing argument reads as undefined;
// surplus arguments are dropped. There is no arity check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "anvil/stdlib/errors.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/user_data.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {
class Array;
class Context;
class Object;
class String;
}  // namespace anvil::vm

namespace anvil::stdlib {

using vm::Value;

// What a native builtin returns: nothing (its results are on the stack) or the error the script sees.
using Outcome = Result<void, vm::VmError>;

// The first N arguments (undefined for those not given); the window is cut back to its bottom.
template <size_t N>
std::array<Value, N> take_args(vm::Execution& ex) {
    std::array<Value, N> a;
    std::span<const Value> given = ex.args();
    for (size_t i = 0; i < N && i < given.size(); ++i) a[i] = given[i];
    ex.clear();
    return a;
}

vm::TypeError type_error(std::string_view expected, const Value& found);

// ---- Conversions ---------------------------------------------------------------------------

Result<vm::Object*, vm::TypeError> arg_object(const Value& v);
Result<vm::Array*, vm::TypeError> arg_array(const Value& v);
// Absent for undefined.
Result<vm::Array*, vm::TypeError> arg_optional_array(const Value& v);
// Only a string: no other kind is turned into one.
Result<vm::String*, vm::TypeError> arg_string(const Value& v);
// A closure or a callback.
Result<Value, vm::TypeError> arg_function(const Value& v);
Result<vm::UserData*, vm::TypeError> arg_user_data(const Value& v);
// A user data of native type T: a non-userdata fails with a `TypeError` naming "UserData", a
// user data of another type with `BadUserDataType`.
template <class T>
Result<T*, vm::RuntimeError> arg_payload(const Value& v) {
    if (!v.is_user_data()) return unexpected(vm::RuntimeError(type_error("UserData", v)));
    return v.as_user_data()->downcast<T>();
}
Result<std::optional<int64_t>, vm::TypeError> arg_optional_isize(const Value& v);
// The first four arguments as floats, in order (a missing one fails as undefined); the rest dropped.
Result<std::array<double, 4>, vm::TypeError> f64_args(std::span<const Value> args);
Result<std::optional<uint64_t>, vm::TypeError> arg_optional_usize(const Value& v);

// ---- Shared operations ---------------------------------------------------------------------

// The library's loose equality (searches of arrays and lists): numbers compare by value across
// booleans, integers and floats, strings by text, heap values by identity. Never fails.
bool values_equal(const Value& a, const Value& b);

// A value naming a field or global, as an interned string: strings, booleans, integers, floats
// and user data with a string form; nothing for the other kinds.
std::optional<vm::String*> key_to_string(vm::Context& cx, const Value& v);
// The same, failing with "key not coercible to string".
Result<vm::String*, vm::RuntimeError> require_key(vm::Context& cx, const Value& v);

// `int64`: numbers truncated with saturation, decimal texts parsed exactly, user data through its
// integer coercion.
Result<int64_t, vm::RuntimeError> value_to_int64(vm::Context& cx, const Value& v);

// An array of strings (expected "array" in lower case, then "string" per element).
Result<std::vector<vm::String*>, vm::TypeError> strings_from_array(const Value& v);

// The positions an optional offset and count select in an array of `len` elements: [start, end),
// read backwards (from end - 1 down to start) when the count was negative.
struct ArrayRange {
    uint64_t start;
    uint64_t end;
    bool backward;
    uint64_t size() const { return end - start; }
};
Result<ArrayRange, vm::RuntimeError> array_range(uint64_t len, std::optional<int64_t> offset,
                                                 std::optional<int64_t> count);

// Calls a closure or callback with the values above `bottom` on the thread's stack as its
// arguments; on success its results replace them. A failure comes back as the call error (the
// callee's error with the script call stack); a call error raised further in is passed on as is.
Result<void, vm::RuntimeError> invoke_function(vm::Context& cx, vm::Thread& thread, const Value& function,
                                               size_t bottom);

}  // namespace anvil::stdlib
