// The camera projection and the way back from window positions to world points.

#include <gtest/gtest.h>

#include "kiln/kle/renderer/ortho_projection.hpp"

using namespace kiln::kle;

TEST(OrthoProjection, NewAndSetSize) {
    OrthoProjection p(320, 180);
    EXPECT_EQ(p.matrix, (std::array<float, 4>{2.0f / 320, 0, 0, 2.0f / 180}));
    EXPECT_EQ(p.translation, (Vec2{-1, -1}));
    EXPECT_EQ(p.size, (Vec2{320, 180}));
    EXPECT_EQ(p.position, (Vec2{-160, -90}));
    EXPECT_EQ(p.position_other, (Vec2{-160, -90}));
    EXPECT_TRUE(p.y_up);

    p.y_up = false;
    p.position = {5, 6};
    p.set_size(100, 50);
    EXPECT_EQ(p.matrix, (std::array<float, 4>{0.02f, 0, 0, -0.04f}));
    EXPECT_EQ(p.translation, (Vec2{-1, 1}));
    EXPECT_EQ(p.size, (Vec2{100, 50}));
    EXPECT_EQ(p.position, (Vec2{5, 6}));
}

TEST(OrthoProjection, ScreenToWorld) {
    const OrthoProjection p(320, 180);
    // The window centre of a 320 × 180 window is the world origin.
    const Vec2 centre = screen_to_world(p, 160, 90, 320, 180, 1);
    EXPECT_NEAR(centre.x, 0.0f, 1e-4);
    EXPECT_NEAR(centre.y, 0.0f, 1e-4);
    // Corners; window y grows downwards, world y upwards.
    const Vec2 top_left = screen_to_world(p, 0, 0, 320, 180, 1);
    EXPECT_NEAR(top_left.x, -160.0f, 1e-3);
    EXPECT_NEAR(top_left.y, 90.0f, 1e-3);
    // A window of twice the size maps the same way.
    const Vec2 scaled = screen_to_world(p, 640, 360, 640, 360, 1);
    EXPECT_NEAR(scaled.x, 160.0f, 1e-3);
    EXPECT_NEAR(scaled.y, -90.0f, 1e-3);
}

TEST(OrthoProjection, YDownPutsTheCameraAtTheWindowsTopLeft) {
    OrthoProjection p = OrthoProjection::y_down(320, 180);
    EXPECT_FALSE(p.y_up);
    EXPECT_EQ(p.matrix, (std::array<float, 4>{2.0f / 320, 0, 0, -2.0f / 180}));
    EXPECT_EQ(p.translation, (Vec2{-1, 1}));
    EXPECT_EQ(p.position, (Vec2{0, 0}));
    p.position = p.position_other = {100, 50};
    // Window y and world y both grow downwards: the corners are the view's corners.
    const Vec2 top_left = screen_to_world(p, 0, 0, 640, 360, 1);
    EXPECT_NEAR(top_left.x, 100.0f, 1e-3);
    EXPECT_NEAR(top_left.y, 50.0f, 1e-3);
    const Vec2 bottom_right = screen_to_world(p, 640, 360, 640, 360, 1);
    EXPECT_NEAR(bottom_right.x, 420.0f, 1e-3);
    EXPECT_NEAR(bottom_right.y, 230.0f, 1e-3);
}

TEST(OrthoProjection, ScreenToWorldBlendsTheTwoCameraPositions) {
    OrthoProjection p(100, 100);
    p.position = {-50, -50};
    p.position_other = {-150, -50};  // 100 units further left
    const Vec2 half = screen_to_world(p, 50, 50, 100, 100, 0.5f);
    EXPECT_NEAR(half.x, -50.0f, 1e-3);
    EXPECT_NEAR(half.y, 0.0f, 1e-3);
    const Vec2 other = screen_to_world(p, 50, 50, 100, 100, 0.0f);
    EXPECT_NEAR(other.x, -100.0f, 1e-3);
}
