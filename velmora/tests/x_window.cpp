/*
 * Wraps one Xlib connection, opened from $DISPLAY and owned through the hidden State until the
 * destructor closes it, so tests can inspect and drive another process's window. window_of scans
 * the root window's direct children and stops at the first one whose _NET_WM_PID equals the given
 * pid and that is viewable. picture copies the window's current screen contents into an RGBA
 * buffer through XGetImage. resize and close each end with XSync, so the server has handled the
 * request before they return.
 */
#include "velmora/tests/x_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::testing {

struct XDisplay::State {
    Display* display = nullptr;
};

std::unique_ptr<XDisplay> XDisplay::open() {
    Display* display = XOpenDisplay(nullptr);
    // XOpenDisplay(nullptr) connects to $DISPLAY; a failed connection yields a null XDisplay, so
    // the destructor never closes a null display.
    if (display == nullptr) return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    return std::unique_ptr<XDisplay>(new XDisplay(std::move(state)));
}

XDisplay::XDisplay(std::unique_ptr<State> state) : state_(std::move(state)) {}

XDisplay::~XDisplay() { XCloseDisplay(state_->display); }

int XDisplay::screen_width() const { return DisplayWidth(state_->display, DefaultScreen(state_->display)); }

int XDisplay::screen_height() const { return DisplayHeight(state_->display, DefaultScreen(state_->display)); }

unsigned long XDisplay::window_of(pid_t pid) {
    Display* d = state_->display;
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
    // Passing True makes Xlib return 0 instead of creating the atom; if no client has ever
    // interned the name, no window can carry the property.
    if (pid_atom == 0) return 0;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Only the root's direct children are listed, not their descendants.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads one 32-bit CARDINAL item. Xlib hands format-32 data back as longs, hence the
        // unsigned long read. The viewable test comes last, so geometry is fetched only for
        // windows whose pid matches.
        if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid &&
            geometry(children[i]).viewable)
            found = children[i];
        // Freed on every pass, whether or not the window matched.
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

XGeometry XDisplay::geometry(unsigned long window) {
    return kiln::sdl_backend::testing::x_geometry(state_->display, window);
}

std::optional<kiln::kla::testing::Picture> XDisplay::picture(unsigned long window) {
    const XGeometry g = geometry(window);
    // Unmapped or zero-sized windows return none without asking the server for pixels.
    if (!g.viewable || g.width <= 0 || g.height <= 0) return std::nullopt;
    XImage* image = XGetImage(state_->display, window, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    kiln::kla::testing::Picture picture{std::uint32_t(g.width), std::uint32_t(g.height), {}};
    picture.rgba.resize(std::size_t(g.width) * std::size_t(g.height) * 4);
    // A 24-bit TrueColor screen: the masks say where each channel lies.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // The shift is the count of trailing zero bits in the mask. For example, mask 0xff0000
        // gives shift 16, so pixel 0x123456 yields 0x12; the & 0xff assumes 8-bit channels.
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return std::uint8_t((pixel >> shift) & 0xff);
    };
    std::uint8_t* out = picture.rgba.data();
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
            *out++ = 255;
        }
    // The rows have already been copied into the Picture's own buffer, so the XImage can go.
    XDestroyImage(image);
    return picture;
}

void XDisplay::resize(unsigned long window, int width, int height) {
    XResizeWindow(state_->display, window, unsigned(width), unsigned(height));
    XSync(state_->display, False);
}

void XDisplay::close(unsigned long window) {
    Display* d = state_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_DELETE_WINDOW inside a WM_PROTOCOLS message is the request a client that listed that
    // protocol treats as its close button.
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // No event mask is given, so the event goes to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

}  // namespace velmora::testing
