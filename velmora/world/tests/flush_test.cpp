#include "velmora/world/draw_flush.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "velmora/world/tests/gl_fixture.hpp"

namespace velmora::world {
namespace {

using testing::GlWorld;
using testing::Rgba;

class FlushTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new GlWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static GlWorld* world;
};
GlWorld* FlushTest::world = nullptr;

const kla::TextureId kCorners{static_cast<kla::AssetId>(0xc0), 0};

TEST_F(FlushTest, AQuadLandsWhereItsRecordSaysTopRowUp) {
    // Row 0 of the image is its bottom: red, green on the bottom row; blue, white on top.
    const std::vector<Rgba> pixels = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    world->insert_texture(kCorners, 2, 2, pixels);
    GlWorld& w = *world;
    w.begin({128, 128});
    w.draw_state->set_target(RenderTarget::PlayerAnimationRuntime);
    w.draw_state->clear_color({0, 0, 0, 0});
    w.draw_state->push_record(testing::quad(kCorners, 2, 2, 3, 5));
    w.flush({128, 128});
    const auto image = w.read(RenderTarget::PlayerAnimationRuntime);
    EXPECT_EQ(testing::pixel(image, 128, 3, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 4, 5), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 3, 6), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 4, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(testing::pixel(image, 128, 2, 5), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(testing::pixel(image, 128, 5, 6), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(w.gpu->last_flush().draw_calls, 1u);
}

}  // namespace
}  // namespace velmora::world
