#pragma once
// Counts the calls of the global `operator new` in a test or benchmark program. Linking the
// library `velmora_allocation_count` replaces the global allocation functions of that program;
// it is not built into sanitizer builds, whose allocator replaces them itself.

#include <cstdint>

namespace velmora::runner::testing {

// Allocations made since the program started.
uint64_t allocation_count();

}  // namespace velmora::runner::testing
