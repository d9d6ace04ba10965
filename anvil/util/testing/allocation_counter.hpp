#pragma once
// Counts calls of the global operator new, and can make one of them fail. Linking this library
// replaces the global allocation functions of the program, so only allocation-counting and
// allocation-failure tests and benchmarks link it. Count a piece of work by the difference of two
// readings.

#include <cstdint>

namespace anvil::test_support {

std::uint64_t allocation_count();

// Makes the allocation of this thread that comes after `n` more succeed fail (operator new throws
// std::bad_alloc, the nothrow forms return null), once; a negative `n` fails none.
void fail_allocation_after(long n);
// Whether the allocation chosen by `fail_allocation_after` came and failed; clears the answer.
bool allocation_failed();

}  // namespace anvil::test_support
