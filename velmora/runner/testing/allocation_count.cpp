/*
 * Replaces the global operator new and both forms of operator delete with malloc and free, and
 * counts each call of new in a relaxed atomic that allocation_count reads.
 */
#include "velmora/runner/testing/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace velmora::runner::testing {

uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace velmora::runner::testing
