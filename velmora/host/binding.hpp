#pragma once
// Builtin binding: every native builtin reaches scripts as a read-only global holding a callback.
//
// A builtin is a plain function whose parameters say how its arguments convert and whose return
// type says what it leaves on the stack:
//
//   Result<vm::Value, InvalidId> sprite_get_width(BuiltinCall& call, int64_t sprite);
//   Result<void, DrawStateUnavailable> draw_set_halign(vm::Context& cx, int32_t align);
//   int64_t room_speed_now();
//
// The first parameter may be `BuiltinCall&` or `vm::Context&` (given, not read from the
// arguments); every other parameter is read, left to right, by its `ArgReader`. A module lists its
// builtins in one table, one row each:
//
//   const BuiltinRow kTextBuiltins[] = {
//       VELMORA_API_BUILTIN(text, draw_set_halign),
//       ...
//   };
//
// The row carries the builtin's native path ("velmora::runner::api::text::draw_set_halign") and
// its wrapper `call_builtin<&draw_set_halign>`, which runs every call:
//   1. reads the arguments in place from the thread's stack above the call's bottom (a missing
//      argument reads as undefined, except where a reader says "no parameter"; surplus arguments
//      are never looked at) and converts them; a failed conversion cuts the arguments away and is
//      the call's error, the body not run;
//   2. runs the body; a failing body's error (any host error, `vm::TypeError`, `RuntimeError` or
//      `VmError`) is the call's error, with the arguments cut away;
//   3. on success cuts the stack back to the call's bottom and pushes the results: one undefined
//      for `void`, the value for one result, a two-element array for a pair;
//   4. on every exit cuts the thread's `this` stack back to its length at the call.
// Nothing is allocated on the way once the thread's stack has grown, except error values and
// results that are heap values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/host/host_error.hpp"

namespace velmora::host {

// ---- What a body receives ------------------------------------------------------------------

class BuiltinCall {
public:
    BuiltinCall(vm::Context& cx, vm::Execution& ex, uint64_t captured) : cx_(cx), ex_(ex), captured_(captured) {}

    vm::Context& cx() const { return cx_; }
    vm::Execution& execution() const { return ex_; }
    vm::Thread& thread() const { return ex_.thread(); }
    // The value bound into the callback when it was made (a magic-enum function's table index).
    uint64_t captured() const { return captured_; }
    // The caller's `this`: the top of the thread's `this` stack (in an object event, the running
    // instance's user data), or undefined when the stack is empty.
    vm::Value caller_this() const {
        const auto& stack = ex_.thread().this_stack;
        return stack.empty() ? vm::Value() : stack.back();
    }

private:
    vm::Context& cx_;
    vm::Execution& ex_;
    uint64_t captured_;
};

// ---- Reading arguments ---------------------------------------------------------------------

// The arguments of one call, read in order in place.
class ArgCursor {
public:
    explicit ArgCursor(std::span<const vm::Value> args) : args_(args) {}

