#pragma once
// The standard library's names for the caps of `anvil/vm/limits.hpp`: no container grows past
// them, and no single allocation a script size drives exceeds 2 GiB.

#include <cstdint>

#include "anvil/vm/limits.hpp"

namespace anvil::stdlib {

inline constexpr uint64_t kMaxAllocationBytes = vm::kMaxAllocationBytes;
// Elements of an array, list or grid: 2 GiB of values.
inline constexpr uint64_t kMaxElements = vm::kMaxArrayLength;
inline constexpr uint64_t kMaxStringLength = vm::kMaxStringLength;

}  // namespace anvil::stdlib
