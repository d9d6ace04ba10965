#pragma once
// A program's window as the X server has it, for tests run under Xvfb: where it is, what the
// screen shows in it, and the requests a window manager or a user sends it. Kept apart from the
// tests because Xlib's macros (None, Window, Status, ...) collide with ordinary names.

#include <sys/types.h>

#include <memory>
#include <optional>

#include "kiln/kla/testing/golden_picture.hpp"
#include "kiln/sdl_backend/testing/x_geometry.hpp"

namespace velmora::testing {

using kiln::sdl_backend::testing::XGeometry;

class XDisplay {
public:
    // None when no X server answers at $DISPLAY.
    static std::unique_ptr<XDisplay> open();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    int screen_width() const;
    int screen_height() const;

    // The mapped top-level window of process `pid` (by _NET_WM_PID); 0 when it has none.
    unsigned long window_of(pid_t pid);
    XGeometry geometry(unsigned long window);
    // The window's pixels as the screen shows them, alpha 255; none when it cannot be read.
    std::optional<kiln::kla::testing::Picture> picture(unsigned long window);
    // What `xdotool windowsize` does.
    void resize(unsigned long window, int width, int height);
    // What a window manager sends when the window's close button is pressed.
    void close(unsigned long window);

private:
    struct State;
    explicit XDisplay(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velmora::testing
