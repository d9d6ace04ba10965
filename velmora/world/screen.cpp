/*
 * Sets the camera's projection and the camera_view copy together, so both describe the same view.
 */
#include "velmora/world/screen.hpp"

namespace velmora::world {

void Screen::set_camera_view_pos(float x, float y) {
    camera.position = kle::Vec2{x, y};
    camera_view[2] = x;
    camera_view[3] = y;
}

void Screen::set_camera_view_size(float width, float height) {
    camera.set_size(width, height);
    camera_view[0] = width;
    camera_view[1] = height;
}

}  // namespace velmora::world
