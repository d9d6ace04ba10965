// The record writer allocates exactly once, and a warm encode allocates nothing: the record and
// the file go through buffers kept for reuse. A program of its own: it counts every operator new.
#include <gtest/gtest.h>

#include "anvil/util/testing/allocation_counter.hpp"
#include "vault/vault.hpp"

namespace vault {
namespace {

template <class F>
size_t allocations_of(F&& f) {
    const uint64_t before = anvil::test_support::allocation_count();
    f();
    return anvil::test_support::allocation_count() - before;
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
