#pragma once
// The origin of a sprite frame: a horizontal and a vertical alignment, each a named edge or centre
// or a pixel amount.

#include <cstdint>
#include <utility>

namespace kiln::kla {

struct HorizontalOffset {
    enum class Kind : std::uint8_t { Left, Middle, Right, Pixels };
    Kind kind = Kind::Left;
    float pixels = 0.0f;  // only for Kind::Pixels
    bool operator==(const HorizontalOffset&) const = default;
};

struct VerticalOffset {
    enum class Kind : std::uint8_t { Top, Middle, Bottom, Pixels };
    Kind kind = Kind::Top;
    float pixels = 0.0f;  // only for Kind::Pixels
    bool operator==(const VerticalOffset&) const = default;
};

struct Offset {
    HorizontalOffset horizontal;
    VerticalOffset vertical;
    bool operator==(const Offset&) const = default;
};

// The origin of a frame of `width` by `height` as a translation, y pointing up (the frame's top
// edge is at `height`; a vertical pixel amount counts down from it).
std::pair<float, float> offset_in_pixels(const Offset& offset, float width, float height);

}  // namespace kiln::kla
