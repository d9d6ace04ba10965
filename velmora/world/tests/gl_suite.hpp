#pragma once
// A test suite whose tests share one GL world: opening a context takes about a second.

#include <gtest/gtest.h>

#include "velmora/world/testing/gl_world.hpp"

namespace velmora::world::testing {

class GlSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new GlWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static inline GlWorld* world = nullptr;
};

}  // namespace velmora::world::testing
