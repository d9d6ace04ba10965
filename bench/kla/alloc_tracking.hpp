#pragma once
// Counts the bytes held through operator new, for the peak-memory counters of the benchmarks.

#include <cstddef>

namespace bench {

// Counting costs shared atomic updates on every allocation, which would distort parallel timings:
// it is on only between `start_tracking` and `stop_tracking`, for an untimed run.
void start_tracking();
void stop_tracking();
// The most bytes held while tracking, above what was held when it started.
std::size_t tracked_peak();

}  // namespace bench
