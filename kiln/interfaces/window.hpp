#pragma once
// The game window with its OpenGL context, as the engine, the renderer and the window builtins
// use it. The one implementation is the SDL backend's window; operations that exist only there
// (`show`, `sync`, clipboard, cursors) are reached by downcasting the platform.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/interfaces/backend_result.hpp"
#include "kiln/interfaces/type_identity.hpp"

namespace kiln::kle {

// A size in physical pixels; `x` is the width, `y` the height.
struct PhysicalSize {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend constexpr bool operator==(PhysicalSize, PhysicalSize) = default;
};

// A size in window units (physical pixels divided by the pixel density).
struct LogicalSize {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend constexpr bool operator==(LogicalSize, LogicalSize) = default;
};

// Index 0 physical, 1 logical.
using WindowSize = std::variant<PhysicalSize, LogicalSize>;

// The window's requested presentation: a window of a size, or full screen.
struct WindowMode {
    enum class Kind : std::uint8_t { Window, Fullscreen };

    Kind kind = Kind::Fullscreen;
    WindowSize size;  // meaningful for `Window` only

    static WindowMode window(WindowSize size) { return WindowMode{Kind::Window, size}; }
    static WindowMode fullscreen() { return WindowMode{Kind::Fullscreen, PhysicalSize{}}; }
    friend bool operator==(const WindowMode&, const WindowMode&) = default;
};

enum class VsyncMode : std::uint8_t {
    Vsync = 0,      // swap interval 1
    Adaptive = 1,   // swap interval -1
    Immediate = 2,  // swap interval 0
};

// The desktop display mode of the window's display: its size in pixels and refresh rate.
struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float refresh_rate = 0.0f;
};

// Resolves OpenGL entry points of the window's context by name; null for an unknown name.
struct GlLoader {
    void* (*load)(void* context, const char* name) = nullptr;
    void* context = nullptr;

    void* operator()(const char* name) const { return load(context, name); }
};

class Window {
public:
    virtual ~Window() = default;

    virtual TypeIdentity type_id() const = 0;
    virtual BackendResult<void> set_title(std::string_view title) = 0;
    virtual std::string title() const = 0;
    virtual BackendResult<void> set_position(std::int32_t x, std::int32_t y) = 0;
    // Centred on both axes of its display.
    virtual BackendResult<void> center() = 0;
    virtual BackendResult<void> set_mode(WindowMode mode) = 0;
    // The current state as the window system reports it, not the last request.
    virtual WindowMode mode() const = 0;
    virtual BackendResult<void> set_size(WindowSize size) = 0;
    virtual BackendResult<void> set_vsync(VsyncMode mode) = 0;
    virtual BackendResult<VsyncMode> vsync() const = 0;
    virtual bool has_keyboard_focus() const = 0;
    virtual bool has_mouse_focus() const = 0;
    // Exclusive: the display's best full-screen mode; otherwise borderless desktop full screen.
    virtual BackendResult<void> set_fullscreen_mode(bool exclusive) = 0;
    virtual kla::UVec2 size_in_pixels() const = 0;
    // In window units.
    virtual kla::UVec2 size() const = 0;
    // Physical pixels per window unit, as last read.
    virtual float pixel_density() const = 0;
    virtual BackendResult<DisplaySize> display_size_in_pixels() const = 0;
    virtual void swap_buffers() = 0;
    virtual GlLoader gl_loader() const = 0;
    virtual BackendResult<void> start_text_input(WindowSize position, WindowSize size) = 0;
    virtual BackendResult<void> stop_text_input() = 0;
    virtual BackendResult<void> raise() = 0;
};

}  // namespace kiln::kle
