#pragma once
// Where the X server has a window, asked of the X server itself: what the screen shows, where SDL
// reports what it asked for. For tests run under Xvfb. Xlib stays out of this header because its
// macros (None, Window, Status, ...) collide with ordinary names.
//
//   const XGeometry g = x_geometry(backend->sdl_window().sdl_window());
//   EXPECT_TRUE(g.viewable);

#include <SDL2/SDL.h>

// Xlib's display connection (`Display`).
struct _XDisplay;

namespace kiln::sdl_backend::testing {

struct XGeometry {
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The X window `window` of `display`; all zero when the server knows no such window.
XGeometry x_geometry(_XDisplay* display, unsigned long window);
// All zero when `window` is not an X11 window.
XGeometry x_geometry(SDL_Window* window);

}  // namespace kiln::sdl_backend::testing
