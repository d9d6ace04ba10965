#pragma once
// Plays an Animation asset: advances the frame index by elapsed time, with one duration for
// every frame or one per frame, forwards or (with a negative speed) backwards.

#include <cstdint>
#include <memory>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_id.hpp"

namespace kiln::kle {

struct AnimatorState {
    float speed = 1.0f;    // multiplies elapsed time; negative plays backwards
    float time = 0.0f;     // seconds into the current frame
    std::uint32_t frame = 0;
    bool looped = false;   // the last advance wrapped past either end
    friend constexpr bool operator==(const AnimatorState&, const AnimatorState&) = default;
};

struct Animator {
    std::shared_ptr<const kla::Animation> animation;
    kla::AssetId id{};
    AnimatorState state;

    // Advances `state` by dt × speed seconds over frames of `duration`. A time that is not
    // finite (a huge or NaN speed) becomes 0 and keeps the frame; a time of a whole cycle or more
    // first drops whole cycles (setting `looped`).
    static void advance(AnimatorState& state, float dt, const kla::AnimationDuration& duration,
                        std::uint32_t frame_count);
    // `time` = t, then normalised into the frame it falls in.
    static void set_time(AnimatorState& state, const kla::Animation& animation, float t);

    // Plays another Animation from its start (speed kept); the same id changes nothing.
    void set_animation(std::shared_ptr<const kla::Animation> next, kla::AssetId next_id);
    void tick(float dt);
};

}  // namespace kiln::kle
