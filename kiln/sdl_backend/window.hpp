#pragma once
// The game window with its OpenGL core context: the window part of the SDL backend.

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiln/interfaces/window.hpp"
#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend {

// What `SdlBackend::create` is asked for, as a bit set.
enum class SdlBackendFlags : std::uint32_t {
    None = 0,
    Vsync = 1u << 0,         // swap interval 1 at creation, else 0
    Gamepads = 1u << 1,      // open the game controller subsystem
    Srgb = 1u << 2,          // an sRGB-capable default framebuffer
    DepthStencil = 1u << 3,  // 24-bit depth and 8-bit stencil on the default framebuffer
    Hidden = 1u << 4,        // create the window hidden
};

constexpr SdlBackendFlags operator|(SdlBackendFlags a, SdlBackendFlags b) {
    return static_cast<SdlBackendFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(SdlBackendFlags set, SdlBackendFlags flag) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// "Fullscreen", "Window(PhysicalSize { x: 1920, y: 1080 })", "Window(LogicalSize { x: 640, y: 480 })".
std::string window_mode_text(const kle::WindowMode& mode);

// The vsync mode of a swap interval as SDL reports it: 1, -1 or 0; any other is an error.
kle::BackendResult<kle::VsyncMode> vsync_mode_of_interval(int interval);

// The context flags requested: forward-compatible, plus debug when KILN_OPENGL_DEBUG is on.
int requested_context_flags();

class SdlWindow final : public kle::Window {
public:
    static constexpr std::string_view kTypeName = "sdl_backend::SdlWindow";

    // Opens the window and its OpenGL context; an error names the step that failed.
    static kle::BackendResult<SdlWindow> create(std::string_view title, kle::WindowMode mode, SdlBackendFlags flags);

    SdlWindow(SdlWindow&&) noexcept = default;
    SdlWindow& operator=(SdlWindow&&) noexcept = default;
    ~SdlWindow() override;

    kle::TypeIdentity type_id() const override;
    kle::BackendResult<void> set_title(std::string_view title) override;
    std::string title() const override;
    kle::BackendResult<void> set_position(std::int32_t x, std::int32_t y) override;
    kle::BackendResult<void> center() override;
    kle::BackendResult<void> set_mode(kle::WindowMode mode) override;
    kle::WindowMode mode() const override;
    kle::BackendResult<void> set_size(kle::WindowSize size) override;
    kle::BackendResult<void> set_vsync(kle::VsyncMode mode) override;
    kle::BackendResult<kle::VsyncMode> vsync() const override;
    bool has_keyboard_focus() const override;
    bool has_mouse_focus() const override;
    kle::BackendResult<void> set_fullscreen_mode(bool exclusive) override;
    kla::UVec2 size_in_pixels() const override;
    kla::UVec2 size() const override;
    float pixel_density() const override;
    kle::BackendResult<kle::DisplaySize> display_size_in_pixels() const override;
    void swap_buffers() override;
    kle::GlLoader gl_loader() const override;
    kle::BackendResult<void> start_text_input(kle::WindowSize position, kle::WindowSize size) override;
    kle::BackendResult<void> stop_text_input() override;
    kle::BackendResult<void> raise() override;

    // Shows a hidden window.
    void show();
    // Waits for the window's pending changes; SDL2 applies them before its calls return.
    void sync();

    // Applies a quit, close or pixel-density event and returns true; false for every other event,
    // which belongs to the input part.
    bool handle_event(const SDL_Event& event, bool& quit);

    SDL_Window* sdl_window() const { return window_.get(); }

private:
    struct WindowDeleter {
        void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    };
    struct ContextDeleter {
        void operator()(void* context) const { SDL_GL_DeleteContext(context); }
    };

    SdlWindow(SdlSubsystem video, SDL_Window* window);

    void refresh_pixel_density();
    kle::BackendResult<void> apply_fullscreen();
    void set_sdl_size(kla::UVec2 window_units);

    // Destroyed in reverse order: the context, the window, then the video subsystem.
    SdlSubsystem video_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<void, ContextDeleter> context_;
    float pixel_density_ = 1.0f;
    // The display mode chosen by `set_fullscreen_mode(true)`; none for desktop full screen.
    std::optional<SDL_DisplayMode> exclusive_mode_;
};

}  // namespace kiln::sdl_backend
