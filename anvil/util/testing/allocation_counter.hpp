#pragma once
// Counts calls of the global operator new. Linking this library replaces the global allocation
// functions of the program, so only allocation-counting tests and benchmarks link it. Count a
// piece of work by the difference of two readings.

#include <cstdint>

namespace anvil::test_support {

std::uint64_t allocation_count();

}  // namespace anvil::test_support