    // The next argument, or null when none is left.
    const vm::Value* next() { return pos_ < args_.size() ? &args_[pos_++] : nullptr; }
    // The next argument; undefined when none is left.
    vm::Value next_or_undefined() {
        const vm::Value* v = next();
        return v ? *v : vm::Value();
    }
    // The arguments not read yet, in place: valid until the body pushes onto the thread's stack or
    // runs script code (the wrapper cuts them only after the body).
    std::span<const vm::Value> rest() {
        auto r = args_.subspan(pos_);
        pos_ = args_.size();
        return r;
    }

private:
    std::span<const vm::Value> args_;
    size_t pos_ = 0;
};

// How a parameter of type T is read: `static Result<T, E> read(ArgCursor&)` for any error kind E.
// Modules add their own (enum members, user-data payloads, ids) beside these.
template <class T>
struct ArgReader;

// The pointer-sized integers, named apart from u64 and i64 in their errors.
struct Usize {
    uint64_t value;
};
struct Isize {
    int64_t value;
};

namespace binding_detail {
template <class T, Result<T, vm::TypeError> (*Convert)(const vm::Value&)>
struct OneValue {
    static Result<T, vm::TypeError> read(ArgCursor& args) { return Convert(args.next_or_undefined()); }
};
inline Result<Usize, vm::TypeError> usize_of(const vm::Value& v) {
    auto r = vm::from_value_usize(v);
    if (!r) return unexpected(std::move(r).error());
    return Usize{*r};
}
inline Result<Isize, vm::TypeError> isize_of(const vm::Value& v) {
    auto r = vm::from_value_isize(v);
    if (!r) return unexpected(std::move(r).error());
    return Isize{*r};
}

// The numeric conversions with their common case inline: an integer in range (or any float for
// the float kinds, but for an f32 beyond the float range or NaN) is converted here; every other
// value takes the general conversion, which gives the same results and every error.
template <class T, Result<T, vm::TypeError> (*Convert)(const vm::Value&)>
[[gnu::always_inline]] inline Result<T, vm::TypeError> integer_of(const vm::Value& v) {
    if (v.is_integer()) [[likely]] {
        const int64_t i = v.as_integer();
        if constexpr (std::is_same_v<T, int64_t>) {
            return i;
        } else if constexpr (std::is_same_v<T, uint64_t>) {
            if (i >= 0) return uint64_t(i);
        } else if constexpr (std::is_signed_v<T>) {
            if (i >= int64_t(std::numeric_limits<T>::min()) && i <= int64_t(std::numeric_limits<T>::max())) return T(i);
        } else {
            if (i >= 0 && uint64_t(i) <= uint64_t(std::numeric_limits<T>::max())) return T(i);
        }
    }
    return Convert(v);
}

[[gnu::always_inline]] inline Result<int64_t, vm::TypeError> i64_of(const vm::Value& v) {
    return integer_of<int64_t, vm::from_value_i64>(v);
}

[[gnu::always_inline]] inline Result<double, vm::TypeError> f64_of(const vm::Value& v) {
    if (v.is_float()) [[likely]]
        return v.as_float();
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return vm::from_value_f64(v);
}

[[gnu::always_inline]] inline Result<float, vm::TypeError> f32_of(const vm::Value& v) {
    if (v.is_float()) [[likely]] {
        const double d = v.as_float();
        if (d <= double(std::numeric_limits<float>::max()) && d >= -double(std::numeric_limits<float>::max()))
            return static_cast<float>(d);
    } else if (v.is_integer()) {
        return static_cast<float>(static_cast<double>(v.as_integer()));
    }
    return vm::from_value_f32(v);
}

}  // namespace binding_detail

template <> struct ArgReader<int8_t> : binding_detail::OneValue<int8_t, binding_detail::integer_of<int8_t, vm::from_value_i8>> {};
template <> struct ArgReader<uint8_t> : binding_detail::OneValue<uint8_t, binding_detail::integer_of<uint8_t, vm::from_value_u8>> {};
template <> struct ArgReader<int16_t> : binding_detail::OneValue<int16_t, binding_detail::integer_of<int16_t, vm::from_value_i16>> {};
template <> struct ArgReader<uint16_t> : binding_detail::OneValue<uint16_t, binding_detail::integer_of<uint16_t, vm::from_value_u16>> {};
template <> struct ArgReader<int32_t> : binding_detail::OneValue<int32_t, binding_detail::integer_of<int32_t, vm::from_value_i32>> {};
template <> struct ArgReader<uint32_t> : binding_detail::OneValue<uint32_t, binding_detail::integer_of<uint32_t, vm::from_value_u32>> {};
template <> struct ArgReader<int64_t> : binding_detail::OneValue<int64_t, binding_detail::integer_of<int64_t, vm::from_value_i64>> {};
template <> struct ArgReader<uint64_t> : binding_detail::OneValue<uint64_t, binding_detail::integer_of<uint64_t, vm::from_value_u64>> {};
template <> struct ArgReader<Usize> : binding_detail::OneValue<Usize, binding_detail::usize_of> {};
template <> struct ArgReader<Isize> : binding_detail::OneValue<Isize, binding_detail::isize_of> {};
template <> struct ArgReader<float> : binding_detail::OneValue<float, binding_detail::f32_of> {};
template <> struct ArgReader<double> : binding_detail::OneValue<double, binding_detail::f64_of> {};
// A string, never made from another kind ("type error, expected string, found integer").
template <> struct ArgReader<vm::String*> : binding_detail::OneValue<vm::String*, anvil::stdlib::arg_string> {};

// An array ("type error, expected Array, found ...").
template <> struct ArgReader<vm::Array*> : binding_detail::OneValue<vm::Array*, anvil::stdlib::arg_array> {};

// Any value as it is.
template <>
struct ArgReader<vm::Value> {
    static Result<vm::Value, vm::TypeError> read(ArgCursor& args) { return args.next_or_undefined(); }
};

// A truth value, which never fails: missing or undefined is false, a boolean itself, an integer
// above 0, a float above 0.5 (NaN false), any other kind true.
template <>
struct ArgReader<bool> {
    static Result<bool, vm::TypeError> read(ArgCursor& args) { return vm::truthy(args.next_or_undefined()); }
};

// Every argument not read yet, in place.
struct RestArgs {
    std::span<const vm::Value> values;
};
template <>
struct ArgReader<RestArgs> {
    static Result<RestArgs, vm::TypeError> read(ArgCursor& args) { return RestArgs{args.rest()}; }
};

// ---- Results -------------------------------------------------------------------------------

// Results pushed one by one (at most four) instead of as one value: the object-iteration callback
// leaves two values or none.
struct ResultValues {
    std::array<vm::Value, 4> values{};
    uint8_t count = 0;
};

namespace binding_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<Result<T, E>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class A>
struct IsPair<std::array<A, 2>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

vm::Value pair_to_array(vm::Context& cx, const vm::Value& a, const vm::Value& b);

// One native result as a script value.
template <class T>
vm::Value to_value(vm::Context& cx, const T& v) {
    if constexpr (std::is_same_v<T, vm::Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        return vm::Value::boolean(v);
    } else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, Usize>) {
        const uint64_t u = [&] {
            if constexpr (std::is_same_v<T, Usize>) return v.value;
            else return v;
        }();
        return u <= uint64_t(INT64_MAX) ? vm::Value::integer(int64_t(u)) : vm::Value::number(double(u));
    } else if constexpr (std::is_integral_v<T>) {
        return vm::Value::integer(int64_t(v));
    } else if constexpr (std::is_same_v<T, Isize>) {
        return vm::Value::integer(v.value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return vm::Value::number(double(v));
    } else if constexpr (std::is_same_v<T, vm::String*>) {
        return vm::Value::string(v);
    } else if constexpr (IsOptional<T>::value) {
        return v ? to_value(cx, *v) : vm::Value();
    } else if constexpr (IsPair<T>::value) {
        const auto& [a, b] = v;
        return pair_to_array(cx, to_value(cx, a), to_value(cx, b));
    } else {
        static_assert(std::is_same_v<T, vm::Value>, "no script value for this result type");
    }
}

// Inline into each wrapper, so the result is built where it is pushed (a result built in the
// wrapper and read back whole by an out-of-line push waits on the store it was built by).
template <class T>
[[gnu::always_inline]] inline void push_results(BuiltinCall& call, T&& result) {
    vm::Execution& ex = call.execution();
    vm::check_slice_bottom(ex.stack_bottom(), ex.thread().stack.size());
    ex.clear();
    using R = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<R, ResultValues>) {
        for (uint8_t i = 0; i < result.count; ++i) ex.push(result.values[i]);
    } else {
        ex.push(to_value(call.cx(), result));
    }
}

