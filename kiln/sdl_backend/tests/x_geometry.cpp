/*
 * Asks SDL for the window's X11 display and window handle, then asks the X server for its map
 * state and geometry; any failed step gives the all-zero default.
 */
#include "kiln/sdl_backend/tests/x_geometry.hpp"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace kiln::sdl_backend::testing {

XGeometry x_geometry(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    XWindowAttributes a;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a)) return {};
    return {a.map_state == IsViewable, a.x, a.y, a.width, a.height};
}

}  // namespace kiln::sdl_backend::testing
