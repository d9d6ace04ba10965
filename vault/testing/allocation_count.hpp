#pragma once
// Counts the calls of operator new made while counting is on. Linking this in replaces the
// program's operator new, so it goes only into test and benchmark programs of their own.

#include <cstddef>

namespace vault::testing {

void start_counting_allocations();
// The allocations since `start_counting_allocations`; counting stops.
std::size_t stop_counting_allocations();

}  // namespace vault::testing
