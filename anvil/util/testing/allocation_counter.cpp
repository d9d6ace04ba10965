#include "anvil/util/testing/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
// Allocations of this thread still to succeed before one fails; none fails while negative.
thread_local long t_allocations_left = -1;
thread_local bool t_failed = false;
}  // namespace

// GCC takes the replaced functions below for a mismatched pair once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every unaligned form is replaced, so that each allocation and its release meet in malloc and
// free: a form left to the runtime (the nothrow one that std::stable_sort uses, say) would hand
// its memory to the free below, which a sanitizer reports as a mismatch.
namespace {
void* counted_malloc(std::size_t n) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (t_allocations_left == 0) {
        t_allocations_left = -1;
        t_failed = true;
        return nullptr;
    }
    if (t_allocations_left > 0) --t_allocations_left;
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = counted_malloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = counted_malloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_malloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_malloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace anvil::test_support {

std::uint64_t allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

void fail_allocation_after(long n) {
    t_allocations_left = n;
    t_failed = false;
}

bool allocation_failed() { return std::exchange(t_failed, false); }

}  // namespace anvil::test_support
