#pragma once
// The host's shared argument conversions. Each reads the next arguments of a call in place and
// gives the converted values or the first `TypeError`; nothing is allocated except the copy of a
// world-fact text. Builtins name them by parameter type (`Xy<float>`, `Rgba`, `StringPair`, ...),
// and the binding reads each parameter with its `ArgReader`.
//
// The coordinate and colour conversions tell a missing argument apart ("no parameter"); every
// other conversion reads a missing argument as undefined.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "anvil/stdlib/buffer.hpp"
#include "anvil/util/generational_arena.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "t2/facts/world_fact.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::host {

template <class T>
struct Xy {
    T x;
    T y;
    friend bool operator==(const Xy&, const Xy&) = default;
};

// A colour's four bytes.
struct Rgba {
    uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An optional anchor: none for a missing or undefined argument.
struct Anchor {
    std::optional<std::array<float, 2>> value;
};

// An optional colour with its alpha: none when no argument is left.
struct OptionalRgba {
    std::optional<Rgba> value;
};

struct StringPair {
    vm::String* first;
    vm::String* second;
};

// A script buffer: user data holding a `DsBuffer`. Other user data fails with "DsBuffer", "a
// different buffer"; any other value with "user data" and the value's kind.
struct BufferArg {
    anvil::stdlib::DsBuffer* buffer;
};
Result<BufferArg, vm::TypeError> buffer_arg(ArgCursor& args);

struct FourF64 {
    std::array<double, 4> values;
};

struct ObjectIterArgs {
    vm::Array* array;
    uint64_t index;
};

namespace conversion_detail {

[[gnu::cold]] vm::TypeError no_parameter(std::string_view expected);

template <class T, Result<T, vm::TypeError> (*Convert)(const vm::Value&)>
Result<Xy<T>, vm::TypeError> xy_args(ArgCursor& args, std::string_view x_expected, std::string_view y_expected) {
    const vm::Value* x = args.next();
    if (!x) [[unlikely]] return unexpected(no_parameter(x_expected));
    auto cx = Convert(*x);
    if (!cx) [[unlikely]] return unexpected(std::move(cx).error());
    const vm::Value* y = args.next();
    if (!y) [[unlikely]] return unexpected(no_parameter(y_expected));
    auto cy = Convert(*y);
    if (!cy) [[unlikely]] return unexpected(std::move(cy).error());
    return Xy<T>{*cx, *cy};
}

}  // namespace conversion_detail

inline Result<Xy<float>, vm::TypeError> xy_f32_args(ArgCursor& args) {
    return conversion_detail::xy_args<float, binding_detail::f32_of>(args, "an f32 argument for an x-coordinate",
                                                                 "an f32 argument for a y-coordinate");
}
inline Result<Xy<int32_t>, vm::TypeError> xy_i32_args(ArgCursor& args) {
    return conversion_detail::xy_args<int32_t, binding_detail::integer_of<int32_t, vm::from_value_i32>>(args, "an i32 argument for an x-coordinate",
                                                                   "an i32 argument for a y-coordinate");
}
inline Result<Xy<uint32_t>, vm::TypeError> xy_u32_args(ArgCursor& args) {
    return conversion_detail::xy_args<uint32_t, binding_detail::integer_of<uint32_t, vm::from_value_u32>>(args, "a u32 argument for an x-coordinate",
                                                                    "a u32 argument for a y-coordinate");
}

// A colour (red in the lowest byte, bits above 23 ignored) and an alpha in 0..1.
inline Result<Rgba, vm::TypeError> rgb_alpha_args(ArgCursor& args) {
    const vm::Value* colour = args.next();
    if (!colour) [[unlikely]] return unexpected(conversion_detail::no_parameter("an i32 argument for the rgb colors"));
    auto rgb = binding_detail::integer_of<int64_t, vm::from_value_i64>(*colour);
    if (!rgb) [[unlikely]] return unexpected(std::move(rgb).error());
    const vm::Value* alpha = args.next();
    if (!alpha) [[unlikely]] return unexpected(conversion_detail::no_parameter("an f64 argument for a image_alpha"));
    auto a = binding_detail::f64_of(*alpha);
    if (!a) [[unlikely]] return unexpected(std::move(a).error());
    // Clamped first, so the truncation stays in range; NaN fails both tests and gives 0.
    const double scaled = *a * 255.0;
    const uint8_t alpha_byte = scaled >= 255.0 ? 255 : scaled > 0.0 ? uint8_t(scaled) : 0;
    const auto bits = uint64_t(*rgb);
    return Rgba{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), alpha_byte};
}
// Missing or undefined: no anchor; an array of exactly two numbers: the anchor.
Result<Anchor, vm::TypeError> anchor_arg(ArgCursor& args);
// No argument left: none; otherwise a colour and an alpha as `rgb_alpha_args` (an undefined colour
// is a colour of the wrong kind, not a missing one).
inline Result<OptionalRgba, vm::TypeError> optional_rgb_alpha_args(ArgCursor& args) {
    ArgCursor peek = args;
    if (!peek.next()) return OptionalRgba{};
    auto rgba = rgb_alpha_args(args);
    if (!rgba) [[unlikely]] return unexpected(std::move(rgba).error());
    return OptionalRgba{*rgba};
}
Result<StringPair, vm::TypeError> string_pair_args(ArgCursor& args);
Result<FourF64, vm::TypeError> f64_args(ArgCursor& args);
// A world-fact value as a script gives it: an integer, a float (narrowed to f32) or a text; a
// boolean reads as the float 1.0 or 0.0, and a missing or undefined value as the undefined fact.
Result<::t2::WorldFact, vm::TypeError> fact_value_arg(ArgCursor& args);
// Nothing for undefined; anything else through `from_value_i64`.
Result<std::optional<int64_t>, vm::TypeError> optional_i64_arg(ArgCursor& args);
Result<ObjectIterArgs, vm::TypeError> object_iter_args(ArgCursor& args);
// An id of a generational store as scripts hold it (generation × 2^32 + slot): any u64 of
// generation 1 or more; what it names is looked up by the builtin.
Result<anvil::util::GenerationalIndex, vm::TypeError> generational_index_arg(ArgCursor& args);

