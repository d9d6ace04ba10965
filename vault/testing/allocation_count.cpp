/*
 * Replaces global operator new with malloc, bumping a relaxed atomic count while the flag is on;
 * start zeroes the count before raising the flag, and stop lowers it before reading.
 */
#include "vault/testing/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // Size 0 still gets a distinct non-null block.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vault::testing {

void start_counting_allocations() {
    g_allocations.store(0);
    g_counting.store(true);
}

std::size_t stop_counting_allocations() {
    g_counting.store(false);
    return g_allocations.load();
}

}  // namespace vault::testing
