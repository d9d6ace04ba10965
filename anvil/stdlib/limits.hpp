#pragma once
// Caps on what a script may ask for: no container grows past these, and no single allocation a
// script size drives exceeds 2 GiB.

#include <cstdint>

#include "anvil/vm/value.hpp"

namespace anvil::stdlib {

inline constexpr uint64_t kMaxAllocationBytes = uint64_t(1) << 31;
// Elements of an array, list or grid: 2 GiB of values.
inline constexpr uint64_t kMaxElements = kMaxAllocationBytes / sizeof(vm::Value);

}  // namespace anvil::stdlib