// Any error a reader or a body returns, as the call's error.
template <class E>
vm::VmError to_vm_error(E&& e) {
    using D = std::remove_cvref_t<E>;
    if constexpr (std::is_same_v<D, vm::VmError> || std::is_same_v<D, vm::RuntimeError>) {
        return vm::VmError(std::forward<E>(e));
    } else {
        return vm::VmError(vm::RuntimeError(D(std::forward<E>(e))));
    }
}

template <class E>
[[gnu::cold, gnu::noinline]] Result<void, vm::VmError> failed(vm::Execution& ex, E&& e) {
    vm::check_slice_bottom(ex.stack_bottom(), ex.thread().stack.size());
    ex.clear();
    return unexpected(to_vm_error(std::forward<E>(e)));
}

// Cuts the thread's `this` stack back to its length at the call, on every exit.
class ThisRestore {
public:
    explicit ThisRestore(vm::Execution& ex) : ex_(ex) {}
    ~ThisRestore() {
        auto& stack = ex_.thread().this_stack;
        if (stack.size() > ex_.this_bottom()) stack.resize(ex_.this_bottom());
    }

private:
    vm::Execution& ex_;
};

template <class F>
struct BodyTraits;
template <class R, class... Ps>
struct BodyTraits<R (*)(Ps...)> {
    using Return = R;
    using Params = std::tuple<Ps...>;
};

