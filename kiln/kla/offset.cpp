#include "kiln/kla/offset.hpp"

#include <cmath>

namespace kiln::kla {

std::pair<float, float> offset_in_pixels(const Offset& offset, float width, float height) {
    float x = 0.0f;
    switch (offset.horizontal.kind) {
        case HorizontalOffset::Kind::Left: x = 0.0f; break;
        case HorizontalOffset::Kind::Middle: x = width * 0.5f; break;
        case HorizontalOffset::Kind::Right: x = width; break;
        case HorizontalOffset::Kind::Pixels: x = offset.horizontal.pixels; break;
    }
    float y = 0.0f;
    switch (offset.vertical.kind) {
        case VerticalOffset::Kind::Top: y = height; break;
        case VerticalOffset::Kind::Middle: y = height * 0.5f; break;
        case VerticalOffset::Kind::Bottom: y = 0.0f; break;
        case VerticalOffset::Kind::Pixels: y = height - offset.vertical.pixels; break;
    }
    return {-std::floor(x), -std::floor(y)};
}

}  // namespace kiln::kla
