#pragma once
// Counts calls of the global operator new. Linking this library replaces the global allocation
// functions of the program, so only no-allocation tests and benchmarks link it.

#include <cstdint>

namespace kiln::kle::testing {

std::uint64_t allocation_count();

}  // namespace kiln::kle::testing
