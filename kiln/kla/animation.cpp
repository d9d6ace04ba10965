#include "kiln/kla/animation.hpp"

namespace kiln::kla {

std::optional<FrameRect> Animation::frame_rect(std::uint32_t i) const {
    if (i >= frame_len || columns == 0) return std::nullopt;
    return FrameRect{(i % columns) * frame_size.x, (i / columns) * frame_size.y, frame_size.x, frame_size.y};
}

}  // namespace kiln::kla
