/*
 * Converts script values to native integers, floats and strings, each failing with a TypeError
 * that names the target. Every integer target goes through integer_as, which takes the signed
 * 64-bit integer form of a numeric value and range-checks it against the type. The f32 path
 * narrows the double by hand, so out-of-range values never reach a plain cast.
 */
#include "anvil/vm/conversion.hpp"

#include <cmath>
#include <limits>

#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

namespace {

// The found text is the value's kind name, so the error reads expected target, found that kind.
TypeError wrong_kind(std::string_view expected, const Value& v) {
    return TypeError{std::string(expected), std::string(v.kind_name())};
}

// The range check of a signed 64-bit intermediate against T.
template <class T>
Result<T, TypeError> integer_as(const Value& v, std::string_view name) {
    if (!is_numeric(v)) return unexpected(wrong_kind(name, v));
    int64_t i = numeric_to_integer(v);
    bool fits;
    if constexpr (std::is_signed_v<T>) {
        // Both bounds widen to int64_t, so for i64 and isize the check always passes.
        fits = i >= int64_t(std::numeric_limits<T>::min()) && i <= int64_t(std::numeric_limits<T>::max());
    } else {
        // Testing the sign before the unsigned cast keeps -1 from wrapping to 2^64 - 1 and
        // passing.
        fits = i >= 0 && uint64_t(i) <= uint64_t(std::numeric_limits<T>::max());
    }
    if (!fits) return unexpected(TypeError{std::string(name), "integer out of range"});
    // The cast loses no bits once fits holds: for u8, 255 gives 255 and 300 fails.
    return T(i);
}

}  // namespace

// Values beyond the largest float that still round to it give it; the rest are infinite.
float double_to_float(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // NaN and values within plus or minus the largest float are cast directly, which is defined
    // for them.
    if (std::isnan(d) || (d <= max && d >= -max)) return static_cast<float>(d);
    constexpr double round_up = max + 0x1p103;  // half an ulp above the largest float
    float inf = std::numeric_limits<float>::infinity();
    // A value exactly at round_up becomes infinite, as ties-to-even would choose, since the
    // largest float has an odd significand.
    if (d > 0) return d < round_up ? std::numeric_limits<float>::max() : inf;
    // The negative side mirrors the positive one with the signs flipped.
    return d > -round_up ? -std::numeric_limits<float>::max() : -inf;
}

Result<int8_t, TypeError> from_value_i8(const Value& v) { return integer_as<int8_t>(v, "i8"); }
Result<uint8_t, TypeError> from_value_u8(const Value& v) { return integer_as<uint8_t>(v, "u8"); }
Result<int16_t, TypeError> from_value_i16(const Value& v) { return integer_as<int16_t>(v, "i16"); }
Result<uint16_t, TypeError> from_value_u16(const Value& v) { return integer_as<uint16_t>(v, "u16"); }
Result<int32_t, TypeError> from_value_i32(const Value& v) { return integer_as<int32_t>(v, "i32"); }
Result<uint32_t, TypeError> from_value_u32(const Value& v) { return integer_as<uint32_t>(v, "u32"); }
Result<int64_t, TypeError> from_value_i64(const Value& v) { return integer_as<int64_t>(v, "i64"); }
Result<uint64_t, TypeError> from_value_u64(const Value& v) { return integer_as<uint64_t>(v, "u64"); }
// isize and usize reuse the 64-bit checks of i64 and u64; only the name in the error differs.
Result<int64_t, TypeError> from_value_isize(const Value& v) { return integer_as<int64_t>(v, "isize"); }
Result<uint64_t, TypeError> from_value_usize(const Value& v) { return integer_as<uint64_t>(v, "usize"); }

Result<double, TypeError> from_value_f64(const Value& v) {
    if (!is_numeric(v)) return unexpected(wrong_kind("f64", v));
    return numeric_to_float(v);
}

Result<float, TypeError> from_value_f32(const Value& v) {
    if (!is_numeric(v)) return unexpected(wrong_kind("f32", v));
    // Narrowing goes through double_to_float, so a value such as 1e39 becomes infinity instead of
    // reaching an undefined cast.
    return double_to_float(numeric_to_float(v));
}

Result<std::string, TypeError> from_value_string(const Value& v) {
    if (!v.is_string()) return unexpected(wrong_kind("string", v));
    // The bytes are copied into an owned std::string, so the result outlives the heap string.
    return std::string(v.as_string()->view());
}

}  // namespace anvil::vm
