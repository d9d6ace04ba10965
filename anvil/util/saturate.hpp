#pragma once
// Float to integer conversions that never invoke undefined behaviour: truncation toward zero,
// saturating at the target type's limits, NaN giving 0.

#include <concepts>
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

}  // namespace anvil::util
