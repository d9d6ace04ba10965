// The process allocator: in builds that link mimalloc, malloc, free and operator new are its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef VELMORA_MIMALLOC
#include <mimalloc.h>
#endif

namespace anvil::util {
namespace {

TEST(ProcessAllocator, MallocAndNewComeFromMimallocWhenLinked) {
#ifdef VELMORA_MIMALLOC
    for (size_t size : {size_t(1), size_t(24), size_t(4096), size_t(1) << 20}) {
        void* p = std::malloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(mi_is_in_heap_region(p)) << "malloc of " << size << " bytes";
        std::free(p);
        auto owned = std::make_unique<char[]>(size);
        EXPECT_TRUE(mi_is_in_heap_region(owned.get())) << "new of " << size << " bytes";
    }
#else
    GTEST_SKIP() << "built without mimalloc";
#endif
}

// Freed memory stays with the process for a second before it goes back to the system (unless
// the environment says otherwise), so a burst of work does not fault its pages in again and again.
TEST(ProcessAllocator, FreedMemoryIsKeptASecondBeforeItIsReturned) {
#ifdef VELMORA_MIMALLOC
    if (std::getenv("MIMALLOC_DECOMMIT_DELAY") || std::getenv("MIMALLOC_RESET_DELAY"))
        GTEST_SKIP() << "the environment sets the delay";
    EXPECT_EQ(mi_option_get(mi_option_decommit_delay), 1000);
#else
    GTEST_SKIP() << "built without mimalloc";
#endif
}

}  // namespace
}  // namespace anvil::util
