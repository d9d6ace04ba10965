// The animator: uniform and per-frame durations, both directions, set_time and set_animation,
// and times that are not finite or span many cycles.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "kiln/kle/components/sprite.hpp"
#include "kiln/kle/utils/animator.hpp"

using namespace kiln;
using namespace kiln::kle;

namespace {

// Builds a shared Animation of `frames` frames of 16 × 16 pixels. `duration` is either one float
// for every frame or a vector of seconds per frame, as the callers pass it.
std::shared_ptr<kla::Animation> animation(kla::AnimationDuration duration, std::uint32_t frames) {
    auto a = std::make_shared<kla::Animation>();
    a->frame_len = frames;
    a->duration = std::move(duration);
    a->frame_size = {16, 16};
    return a;
}

// Sets only speed, frame and time; every other field keeps AnimatorState's default.
AnimatorState state(float speed, std::uint32_t frame, float time) {
    AnimatorState s;
    s.speed = speed;
    s.frame = frame;
    s.time = time;
    return s;
}

// Every per-frame advance leaves the time inside the current frame.
void expect_within_frame(const AnimatorState& s, const std::vector<float>& durations) {
    // ASSERT ends the check here, so durations[s.frame] below is never read out of range.
    ASSERT_LT(s.frame, durations.size());
    EXPECT_GE(s.time, 0.0f);
    EXPECT_LT(s.time, durations[s.frame]);
}

}  // namespace

TEST(Animator, UniformDurationWrapsForwardAndBackward) {
    // Frame 3 at 0.05 s plus 0.1 s reaches 0.15, past the 0.1 s frame by 0.05, so the last frame
    // wraps to 0 and looped is set.
    AnimatorState s = state(1.0f, 3, 0.05f);
    Animator::advance(s, 0.1f, 0.1f, 4);
    EXPECT_NEAR(s.time, 0.05f, 1e-6);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_TRUE(s.looped);

    // Backwards, 0.05 − 0.1 = −0.05 leaves frame 0, so it wraps to frame 3 with 0.1 − 0.05 = 0.05
    // left.
    s = state(-1.0f, 0, 0.05f);
    Animator::advance(s, 0.1f, 0.1f, 4);
    EXPECT_NEAR(s.time, 0.05f, 1e-6);
    EXPECT_EQ(s.frame, 3u);
    EXPECT_TRUE(s.looped);

    s = state(1.0f, 0, 0.0f);
    // 0.25 s at 0.1 s per frame is two whole frames plus 0.05, so it reaches frame 2 without
    // wrapping.
    Animator::advance(s, 0.25f, 0.1f, 4);
    EXPECT_EQ(s.frame, 2u);
    EXPECT_FALSE(s.looped);
    Animator::advance(s, 0.0f, 0.1f, 4);
    EXPECT_FALSE(s.looped);  // cleared by every advance
}

TEST(Animator, ZeroUniformDurationOnlyMovesTime) {
    AnimatorState s = state(2.0f, 1, 0.5f);
    // Speed 2 × 0.25 s adds 0.5 to 0.5, giving exactly 1.0. A zero frame duration never moves the
    // frame.
    Animator::advance(s, 0.25f, 0.0f, 4);
    EXPECT_EQ(s.time, 1.0f);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_FALSE(s.looped);
}

TEST(Animator, PerFrameDurations) {
    const std::vector<float> durations{0.1f, 0.2f};
    AnimatorState s = state(1.0f, 0, 0.0f);
    // 0.25 s passes frame 0's 0.1 s and leaves 0.15 in frame 1, which is shorter than its 0.2 s.
    Animator::advance(s, 0.25f, durations, 2);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_NEAR(s.time, 0.15f, 1e-6);
    EXPECT_FALSE(s.looped);
    // 0.15 + 0.1 = 0.25 passes frame 1's 0.2 s, so it wraps to frame 0 with 0.05 s.
    Animator::advance(s, 0.1f, durations, 2);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_NEAR(s.time, 0.05f, 1e-6);
    EXPECT_TRUE(s.looped);

    // Backwards past frame 0 to the last frame.
    s = state(-1.0f, 0, 0.05f);
    // 0.05 − 0.1 = −0.05 goes back into frame 1, whose 0.2 s leaves 0.2 − 0.05 = 0.15.
    Animator::advance(s, 0.1f, durations, 2);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_NEAR(s.time, 0.15f, 1e-6);
    EXPECT_TRUE(s.looped);
}