template <class P>
inline constexpr bool kGiven = std::is_same_v<P, BuiltinCall&> || std::is_same_v<P, vm::Context&>;

// Runs the body once every argument is converted, and pushes its results.
template <auto Body, class... Got>
Result<void, vm::VmError> run_body(BuiltinCall& call, Got&&... got) {
    using Traits = BodyTraits<decltype(Body)>;
    using R = typename Traits::Return;
    auto invoke = [&]() -> decltype(auto) {
        if constexpr (std::tuple_size_v<typename Traits::Params> > 0) {
            using First = std::tuple_element_t<0, typename Traits::Params>;
            if constexpr (std::is_same_v<First, BuiltinCall&>) return Body(call, std::forward<Got>(got)...);
            else if constexpr (std::is_same_v<First, vm::Context&>) return Body(call.cx(), std::forward<Got>(got)...);
            else return Body(std::forward<Got>(got)...);
        } else {
            return Body();
        }
    };
    if constexpr (std::is_void_v<R>) {
        invoke();
        push_results(call, vm::Value());
    } else if constexpr (IsResult<R>::value) {
        R r = invoke();
        if (!r) return failed(call.execution(), std::move(r).error());
        if constexpr (std::is_void_v<typename R::value_type>) push_results(call, vm::Value());
        else push_results(call, std::move(r).value());
    } else {
        push_results(call, invoke());
    }
    return {};
}

template <auto Body, class Params, size_t I = 0>
struct ReadArgs {
    template <class... Got>
    static Result<void, vm::VmError> run(BuiltinCall& call, ArgCursor& args, Got&&... got) {
        if constexpr (I == std::tuple_size_v<Params>) {
            return run_body<Body>(call, std::forward<Got>(got)...);
        } else {
            using P = std::tuple_element_t<I, Params>;
            if constexpr (I == 0 && kGiven<P>) {
                return ReadArgs<Body, Params, I + 1>::run(call, args);
            } else {
                auto r = ArgReader<std::remove_cvref_t<P>>::read(args);
                if (!r) [[unlikely]]
                    return failed(call.execution(), std::move(r).error());
                return ReadArgs<Body, Params, I + 1>::run(call, args, std::forward<Got>(got)..., std::move(r).value());
            }
        }
    }
};

}  // namespace binding_detail

// What a builtin's callback runs: the wrapper of one body, with the value bound into the callback.
using HostFn = Result<void, vm::VmError> (*)(vm::Context& cx, vm::Execution& ex, uint64_t captured);

template <auto Body>
Result<void, vm::VmError> call_builtin(vm::Context& cx, vm::Execution& ex, uint64_t captured) {
    binding_detail::ThisRestore restore(ex);
    vm::check_slice_bottom(ex.stack_bottom(), ex.thread().stack.size());
    BuiltinCall call(cx, ex, captured);
    ArgCursor args(ex.args());
    using Params = typename binding_detail::BodyTraits<decltype(Body)>::Params;
    return binding_detail::ReadArgs<Body, Params>::run(call, args);
}

// ---- Rows and callbacks --------------------------------------------------------------------

