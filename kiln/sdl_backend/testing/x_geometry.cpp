/*
 * Reads a window's map state, position and size from the X server; the SDL overload finds the X
 * display and window through SDL first.
 */
#include "kiln/sdl_backend/testing/x_geometry.hpp"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace kiln::sdl_backend::testing {

XGeometry x_geometry(Display* display, unsigned long window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return {};
    return {a.map_state == IsViewable, a.x, a.y, a.width, a.height};
}

XGeometry x_geometry(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the compiled version filled in first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    return x_geometry(info.info.x11.display, info.info.x11.window);
}

}  // namespace kiln::sdl_backend::testing
