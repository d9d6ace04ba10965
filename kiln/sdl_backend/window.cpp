/*
 * Opens an SDL window with an OpenGL 4.1 core context and carries out the engine's window requests
 * on it. Sizes given in physical pixels become SDL window units by dividing by `pixel_density_`,
 * the ratio of drawable width to window width. That ratio is measured after creation and again on
 * size-change and display-change events, and every size conversion here reads it. `create` must
 * set the GL attributes, create the window, measure the density and resize, and only then create
 * the context. `exclusive_mode_`, set by `set_fullscreen_mode`, decides which full-screen kind
 * `apply_fullscreen` asks for, both there and from `set_mode`.
 */
#include "kiln/sdl_backend/window.hpp"

#include <fmt/format.h>

#include <utility>

#include "anvil/util/env_flag.hpp"
#include "anvil/util/fatal.hpp"
#include "kiln/sdl_backend/log.hpp"
#include "kiln/sdl_backend/window_units.hpp"

namespace kiln::sdl_backend {

namespace {

// Combined in `requested_context_flags`: forward-compatible on every call, debug added only when
// asked for.
constexpr int kContextForwardCompatible = SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG;
constexpr int kContextDebug = SDL_GL_CONTEXT_DEBUG_FLAG;

// A failed attribute means SDL's OpenGL support is broken beyond what a caller could handle.
void set_gl_attribute(SDL_GLattr attribute, const char* name, int value) {
    if (SDL_GL_SetAttribute(attribute, value) != 0)
        anvil::fatal(fmt::format("failed to set the OpenGL attribute {}: {}", name, SDL_GetError()));
}

// Must run before SDL_CreateWindow and SDL_GL_CreateContext, which read these attributes. A 24-bit
// depth and 8-bit stencil buffer are requested only with DepthStencil, and an sRGB-capable
// framebuffer only with Srgb. Otherwise SDL's reset defaults stand.
void set_gl_attributes(SdlBackendFlags flags) {
    // SDL keeps attributes between windows; start from its defaults so that an earlier window's
    // requests do not carry over.
    SDL_GL_ResetAttributes();
    set_gl_attribute(SDL_GL_CONTEXT_PROFILE_MASK, "SDL_GL_CONTEXT_PROFILE_MASK", SDL_GL_CONTEXT_PROFILE_CORE);
    set_gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, "SDL_GL_CONTEXT_MAJOR_VERSION", 4);
    set_gl_attribute(SDL_GL_CONTEXT_MINOR_VERSION, "SDL_GL_CONTEXT_MINOR_VERSION", 1);
    set_gl_attribute(SDL_GL_DOUBLEBUFFER, "SDL_GL_DOUBLEBUFFER", 1);
    set_gl_attribute(SDL_GL_CONTEXT_FLAGS, "SDL_GL_CONTEXT_FLAGS", requested_context_flags());
    if (has_flag(flags, SdlBackendFlags::DepthStencil)) {
        set_gl_attribute(SDL_GL_STENCIL_SIZE, "SDL_GL_STENCIL_SIZE", 8);
        set_gl_attribute(SDL_GL_DEPTH_SIZE, "SDL_GL_DEPTH_SIZE", 24);
    }
    if (has_flag(flags, SdlBackendFlags::Srgb))
        set_gl_attribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, "SDL_GL_FRAMEBUFFER_SRGB_CAPABLE", 1);
}

// The first parameter is the loader's user data, which `gl_loader` passes as null and which is
// ignored here.
void* load_gl_function(void*, const char* name) { return SDL_GL_GetProcAddress(name); }

// SDL_WINDOWPOS_UNDEFINED leaves the placement to SDL. The size goes through `sdl_window_size`, so
// 0 becomes 1 and anything above INT_MAX becomes INT_MAX.
SDL_Rect initial_window_rect(kla::UVec2 window_units) {
    const SdlSize size = sdl_window_size(window_units);
    return {SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.w, size.h};
}

// The display's rectangle in window units; a window of 1 × 1 where SDL cannot tell.
SDL_Rect display_bounds(int display) {
    SDL_Rect bounds{};
    // A negative index, which `set_mode` passes on when SDL_GetWindowDisplayIndex fails, an SDL
    // failure and an empty rectangle all take the fallback.
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        return initial_window_rect({1, 1});
    return bounds;
}

