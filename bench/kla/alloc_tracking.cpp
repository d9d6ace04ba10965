/*
 * Replaces the global operator new and delete so that, while tracking is on, each allocation adds
 * the usable size of its block to a shared byte count and each free subtracts it, with the highest
 * count seen kept alongside. start_tracking records the current count as both base and peak, and
 * tracked_peak returns peak minus base, so callers switch tracking on, run, switch it off, then
 * read the peak. Sizes come from malloc_usable_size, so they include the allocator's rounding.
 */
#include "alloc_tracking.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<bool> g_tracking{false};
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_base{0};

// Blocks allocated while tracking was off are freed untracked as well, so the count may drift
// for them; only the peak above the starting level is reported.
void* track(void* p) {
    if (!p) throw std::bad_alloc();
    if (!g_tracking.load(std::memory_order_relaxed)) return p;
    // The new total is the old total plus this block: with 100 bytes counted and a 48-byte block,
    // now is 148.
    const std::size_t now = g_current.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads peak with the stored value, so the loop stops once
    // the stored peak is at least now, whether this thread wrote it or another did.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void untrack(void* p) {
    if (!p) return;
    if (g_tracking.load(std::memory_order_relaxed)) g_current.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace bench {

void start_tracking() {
    const std::size_t now = g_current.load();
    g_base.store(now);
    g_peak.store(now);
    g_tracking.store(true);
}

void stop_tracking() { g_tracking.store(false); }

std::size_t tracked_peak() { return g_peak.load() - g_base.load(); }

}  // namespace bench

// A zero-byte request asks malloc for one byte, so operator new still gets a non-null block
// instead of reaching the bad_alloc in track.
void* operator new(std::size_t n) { return track(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return track(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) {
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100
    // bytes at 64-byte alignment becomes 128.
    return track(std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) / static_cast<std::size_t>(a) * static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { untrack(p); }
void operator delete[](void* p) noexcept { untrack(p); }
void operator delete(void* p, std::size_t) noexcept { untrack(p); }
void operator delete[](void* p, std::size_t) noexcept { untrack(p); }
void operator delete(void* p, std::align_val_t) noexcept { untrack(p); }
void operator delete[](void* p, std::align_val_t) noexcept { untrack(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { untrack(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { untrack(p); }
