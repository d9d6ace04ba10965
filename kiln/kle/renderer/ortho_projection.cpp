/*
 * Builds the camera's matrix and translation from the view size, and inverts them to map window
 * positions back to world points. `y_down` must call `set_size` again after changing `y_up`,
 * because the matrix sign depends on it.
 */
#include "kiln/kle/renderer/ortho_projection.hpp"

namespace kiln::kle {

OrthoProjection::OrthoProjection(float width, float height)
    : position{-width / 2.0f, -height / 2.0f}, position_other(position), y_up(true) {
    set_size(width, height);
}

OrthoProjection OrthoProjection::y_down(float width, float height) {
    OrthoProjection p(width, height);
    p.y_up = false;
    p.set_size(width, height);
    p.position = p.position_other = Vec2{0.0f, 0.0f};
    return p;
}

void OrthoProjection::set_size(float width, float height) {
    // Example: width 640, height 480 with y up gives matrix {1/320, 0, 0, 1/240} and translation
    // (−1, −1).
    matrix = {2.0f / width, 0.0f, 0.0f, (y_up ? 2.0f : -2.0f) / height};
    translation = {-1.0f, y_up ? -1.0f : 1.0f};
    size = {width, height};
}

Vec2 screen_to_world(const OrthoProjection& p, float x, float y, float w, float h, float blend) {
    const float m00 = p.matrix[0], m10 = p.matrix[1], m01 = p.matrix[2], m11 = p.matrix[3];
    // The y term flips because window y grows downward while NDC y grows upward.
    const Vec2 ndc{2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h};
    const Vec2 camera{blend * p.position.x + (1.0f - blend) * p.position_other.x,
                      blend * p.position.y + (1.0f - blend) * p.position_other.y};
    // t' = matrix · (−camera) + translation
    const Vec2 t{m00 * -camera.x + m01 * -camera.y + p.translation.x,
                 m10 * -camera.x + m11 * -camera.y + p.translation.y};
    const Vec2 v{ndc.x - t.x, ndc.y - t.y};
    // Solves matrix · world = v with the 2×2 inverse; the off-diagonal terms are kept even though
    // the matrix `set_size` builds is diagonal.
    const float det = m00 * m11 - m10 * m01;
    return Vec2{(m11 * v.x - m01 * v.y) / det, (-m10 * v.x + m00 * v.y) / det};
}

}  // namespace kiln::kle