// Reads the desktop mode of the display that holds the window. Each of the two SDL failures
// becomes an error built by `sdl_error`.
kle::BackendResult<SDL_DisplayMode> desktop_mode(SDL_Window* window) {
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) return anvil::unexpected(sdl_error());
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return anvil::unexpected(sdl_error());
    return mode;
}


void log_created_window(SdlWindow& window, const kle::WindowMode& mode, SdlBackendFlags flags) {
    spdlog::logger& log = window_log();
    // Returning before any query means the size and display lookups cost nothing unless trace
    // logging is on.
    if (!log.should_log(spdlog::level::trace)) return;
    log.trace("starting SDL: {}", window_mode_text(mode));
    const kla::UVec2 logical = window.size();
    const kla::UVec2 physical = window.size_in_pixels();
    log.trace("window: {} mode, logical_size {}x{}, physical_size: {}x{}, scale: {}, {} presentation",
              window.mode().kind == kle::WindowMode::Kind::Fullscreen ? "fullscreen" : "windowed", logical.x,
              logical.y, physical.x, physical.y, window.pixel_density(),
              has_flag(flags, SdlBackendFlags::Vsync) ? "vsync" : "immediate");
    // The display line is left out when the display query fails. Its pixel density is printed as
    // the fixed value 1.0.
    if (auto display = window.display_size_in_pixels())
        log.trace("display: physical_size: {}x{}, refresh_rate: {}, pixel_density: {}", display->width,
                  display->height, display->refresh_rate, 1.0f);
}

}  // namespace

std::string window_mode_text(const kle::WindowMode& mode) {
    if (mode.kind == kle::WindowMode::Kind::Fullscreen) return "Fullscreen";
    // A windowed mode not holding a LogicalSize is read as a PhysicalSize. The doubled braces in
    // the format strings print literal braces.
    if (const auto* logical = std::get_if<kle::LogicalSize>(&mode.size))
        return fmt::format("Window(LogicalSize {{ x: {}, y: {} }})", logical->x, logical->y);
    const auto& physical = std::get<kle::PhysicalSize>(mode.size);
    return fmt::format("Window(PhysicalSize {{ x: {}, y: {} }})", physical.x, physical.y);
}

int requested_context_flags() {
    return anvil::util::env_flag("KILN_OPENGL_DEBUG") ? kContextForwardCompatible | kContextDebug
                                                      : kContextForwardCompatible;
}

// Takes ownership of the window handle. The context stays empty until `create` fills it.
SdlWindow::SdlWindow(SdlSubsystem video, SDL_Window* window) : video_(std::move(video)), window_(window) {}

SdlWindow::~SdlWindow() = default;