TEST(Animator, TimesOfWholeCyclesAreReducedFirst) {
    const std::vector<float> durations{0.1f, 0.2f};
    // 0.9 s back from frame 0 at 0.05 s is three whole cycles: the same place, looped.
    AnimatorState s = state(-1.0f, 0, 0.05f);
    // One cycle is 0.1 + 0.2 = 0.3 s, so 0.9 s is exactly three cycles.
    Animator::advance(s, 0.9f, durations, 2);
    EXPECT_EQ(s.frame, 0u);
    EXPECT_NEAR(s.time, 0.05f, 1e-5);
    EXPECT_TRUE(s.looped);

    // A time of millions of cycles ends inside a frame after a bounded walk.
    s = state(1e6f, 1, 0.0f);
    Animator::advance(s, 1.0f, durations, 2);
    EXPECT_TRUE(s.looped);
    expect_within_frame(s, durations);
    s = state(-1e6f, 0, 0.0f);
    Animator::advance(s, 1.0f, durations, 2);
    EXPECT_TRUE(s.looped);
    expect_within_frame(s, durations);
}

TEST(Animator, TimesThatAreNotFiniteBecomeZeroAndKeepTheFrame) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> durations{0.1f, 0.2f, 0.3f};
    // 3e38 × 10 s overflows float to infinity, so it joins the cases that are not finite.
    for (float speed : {inf, -inf, nan, 3e38f}) {
        SCOPED_TRACE(speed);
        AnimatorState s = state(speed, 2, 0.05f);
        Animator::advance(s, 10.0f, durations, 3);
        EXPECT_EQ(s.time, 0.0f);
        EXPECT_EQ(s.frame, 2u);
        EXPECT_FALSE(s.looped);

        // The uniform-duration overload must treat these speeds the same way.
        s = state(speed, 2, 0.05f);
        Animator::advance(s, 10.0f, 0.1f, 3);
        EXPECT_EQ(s.time, 0.0f);
        EXPECT_EQ(s.frame, 2u);
    }
}

TEST(Animator, SetTimeNormalisesIntoTheFrame) {
    auto a = animation(std::vector<float>{0.1f, 0.2f, 0.3f}, 3);
    AnimatorState s = state(0.0f, 0, 0.0f);  // speed plays no part
    // 0.35 − 0.1 − 0.2 = 0.05 s into frame 2.
    Animator::set_time(s, *a, 0.35f);
    EXPECT_EQ(s.frame, 2u);
    EXPECT_NEAR(s.time, 0.05f, 1e-6);
    EXPECT_FALSE(s.looped);

    auto uniform = animation(0.5f, 4);
    // The time is taken from the start of the current frame 2: −0.25 s goes back into frame 1,
    // leaving 0.5 − 0.25 = 0.25 s.
    Animator::set_time(s, *uniform, -0.25f);
    EXPECT_EQ(s.frame, 1u);  // one frame back from 2
    EXPECT_NEAR(s.time, 0.25f, 1e-6);
}

TEST(Animator, SetAnimationRestartsOnlyForAnotherId) {
    auto walk = animation(0.125f, 4);
    auto run = animation(0.05f, 8);
    Animator animator;
    animator.set_animation(walk, kla::AssetId{1});
    animator.state.speed = 2.0f;
    // Speed 2 × 0.15625 s = 0.3125 s, which at 0.125 s per frame is frame 2, 0.0625 s in.
    animator.tick(0.15625f);  // 2.5 frames
    ASSERT_EQ(animator.state.frame, 2u);

    // With an equal id, both the old handle and the state stay.
    animator.set_animation(animation(0.125f, 4), kla::AssetId{1});  // same id, another handle
    EXPECT_EQ(animator.animation, walk);
    EXPECT_EQ(animator.state.frame, 2u);
    EXPECT_EQ(animator.state.time, 0.0625f);

    animator.state.looped = true;
    animator.set_animation(run, kla::AssetId{2});
    EXPECT_EQ(animator.animation, run);
    // A new id resets frame and time to 0 and clears looped, but keeps speed 2.
    EXPECT_EQ(animator.state, (AnimatorState{2.0f, 0.0f, 0, false}));
}

TEST(Animator, SpriteComponentsTickTheirAnimation) {
    // The same durations and steps as in PerFrameDurations, driven through the component's tick.
    SpriteComponent sprite{animation(std::vector<float>{0.1f, 0.2f}, 2), kla::AssetId{5}, kOpaqueWhite, {}};
    sprite.tick(0.25f);
    EXPECT_EQ(sprite.state.frame, 1u);
    EXPECT_FALSE(sprite.state.looped);
    sprite.tick(0.1f);
    EXPECT_EQ(sprite.state.frame, 0u);
    EXPECT_TRUE(sprite.state.looped);
}

TEST(Animator, AnAnimationWithoutFramesIsABrokenInvariant) {
    AnimatorState s;
    // Zero frames, or fewer durations than frames, must abort with these messages.
    EXPECT_DEATH(Animator::advance(s, 0.1f, 0.1f, 0), "animation has no frames");
    EXPECT_DEATH(Animator::advance(s, 0.1f, std::vector<float>{0.1f}, 2),
                 "animation has fewer frame durations than frames");
}
