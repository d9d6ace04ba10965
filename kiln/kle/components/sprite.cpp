#include "kiln/kle/components/sprite.hpp"

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

std::uint32_t select_frame(const kla::Animation& animation, std::uint32_t subimage) {
    if (animation.frame_len == 0) anvil::fatal("animation has no frames");
    return subimage % animation.frame_len;
}

void SpriteComponent::tick(float dt) {
    if (!animation) anvil::fatal("sprite component ticked without an animation");
    Animator::advance(state, dt, animation->duration, animation->frame_len);
}

}  // namespace kiln::kle