kle::BackendResult<SdlWindow> SdlWindow::create(std::string_view title, kle::WindowMode mode,
                                                SdlBackendFlags flags) {
    // SDL takes the title as a C string, where an embedded NUL would cut it short, so such a title
    // is rejected before any SDL work is done.
    if (title.find('\0') != std::string_view::npos)
        return anvil::unexpected(anvil::util::ErrorReport("the window title contains a NUL byte"));

    // Acquired before every other video call below.
    auto video = SdlSubsystem::acquire(SDL_INIT_VIDEO);
    if (!video) return anvil::unexpected(std::move(video).error());
    // Text input is off until the game asks for it.
    SDL_StopTextInput();

    // Must come before SDL_CreateWindow, because an SDL_WINDOW_OPENGL window gets its pixel format
    // from these attributes.
    set_gl_attributes(flags);

    const bool fullscreen = mode.kind == kle::WindowMode::Kind::Fullscreen;
    // With ALLOW_HIGHDPI the drawable can be larger than the window on high-density displays; that
    // is what lets the measured density differ from 1.
    Uint32 window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (has_flag(flags, SdlBackendFlags::Hidden)) window_flags |= SDL_WINDOW_HIDDEN;
    // The desktop kind gives a borderless full screen at the desktop's own mode. An exclusive mode
    // can only come later, through `set_fullscreen_mode`.
    if (fullscreen) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    // The density is known only once the window exists, so it is created at the size for a
    // density of 1 and resized below. Creating it at its size matters where the drawable is fixed
    // at creation (the offscreen driver's surface). A full-screen window is created over the whole
    // display: SDL2 only asks the window manager for the full-screen state, so without one (a
    // plain X server) the window would keep its size while SDL reports the display's.
    const SDL_Rect initial = fullscreen ? display_bounds(0) : initial_window_rect(to_window_units(mode.size, 1.0f));
    // Copied into a std::string to get the terminating NUL that SDL needs.
    const std::string title_text(title);
    SDL_Window* handle =
        SDL_CreateWindow(title_text.c_str(), initial.x, initial.y, initial.w, initial.h, window_flags);
    if (handle == nullptr) return anvil::unexpected(sdl_error("creating the window"));
    // From here on the window owns the handle, so any later early return destroys it.
    SdlWindow window(std::move(*video), handle);

    // Only a windowed mode needs the second sizing pass: the density is measured, the requested
    // size is redone in window units, and the window is centred, because its first position was
    // left to SDL.
    if (!fullscreen) {
        window.refresh_pixel_density();
        window.set_sdl_size(to_window_units(mode.size, window.pixel_density_));
        SDL_SetWindowPosition(handle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        window.sync();
    }
    // Measured again after the resize, and measured for the first time in full screen, since the
    // resize can change the drawable.
    window.refresh_pixel_density();

    // SDL_GL_CreateContext also makes the new context current on this window, which is what the
    // swap-interval call below acts on.
    SDL_GLContext context = SDL_GL_CreateContext(handle);
    if (context == nullptr) return anvil::unexpected(sdl_error("creating the OpenGL context"));
    window.context_.reset(context);

    // Some drivers (Xvfb's GLX among them) cannot change the swap interval; the game runs with
    // the driver's own rather than not at all.
    const int interval = has_flag(flags, SdlBackendFlags::Vsync) ? 1 : 0;
    if (SDL_GL_SetSwapInterval(interval) != 0)
        window_log().warn("could not set the swap interval to {}: {}", interval, SDL_GetError());

    log_created_window(window, mode, flags);
    // Moved out. The defaulted move hands over the unique_ptrs, so the window and context are
    // destroyed only once.
    return window;
}

kle::TypeIdentity SdlWindow::type_id() const { return kle::type_identity_of<SdlWindow>(); }

kle::BackendResult<void> SdlWindow::set_title(std::string_view title) {
    // The same NUL check as in `create`, for the same reason.
    if (title.find('\0') != std::string_view::npos)
        return anvil::unexpected(anvil::util::ErrorReport("the window title contains a NUL byte"));
    const std::string text(title);
    SDL_SetWindowTitle(window_.get(), text.c_str());
    return {};
}

std::string SdlWindow::title() const {
    const char* text = SDL_GetWindowTitle(window_.get());
    // A null title from SDL gives an empty string.
    return text != nullptr ? std::string(text) : std::string();
}

kle::BackendResult<void> SdlWindow::set_position(std::int32_t x, std::int32_t y) {
    // The coordinates go to SDL unchanged and are not divided by the pixel density.
    SDL_SetWindowPosition(window_.get(), x, y);
    return {};
}

kle::BackendResult<void> SdlWindow::center() {
    SDL_SetWindowPosition(window_.get(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return {};
}

kle::BackendResult<void> SdlWindow::apply_fullscreen() {
    // When a mode was chosen earlier, SDL switches to that display mode. Otherwise the full screen
    // is borderless at the desktop's resolution. Both `set_mode` and `set_fullscreen_mode` call
    // this, so each follows the last choice.
    const Uint32 kind = exclusive_mode_ ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(window_.get(), kind) != 0) return anvil::unexpected(sdl_error());
    return {};
}

kle::BackendResult<void> SdlWindow::set_mode(kle::WindowMode mode) {
    if (mode.kind == kle::WindowMode::Kind::Fullscreen) {
        // Laid over its display first, while still windowed: SDL2 resizes a full-screen window
        // only through the window manager, and a plain X server has none.
        if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) == 0) {
            const SDL_Rect bounds = display_bounds(SDL_GetWindowDisplayIndex(window_.get()));
            SDL_SetWindowPosition(window_.get(), bounds.x, bounds.y);
            SDL_SetWindowSize(window_.get(), bounds.w, bounds.h);
        }
        if (auto applied = apply_fullscreen(); !applied) return applied;
        auto display = display_size_in_pixels();
        if (!display) return anvil::unexpected(std::move(display).error());
        // Example: a desktop of 1920 × 1080 at density 2 gives 3840 × 2160 pixels, which is 1920 ×
        // 1080 again in window units.
        set_sdl_size(to_window_units(kle::PhysicalSize{display->width, display->height}, pixel_density_));
    } else {
        // Passing 0 leaves full screen first, so the new size is applied to the windowed window.
        if (SDL_SetWindowFullscreen(window_.get(), 0) != 0) return anvil::unexpected(sdl_error());
        // Uses the density last measured. A density change caused by this call is only picked up
        // through the later events.
        set_sdl_size(to_window_units(mode.size, pixel_density_));
    }
    sync();
    return {};
}

