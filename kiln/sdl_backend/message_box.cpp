/*
 * Decides whether a simple message box can appear, then shows it or logs its text at a level that
 * matches its kind. The check rejects an "offscreen" or "dummy" driver taken from the environment,
 * from SDL's hint or, once video is initialised, from the current driver. It then needs a
 * non-empty DISPLAY or WAYLAND_DISPLAY.
 */
#include "kiln/sdl_backend/message_box.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include "kiln/sdl_backend/log.hpp"
#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend {

namespace {

// Set at all counts, even to the empty text.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

bool env_non_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool headless_driver(const char* driver) {
    if (driver == nullptr) return false;
    const std::string_view d(driver);
    return d == "offscreen" || d == "dummy";
}

spdlog::level::level_enum log_level(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Error: return spdlog::level::err;
        case MessageBoxKind::Warning: return spdlog::level::warn;
        case MessageBoxKind::Information: return spdlog::level::info;
    }
    // Reached only for values outside the enum's three kinds.
    return spdlog::level::err;
}

}  // namespace

std::uint32_t message_box_flag(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Error: return SDL_MESSAGEBOX_ERROR;
        case MessageBoxKind::Warning: return SDL_MESSAGEBOX_WARNING;
        case MessageBoxKind::Information: return SDL_MESSAGEBOX_INFORMATION;
    }
    return SDL_MESSAGEBOX_ERROR;
}

bool message_box_display_available() {
    if (headless_driver(std::getenv("SDL_VIDEODRIVER"))) return false;
    if (headless_driver(SDL_GetHint(SDL_HINT_VIDEODRIVER))) return false;
    // The current driver is asked for only after SDL's video subsystem has been initialised.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && headless_driver(SDL_GetCurrentVideoDriver())) return false;
    // For example, DISPLAY set to the empty text with no WAYLAND_DISPLAY gives false.
    return env_non_empty("DISPLAY") || env_non_empty("WAYLAND_DISPLAY");
}

bool message_boxes_suppressed() { return env_set("CI") || !message_box_display_available(); }

kle::BackendResult<void> show_message_box(std::string_view title, std::string_view text, MessageBoxKind kind) {
    if (message_boxes_suppressed()) {
        window_log().log(log_level(kind), "message box not shown (no display, or CI set): {}: {}", title, text);
        return {};
    }
    // Copies are taken because a string view need not end in a NUL, and SDL takes C text.
    const std::string title_text(title);
    const std::string body(text);
    // No parent window is passed, so the box stands alone.
    if (SDL_ShowSimpleMessageBox(message_box_flag(kind), title_text.c_str(), body.c_str(), nullptr) != 0)
        return anvil::unexpected(sdl_error());
    return {};
}

}  // namespace kiln::sdl_backend
