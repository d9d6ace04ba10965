/*
 * Argument readers for parameters that are not a single scalar, each with the `ArgReader::read`
 * shape: take an `ArgCursor`, consume arguments in order, and return the converted value or a
 * `vm::TypeError`. Most read a missing argument as undefined through `next_or_undefined`.
 * `anchor_arg` instead checks `next()` itself, so a missing anchor and an undefined one both
 * become the default. On a failed conversion a reader returns the first error at once, leaving
 * later arguments unread.
 */
#include "velmora/host/conversion.hpp"

#include <fmt/format.h>

#include <cmath>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"

namespace velmora::host {

namespace conversion_detail {

// The error's found text is the literal "no parameter", the wording the binding header names for
// readers that reject a missing argument.
vm::TypeError no_parameter(std::string_view expected) { return vm::TypeError{std::string(expected), "no parameter"}; }

}  // namespace conversion_detail

// Missing or undefined gives the empty `Anchor`. A non-array fails as "sequence". An array must
// have exactly two elements: length 3 fails with "array of length 3".
Result<Anchor, vm::TypeError> anchor_arg(ArgCursor& args) {
    const vm::Value* v = args.next();
    if (!v || v->is_undefined()) return Anchor{};
    if (!v->is_array()) [[unlikely]]
        return unexpected(anvil::stdlib::type_error("sequence", *v));
    const auto values = v->as_array()->borrow();
    if (values.size() != 2) [[unlikely]]
        return unexpected(vm::TypeError{"array of length 2", fmt::format("array of length {}", values.size())});
    std::array<float, 2> out{};
    // Each element goes through the general f32 conversion, and the first element that fails is
    // the error.
    for (size_t i = 0; i < 2; ++i) {
        auto f = vm::from_value_f32(values[i]);
        if (!f) [[unlikely]] return unexpected(std::move(f).error());
        out[i] = *f;
    }
    return Anchor{out};
}

// Both must already be strings. If the first fails, the second argument is not consumed.
Result<StringPair, vm::TypeError> string_pair_args(ArgCursor& args) {
    auto first = anvil::stdlib::arg_string(args.next_or_undefined());
    if (!first) return unexpected(std::move(first).error());
    auto second = anvil::stdlib::arg_string(args.next_or_undefined());
    if (!second) return unexpected(std::move(second).error());
    return StringPair{*first, *second};
}

// The value must be user data whose payload is a `DsBuffer`. User data holding any other payload
// fails as "a different buffer".
Result<BufferArg, vm::TypeError> buffer_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    if (!v.is_user_data()) return unexpected(anvil::stdlib::type_error("user data", v));
    auto* buffer = v.as_user_data()->payload_if<anvil::stdlib::DsBuffer>();
    if (!buffer) return unexpected(vm::TypeError{"DsBuffer", "a different buffer"});
    return BufferArg{buffer};
}

// Reads one argument per slot of `values`, in order. Missing ones read as undefined and fail or
// convert by `from_value_f64`.
Result<FourF64, vm::TypeError> f64_args(ArgCursor& args) {
    FourF64 out{};
    for (double& v : out.values) {
        auto r = vm::from_value_f64(args.next_or_undefined());
        if (!r) return unexpected(std::move(r).error());
        v = *r;
    }
    return out;
}

Result<::t2::WorldFact, vm::TypeError> fact_value_arg(ArgCursor& args) {
    using ::t2::WorldFact;
    const vm::Value v = args.next_or_undefined();
    // A boolean becomes the f32 1.0 or 0.0, not a boolean fact. A float is narrowed to f32. A
    // string's text is copied into the fact.
    switch (v.tag()) {
        case vm::Tag::Undefined: return WorldFact::undefined();
        case vm::Tag::Boolean: return WorldFact::f32(v.as_boolean() ? 1.0f : 0.0f);
        case vm::Tag::Integer: return WorldFact::i64(v.as_integer());
        case vm::Tag::Float: return WorldFact::f32(float(v.as_float()));
        case vm::Tag::String: return WorldFact::string(std::string(v.as_string()->view()));
        default: return unexpected(anvil::stdlib::type_error("a string, int, bool, float, or undefined", v));
    }
}

// Undefined or missing gives an empty optional instead of an error, and any other value must
// convert to i64.
Result<std::optional<int64_t>, vm::TypeError> optional_i64_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    if (v.is_undefined()) return std::optional<int64_t>();
    auto r = vm::from_value_i64(v);
    if (!r) return unexpected(std::move(r).error());
    return std::optional<int64_t>(*r);
}

// The argument is read as raw u64 bits. Bits that `from_bits` rejects fail as "an invalid
// generational index".
Result<anvil::util::GenerationalIndex, vm::TypeError> generational_index_arg(ArgCursor& args) {
    auto bits = vm::from_value_u64(args.next_or_undefined());
    if (!bits) return unexpected(std::move(bits).error());
    auto index = anvil::util::GenerationalIndex::from_bits(*bits);
    if (!index) return unexpected(vm::TypeError{"a generational index", "an invalid generational index"});
    return *index;
}

Result<ObjectIterArgs, vm::TypeError> object_iter_args(ArgCursor& args) {
    const vm::Value array = args.next_or_undefined();
    if (!array.is_array()) return unexpected(anvil::stdlib::type_error("Array", array));
    // An in-range integer takes the inline path, so 3 reads as 3. A negative integer or a
    // non-integer goes to `from_value_usize`, which gives the result or the error.
    auto index = binding_detail::integer_of<uint64_t, vm::from_value_usize>(args.next_or_undefined());
    if (!index) return unexpected(std::move(index).error());
    return ObjectIterArgs{array.as_array(), *index};
}

}  // namespace velmora::host
