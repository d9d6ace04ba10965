// A warm world frame whose scripts create nothing allocates nothing.

#include <gtest/gtest.h>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

namespace velmora::world {
namespace {

TEST(WorldFrameAllocations, AWarmFrameAllocatesNothing) {
    testing::FrameScripts f;
    // The script sets up 400 instances: 200 of them step and draw at depths 0 to 6, and 200 plain
    // ones carry a sprite. The screen and finish callables are empty; any script error comes back
    // as a non-empty string.
    ASSERT_EQ(f.run(R"(
        var o = test_object("obj_busy", undefined, {
            step: function() { self.x += 1; },
            draw: function() { test_depth(); },
        });
        var plain = test_object("obj_plain", undefined, {});
        for (var i = 0; i < 200; i++) {
            var a = test_create(o, i, 0);
            a.depth = i % 7;
            var b = test_create(plain, i, 0);
            b.sprite_index = five_frames;
        }
        test_draw_to_screen(function() {});
        test_frame_finish(function() {});
    )"),
              "");
    // Twenty warm-up frames run before the count is taken, so any growth during early frames is
    // not counted.
    for (int i = 0; i < 20; ++i) f.frame();
    const uint64_t before = anvil::test_support::allocation_count();
    for (int i = 0; i < 20; ++i) f.frame();
    // The count must not change at all across twenty more frames; a single allocation in any of
    // them fails the test.
    EXPECT_EQ(anvil::test_support::allocation_count() - before, 0u);
}

}  // namespace
}  // namespace velmora::world
