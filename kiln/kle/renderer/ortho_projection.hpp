#pragma once
// The 2-D camera projection: clip = matrix · (world − camera) + translation, where the camera is
// `position` blended with `position_other`; and the way back from window positions to world
// points.

#include <array>

#include "kiln/interfaces/vec2.hpp"

namespace kiln::kle {

struct OrthoProjection {
    // A view of `width` × `height` world units whose camera sits at (−width/2, −height/2), y up.
    OrthoProjection(float width, float height);
    // A view of `width` × `height` world units with y growing downward as on the window, its
    // camera (the view's top-left corner) at the origin: the camera of a world laid out like its
    // rooms.
    static OrthoProjection y_down(float width, float height);

    // Recomputes the matrix and translation for a new view size; positions and `y_up` stay.
    void set_size(float width, float height);

    std::array<float, 4> matrix{};  // by columns: m00, m10, m01, m11
    Vec2 translation;
    Vec2 size;
    Vec2 position;
    Vec2 position_other;
    bool y_up = true;  // +2/height with translation −1 on y; otherwise −2/height and +1
};

// The world point under window position (x, y) of a window of w × h units; `blend` weighs
// `position` against `position_other` (1: `position` only).
Vec2 screen_to_world(const OrthoProjection& projection, float x, float y, float w, float h, float blend);

}  // namespace kiln::kle