// One builtin: its native path (the script name is the last "::" segment) and its wrapper.
struct BuiltinRow {
    std::string_view native_path;
    HostFn fn;
};

template <auto Body>
constexpr BuiltinRow builtin_row(std::string_view native_path) {
    return {native_path, &call_builtin<Body>};
}

// A row for a function named by its qualified path, `VELMORA_BUILTIN(velmora::runner::api::asset_to_string)`,
// or for a builtin of an API module, `VELMORA_API_BUILTIN(drawing, draw_sprite)`.
#define VELMORA_BUILTIN(path) ::velmora::host::builtin_row<&path>(#path)
#define VELMORA_API_BUILTIN(module, name)                                   \
    ::velmora::host::builtin_row<&::velmora::runner::api::module::name>( \
        "velmora::runner::api::" #module "::" #name)

// The native side of a builtin's callback: its wrapper and the value bound into it.
class HostCallbackFn final : public vm::CallbackFn {
public:
    HostCallbackFn(HostFn fn, uint64_t captured) : fn_(fn), captured_(captured) {}
    Result<void, vm::VmError> call(vm::Context& cx, vm::Execution& ex) override { return fn_(cx, ex, captured_); }
    uint64_t captured() const { return captured_; }

private:
    HostFn fn_;
    uint64_t captured_;
};

// The callback of one builtin: two heap cells, the native function with its bound value and the
// `Callback` (whose bound `this` every host caller leaves undefined).
vm::Callback* new_builtin_callback(vm::Context& cx, HostFn fn, uint64_t captured = 0,
                                   const vm::Value& bound_this = vm::Value());

// ---- Registration --------------------------------------------------------------------------

// What the registration steps work on: the heap and the global set under construction.
struct Registration {
    vm::Context& cx;
    vm::MagicSet& set;
};

// The text after the last "::" of a native path; a path without "::" stops the program.
std::string_view script_name_of(std::string_view native_path);

// A new read-only global holding the value: its position, or `DuplicateMagicName` with the name
// when the name is already taken (the set is then unchanged).
Result<uint32_t, DuplicateMagicName> insert_global(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                   vm::Callback* callback);
Result<uint32_t, DuplicateMagicName> insert_global_integer(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                           int64_t value);
Result<uint32_t, DuplicateMagicName> insert_global_value(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                         const vm::Value& value);
Result<uint32_t, DuplicateMagicName> insert_global_string(vm::MagicSet& set, vm::Context& cx, vm::String* name,
                                                          vm::String* value);

// Named constants: intern the name, then insert.
Result<uint32_t, DuplicateMagicName> define_integer_constant(Registration& r, std::string_view name, int64_t value);
Result<uint32_t, DuplicateMagicName> define_value_constant(Registration& r, std::string_view name,
                                                           const vm::Value& value);
Result<uint32_t, DuplicateMagicName> define_string_constant(Registration& r, std::string_view name,
                                                            vm::String* value);

// The builtins whose duplicate name fails start-up with `DuplicateMagicName` instead of stopping.
inline constexpr std::array<std::string_view, 10> kBuiltinsReturningDuplicates = {
    "format", "fmt", "tattletale_report_error_without_panic", "assert", "assert_eq", "assert_neq",
    "assert_defined", "instance_create_depth", "instance_create_layer", "instance_destroy",
};

// Registers one builtin under the last segment of its native path. A name already taken stops the
// program with "name already existed!: DuplicateMagicName(\"name\")", except for the builtins of
// `kBuiltinsReturningDuplicates`, which return the error.
Result<void, DuplicateMagicName> register_builtin(Registration& r, const BuiltinRow& row);
// Every row of a table in order; the first error returned ends it.
Result<void, DuplicateMagicName> register_builtin_table(Registration& r, std::span<const BuiltinRow> rows);
// Registers a callback under a given name with a bound value; a taken name fails with it.
Result<void, DuplicateMagicName> register_named_builtin(Registration& r, std::string_view name, HostFn fn,
                                                       uint64_t captured);

}  // namespace velmora::host
