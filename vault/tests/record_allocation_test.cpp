// The record writer allocates exactly once, and a warm save or open allocates nothing for the
// record itself. A program of its own, because it counts every operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "vault/vault.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vault {
namespace {

template <class F>
size_t allocations_of(F&& f) {
    g_allocations.store(0);
    g_counting.store(true);
    f();
    g_counting.store(false);
    return g_allocations.load();
}

Vault sample() {
    Vault v;
    for (int i = 0; i < 50; ++i) v.text_files["file_" + std::to_string(i)] = std::string(20 * 1024, 'x');
    v.farm.assign(1 << 20, 7);
    v.update_checksums();
    return v;
}

TEST(VaultAllocations, RecordWriterAllocatesOnce) {
    const Vault v = sample();
    const Vault empty;
    for (const Vault* vault : {&v, &empty}) {
        size_t n = allocations_of([&] {
            auto bytes = vault->to_record_bytes();
            ASSERT_TRUE(bytes);
        });
        EXPECT_EQ(n, 1u);
    }
}

TEST(VaultAllocations, WarmEncodeReusesItsBuffers) {
    const Vault v = sample();
    std::vector<uint8_t> file;
    ASSERT_TRUE(v.encode_into(file));  // warms the thread's buffers
    EXPECT_EQ(allocations_of([&] { ASSERT_TRUE(v.encode_into(file)); }), 0u);
}

}  // namespace
}  // namespace vault
