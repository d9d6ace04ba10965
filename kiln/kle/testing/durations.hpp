#pragma once
// Durations written the short way in tests: `ns(16'666'667)`, `ms(16.5)` (rounded to the nanosecond).

#include <cstdint>

#include "kiln/kle/time/duration.hpp"

namespace kiln::kle::testing {

inline Duration ns(std::uint64_t n) { return Duration::from_nanos(n); }
inline Duration ms(double m) { return Duration::from_nanos(static_cast<std::uint64_t>(m * 1'000'000.0 + 0.5)); }

}  // namespace kiln::kle::testing
