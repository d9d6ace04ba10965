#include "kiln/kle/components/sprite.hpp"

#include <algorithm>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

std::optional<FramePart> frame_part(kla::UVec2 frame_size, std::uint32_t left, std::uint32_t top,
                                    std::uint32_t width, std::uint32_t height) {
    // In 64 bits, so a rectangle reaching past 2^32 does not wrap around into the frame.
    const std::uint64_t w = frame_size.x, h = frame_size.y;
    const std::uint64_t x0 = std::min<std::uint64_t>(left, w);
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{left} + width, w);
    const std::uint64_t y0 = std::min<std::uint64_t>(top, h);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{top} + height, h);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    // Inside the frame every value fits 32 bits; rows turn to count from the bottom.
    return FramePart{Vec2{static_cast<float>(x0 - left), static_cast<float>(y0 - top)},
                     SpriteSourceRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(h - y1),
                                      static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(h - y0)}};
}

void SpriteComponent::tick(float dt) {
    if (!animation) anvil::fatal("sprite component ticked without an animation");
    Animator::advance(state, dt, animation->duration, animation->frame_len);
}

}  // namespace kiln::kle
