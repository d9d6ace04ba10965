#pragma once
// Float to integer conversions that never invoke undefined behaviour: truncation toward zero,
// saturating at the target type's limits, NaN giving 0. Also an unsigned sum that stops at the
// maximum instead of wrapping.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>

namespace anvil::util {

template <std::integral Int>
constexpr Int saturating_cast(double value) {
    if (value != value) return 0;  // NaN
    // The limits as doubles: the upper one is rounded up to a power of two for 64-bit types, so
    // `>=` catches every value that does not fit.
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lo) return std::numeric_limits<Int>::min();
    if (value >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// `value` clamped to the range of the narrower integer type Int.
template <std::signed_integral Int>
constexpr Int saturating_narrow(int64_t value) {
    static_assert(sizeof(Int) < sizeof(int64_t));
    return static_cast<Int>(std::clamp<int64_t>(value, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max()));
}

// a + b, or the type's maximum when the sum does not fit.
template <std::unsigned_integral Int>
constexpr Int saturating_add(Int a, Int b) {
    Int out;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<Int>::max() : out;
}

}  // namespace anvil::util