kle::WindowMode SdlWindow::mode() const {
    // Desktop full screen includes the SDL_WINDOW_FULLSCREEN bit, so both kinds report Fullscreen.
    // A windowed mode is always reported as a PhysicalSize of the drawable, even when it was set
    // as a LogicalSize.
    if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0) return kle::WindowMode::fullscreen();
    const kla::UVec2 pixels = size_in_pixels();
    return kle::WindowMode::window(kle::PhysicalSize{pixels.x, pixels.y});
}

void SdlWindow::set_sdl_size(kla::UVec2 window_units) {
    const SdlSize size = sdl_window_size(window_units);
    SDL_SetWindowSize(window_.get(), size.w, size.h);
}

// Example: a PhysicalSize of 1920 × 1080 at density 1.5 gives 1280 × 720 window units. A
// LogicalSize is passed through as it is.
kle::BackendResult<void> SdlWindow::set_size(kle::WindowSize size) {
    set_sdl_size(to_window_units(size, pixel_density_));
    return {};
}

kle::BackendResult<void> SdlWindow::set_vsync(kle::VsyncMode mode) {
    int interval = 0;
    // −1 is SDL's adaptive interval. The interval acts on the current OpenGL context, and if SDL
    // refuses an interval an error is returned.
    switch (mode) {
        case kle::VsyncMode::Vsync: interval = 1; break;
        case kle::VsyncMode::Adaptive: interval = -1; break;
        case kle::VsyncMode::Immediate: interval = 0; break;
    }
    if (SDL_GL_SetSwapInterval(interval) != 0) return anvil::unexpected(sdl_error());
    return {};
}

kle::BackendResult<kle::VsyncMode> SdlWindow::vsync() const { return vsync_mode_of_interval(SDL_GL_GetSwapInterval()); }

kle::BackendResult<kle::VsyncMode> vsync_mode_of_interval(int interval) {
    switch (interval) {
        case 1: return kle::VsyncMode::Vsync;
        case -1: return kle::VsyncMode::Adaptive;
        case 0: return kle::VsyncMode::Immediate;
        default: return anvil::unexpected(anvil::util::ErrorReport(fmt::format("unknown swap interval {}", interval)));
    }
}

bool SdlWindow::has_keyboard_focus() const {
    // When no window has focus SDL returns null, which counts as not focused. Otherwise the
    // windows are compared by their IDs.
    SDL_Window* focus = SDL_GetKeyboardFocus();
    return focus != nullptr && SDL_GetWindowID(focus) == SDL_GetWindowID(window_.get());
}

bool SdlWindow::has_mouse_focus() const {
    SDL_Window* focus = SDL_GetMouseFocus();
    return focus != nullptr && SDL_GetWindowID(focus) == SDL_GetWindowID(window_.get());
}

