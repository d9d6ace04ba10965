/*
 * Advances an animator's frame, and its time within that frame, by scaled elapsed time. `advance`
 * scales the time and resets a non-finite result, then dispatches on the duration variant: a
 * uniform duration is resolved with Euclidean division, and a per-frame list is walked forwards or
 * backwards. Both paths set `looped` when the index wraps; `set_time` and `tick` reuse `advance`,
 * while `set_animation` resets the state.
 */
#include "kiln/kle/utils/animator.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

namespace {

// Euclidean division of floats: the remainder is never negative.
float rem_euclid(float a, float b) {
    // fmod keeps the sign of `a`, so a negative remainder is shifted by |b|: a = -0.5, b = 2 gives
    // -0.5 + 2 = 1.5.
    const float r = std::fmod(a, b);
    return r < 0.0f ? r + std::fabs(b) : r;
}

float div_euclid(float a, float b) {
    // The quotient that matches rem_euclid: for a = -0.5 and b = 2, trunc gives 0 and the negative
    // remainder lowers it to -1.
    const float q = std::trunc(a / b);
    if (std::fmod(a, b) < 0.0f) return b > 0.0f ? q - 1.0f : q + 1.0f;
    return q;
}

std::int32_t saturating_i32(float v) {
    // NaN maps to 0 and values past the i32 range clamp to its ends, so the cast below stays
    // defined.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

void advance_uniform(AnimatorState& s, float d, std::uint32_t frame_count) {
    if (d == 0.0f) return;
    if (s.time >= 0.0f && s.time < d) {
        // Still inside the current frame (the common case): the quotient is 0, the time stays.
        s.looped = s.frame >= frame_count;
        s.frame %= frame_count;
        return;
    }
    const float steps = div_euclid(s.time, d);
    s.time = rem_euclid(s.time, d);
    // Summed in 64 bits so a clamped step count plus the frame cannot overflow; e.g. time 2.5, d
    // 1, frame 3 of 4 gives steps 2, time 0.5, n 5, frame 1, looped.
    const std::int64_t n = std::int64_t{saturating_i32(steps)} + s.frame;
    s.looped = n >= frame_count || n < 0;
    const std::int64_t count = frame_count;
    s.frame = static_cast<std::uint32_t>(((n % count) + count) % count);
}

void advance_per_frame(AnimatorState& s, const std::vector<float>& durations, std::uint32_t frame_count) {
    if (durations.size() < frame_count) anvil::fatal("animation has fewer frame durations than frames");
    // The fast path also needs a frame index in range, because it reads `durations[s.frame]`.
    if (s.frame < frame_count && s.time >= 0.0f && s.time < durations[s.frame]) return;  // still inside
    float cycle = 0.0f;
    for (std::uint32_t i = 0; i < frame_count; ++i) cycle += durations[i];
    // A whole cycle from any frame comes back to that frame, so whole cycles can be dropped at
    // once; the walks below then pass each frame at most twice.
    if (std::isfinite(cycle) && cycle > 0.0f && std::fabs(s.time) >= cycle) {
        s.time = std::fmod(s.time, cycle);
        s.looped = true;
    }
    if (!(cycle > 0.0f)) return;  // no frame ever ends; validated Animations never get here

    std::uint32_t i = s.frame % frame_count;
    s.frame = i;
    while (s.time >= durations[i]) {
        s.time -= durations[i];
        ++i;
        s.frame = i;
        if (i == frame_count) {
            s.frame = 0;
            i = 0;
            s.looped = true;
        }
    }
    // A negative time walks back through earlier frames, adding each one's duration, and wraps
    // from frame 0 to the last.
    while (s.time < 0.0f) {
        if (i == 0) {
            i = frame_count;
            s.looped = true;
        }
        --i;
        s.frame = i;
        s.time += durations[i];
    }
}

}  // namespace

void Animator::advance(AnimatorState& state, float dt, const kla::AnimationDuration& duration,
                       std::uint32_t frame_count) {
    if (frame_count == 0) anvil::fatal("animation has no frames");
    // Cleared first so that `looped` reports only this advance.
    state.looped = false;
    state.time += dt * state.speed;
    if (!std::isfinite(state.time)) state.time = 0.0f;
    if (const float* d = std::get_if<float>(&duration)) advance_uniform(state, *d, frame_count);
    else advance_per_frame(state, std::get<std::vector<float>>(duration), frame_count);
}

void Animator::set_time(AnimatorState& state, const kla::Animation& animation, float t) {
    state.time = t;
    advance(state, 0.0f, animation.duration, animation.frame_len);
}

void Animator::set_animation(std::shared_ptr<const kla::Animation> next, kla::AssetId next_id) {
    // A matching id skips the reset only when an animation is already set.
    if (animation && next_id == id) return;
    animation = std::move(next);
    id = next_id;
    state.time = 0.0f;
    state.frame = 0;
    state.looped = false;
}

void Animator::tick(float dt) {
    if (!animation) anvil::fatal("animator ticked without an animation");
    advance(state, dt, animation->duration, animation->frame_len);
}

}  // namespace kiln::kle
