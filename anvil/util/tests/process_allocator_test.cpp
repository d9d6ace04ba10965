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

}  // namespace
}  // namespace anvil::util
