#pragma once
// Where the X server has a window, asked of the X server itself: what the screen shows, where SDL
// reports what it asked for. Kept apart from the tests because Xlib's macros (None, Window, ...)
// collide with ordinary names.

#include <SDL2/SDL.h>

namespace kiln::sdl_backend::testing {

struct XGeometry {
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// None of it known (all zero) when the window is not an X11 window.
XGeometry x_geometry(SDL_Window* window);

}  // namespace kiln::sdl_backend::testing