template <> struct ArgReader<Xy<float>> { static auto read(ArgCursor& a) { return xy_f32_args(a); } };
template <> struct ArgReader<Xy<int32_t>> { static auto read(ArgCursor& a) { return xy_i32_args(a); } };
template <> struct ArgReader<Xy<uint32_t>> { static auto read(ArgCursor& a) { return xy_u32_args(a); } };
template <> struct ArgReader<Rgba> { static auto read(ArgCursor& a) { return rgb_alpha_args(a); } };
template <> struct ArgReader<Anchor> { static auto read(ArgCursor& a) { return anchor_arg(a); } };
template <> struct ArgReader<OptionalRgba> { static auto read(ArgCursor& a) { return optional_rgb_alpha_args(a); } };
template <> struct ArgReader<StringPair> { static auto read(ArgCursor& a) { return string_pair_args(a); } };
template <> struct ArgReader<FourF64> { static auto read(ArgCursor& a) { return f64_args(a); } };
template <> struct ArgReader<::t2::WorldFact> { static auto read(ArgCursor& a) { return fact_value_arg(a); } };
template <> struct ArgReader<std::optional<int64_t>> { static auto read(ArgCursor& a) { return optional_i64_arg(a); } };
template <> struct ArgReader<BufferArg> { static auto read(ArgCursor& a) { return buffer_arg(a); } };
template <> struct ArgReader<ObjectIterArgs> { static auto read(ArgCursor& a) { return object_iter_args(a); } };
template <> struct ArgReader<anvil::util::GenerationalIndex> {
    static auto read(ArgCursor& a) { return generational_index_arg(a); }
};

}  // namespace velmora::host