kle::BackendResult<void> SdlWindow::set_fullscreen_mode(bool exclusive) {
    // For exclusive full screen the first mode SDL lists is chosen; if no mode can be read,
    // `exclusive_mode_` is cleared instead. If SDL_SetWindowDisplayMode fails, the function
    // returns before `exclusive_mode_` changes, so the earlier choice is kept. The new choice
    // takes effect at once only when the window is already full screen; otherwise it waits for
    // `set_mode`.
    std::optional<SDL_DisplayMode> chosen;
    if (exclusive) {
        // SDL lists the display's modes best first; without a readable mode the full screen stays
        // borderless.
        const int display = SDL_GetWindowDisplayIndex(window_.get());
        SDL_DisplayMode first{};
        if (display >= 0 && SDL_GetNumDisplayModes(display) > 0 && SDL_GetDisplayMode(display, 0, &first) == 0)
            chosen = first;
    }
    if (chosen && SDL_SetWindowDisplayMode(window_.get(), &*chosen) != 0) return anvil::unexpected(sdl_error());
    exclusive_mode_ = chosen;
    if ((SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0) return apply_fullscreen();
    return {};
}

// The drawable's size in pixels. A negative result from SDL becomes 0.
kla::UVec2 SdlWindow::size_in_pixels() const {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    return {saturate_to_u32(w), saturate_to_u32(h)};
}

kla::UVec2 SdlWindow::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    return {saturate_to_u32(w), saturate_to_u32(h)};
}

float SdlWindow::pixel_density() const { return pixel_density_; }

// Example: an 800 × 600 window with a 1600 × 1200 drawable gives 2.0. Only the widths are used. A
// zero width on either side gives 1.0.
void SdlWindow::refresh_pixel_density() {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    SDL_GetWindowSizeInPixels(window_.get(), &pw, &ph);
    pixel_density_ = (w > 0 && pw > 0) ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
}

kle::BackendResult<kle::DisplaySize> SdlWindow::display_size_in_pixels() const {
    // The desktop mode scaled by the window's density, so 1920 wide at density 2 reports 3840.
    auto mode = desktop_mode(window_.get());
    if (!mode) return anvil::unexpected(std::move(mode).error());
    return display_in_pixels(mode->w, mode->h, mode->refresh_rate, pixel_density_);
}

void SdlWindow::swap_buffers() { SDL_GL_SwapWindow(window_.get()); }

// The null user data matches `load_gl_function`, which ignores it.
kle::GlLoader SdlWindow::gl_loader() const { return kle::GlLoader{&load_gl_function, nullptr}; }

kle::BackendResult<void> SdlWindow::start_text_input(kle::WindowSize position, kle::WindowSize size) {
    // Physical sizes are divided by the density and the results clamped by `text_input_area`.
    // Example: a PhysicalSize position of 200 × 100 at density 2 gives x 100, y 50.
    const TextInputArea area =
        text_input_area(to_window_units(position, pixel_density_), to_window_units(size, pixel_density_));
    SDL_StartTextInput();
    SDL_Rect rect{area.x, area.y, area.w, area.h};
    SDL_SetTextInputRect(&rect);
    return {};
}

kle::BackendResult<void> SdlWindow::stop_text_input() {
    SDL_StopTextInput();
    return {};
}

kle::BackendResult<void> SdlWindow::raise() {
    SDL_RaiseWindow(window_.get());
    return {};
}

void SdlWindow::show() { SDL_ShowWindow(window_.get()); }

void SdlWindow::sync() {}

// `quit` is only ever set to true and never cleared, so a caller can pass one flag through a batch
// of events.
bool SdlWindow::handle_event(const SDL_Event& event, bool& quit) {
    if (event.type == SDL_QUIT) {
        quit = true;
        spdlog::logger& log = window_log();
        if (log.should_log(spdlog::level::trace)) log.trace("quit request given");
        return true;
    }
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
        // Handled the same as SDL_QUIT.
        case SDL_WINDOWEVENT_CLOSE:
            quit = true;
            return true;
        // A resize or a move to another display can change the ratio of drawable to window, so
        // both events measure the density again.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            refresh_pixel_density();
            return true;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            refresh_pixel_density();
            spdlog::logger& log = window_log();
            if (log.should_log(spdlog::level::trace)) log.trace("pixel_density updated to `{}`", pixel_density_);
            return true;
        }
        default: return false;
    }
}

}  // namespace kiln::sdl_backend
