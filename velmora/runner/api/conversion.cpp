/*
 * Turns the script arguments under an ArgCursor into the typed values the builtins take:
 * coordinate pairs, a colour with alpha, string pairs, runs of f64 values, fact values, optional
 * integers and array-iteration pairs. Each reader consumes arguments in order and stops at the
 * first one that is missing or fails to convert. It then returns a vm::TypeError that names what
 * was expected, or passes a converter's own error through unchanged.
 */
#include "velmora/runner/api/conversion.hpp"

#include <cmath>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"

namespace velmora::runner::api {

namespace {

// The error for an argument that was never passed: the expected text paired with "no parameter".
vm::TypeError no_parameter(std::string_view expected) { return vm::TypeError{std::string(expected), "no parameter"}; }

// Reads x, then y, through Convert; y is only fetched once x has converted, so a bad x is reported
// even when y is missing too.
template <class T, Result<T, vm::TypeError> (*Convert)(const vm::Value&)>
Result<Xy<T>, vm::TypeError> xy_args(ArgCursor& args, std::string_view x_expected, std::string_view y_expected) {
    const vm::Value* x = args.next();
    if (!x) return unexpected(no_parameter(x_expected));
    auto cx = Convert(*x);
    if (!cx) return unexpected(std::move(cx).error());
    const vm::Value* y = args.next();
    if (!y) return unexpected(no_parameter(y_expected));
    auto cy = Convert(*y);
    if (!cy) return unexpected(std::move(cy).error());
    return Xy<T>{*cx, *cy};
}

}  // namespace

Result<Xy<float>, vm::TypeError> xy_f32_args(ArgCursor& args) {
    return xy_args<float, vm::from_value_f32>(args, "an f32 argument for an x-coordinate",
                                              "an f32 argument for a y-coordinate");
}

Result<Xy<int32_t>, vm::TypeError> xy_i32_args(ArgCursor& args) {
    return xy_args<int32_t, vm::from_value_i32>(args, "an i32 argument for an x-coordinate",
                                                "an i32 argument for a y-coordinate");
}

Result<Xy<uint32_t>, vm::TypeError> xy_u32_args(ArgCursor& args) {
    return xy_args<uint32_t, vm::from_value_u32>(args, "a u32 argument for an x-coordinate",
                                                 "a u32 argument for a y-coordinate");
}

Result<Rgba, vm::TypeError> rgb_alpha_args(ArgCursor& args) {
    const vm::Value* colour = args.next();
    if (!colour) return unexpected(no_parameter("an i32 argument for the rgb colors"));
    // The colour is read as a 64-bit integer and only its low three bytes are used below, red
    // lowest: 0x0000FF is pure red, and anything above bit 23 is dropped.
    auto rgb = vm::from_value_i64(*colour);
    if (!rgb) return unexpected(std::move(rgb).error());
    const vm::Value* alpha = args.next();
    if (!alpha) return unexpected(no_parameter("an f64 argument for a image_alpha"));
    auto a = vm::from_value_f64(*alpha);
    if (!a) return unexpected(std::move(a).error());
    // Clamped first, so the truncation below stays in range; NaN fails both tests and gives 0.
    const double scaled = *a * 255.0;
    // For example, 0.5 gives 127.5, which truncates to 127; 1.2 gives 255 and -1 gives 0.
    const uint8_t alpha_byte = scaled >= 255.0 ? 255 : scaled > 0.0 ? uint8_t(scaled) : 0;
    const auto bits = uint64_t(*rgb);
    return Rgba{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), alpha_byte};
}

Result<StringPair, vm::TypeError> string_pair_args(ArgCursor& args) {
    // next_or_undefined hands a missing argument to arg_string as undefined, so arg_string's error
    // reports the gap rather than a "no parameter" one.
    auto first = anvil::stdlib::arg_string(args.next_or_undefined());
    if (!first) return unexpected(std::move(first).error());
    auto second = anvil::stdlib::arg_string(args.next_or_undefined());
    if (!second) return unexpected(std::move(second).error());
    return StringPair{*first, *second};
}

Result<FourF64, vm::TypeError> f64_args(ArgCursor& args) {
    FourF64 out{};
    // Each slot of out.values is filled in order from the next argument; a missing argument is
    // converted as undefined and fails there.
    for (double& v : out.values) {
        auto r = vm::from_value_f64(args.next_or_undefined());
        if (!r) return unexpected(std::move(r).error());
        v = *r;
    }
    return out;
}

Result<std::optional<FactValue>, vm::TypeError> fact_value_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    switch (v.tag()) {
        // A missing argument reads as undefined and so gives an empty optional rather than an
        // error.
        case vm::Tag::Undefined: return std::optional<FactValue>();
        // Booleans become the numbers 1 and 0, floats are narrowed to single precision, and
        // strings are copied out of the VM.
        case vm::Tag::Boolean: return std::optional<FactValue>(FactValue(v.as_boolean() ? 1.0f : 0.0f));
        case vm::Tag::Integer: return std::optional<FactValue>(FactValue(v.as_integer()));
        case vm::Tag::Float: return std::optional<FactValue>(FactValue(float(v.as_float())));
        case vm::Tag::String: return std::optional<FactValue>(FactValue(std::string(v.as_string()->view())));
        default: return unexpected(anvil::stdlib::type_error("a string, int, bool, float, or undefined", v));
    }
}

Result<std::optional<int64_t>, vm::TypeError> optional_i64_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    if (v.is_undefined()) return std::optional<int64_t>();
    auto r = vm::from_value_i64(v);
    if (!r) return unexpected(std::move(r).error());
    return std::optional<int64_t>(*r);
}

Result<ObjectIterArgs, vm::TypeError> object_iter_args(ArgCursor& args) {
    const vm::Value array = args.next_or_undefined();
    // The first argument must be an array and the second a usize index; the index is not checked
    // against the array's length here.
    if (!array.is_array()) return unexpected(anvil::stdlib::type_error("Array", array));
    auto index = vm::from_value_usize(args.next_or_undefined());
    if (!index) return unexpected(std::move(index).error());
    return ObjectIterArgs{array.as_array(), *index};
}

}  // namespace velmora::runner::api
