#pragma once
// Simple message boxes for the crash path and the script message builtin. A blocking box would
// hang a run that nobody watches, so without a display, or with CI set, `show_message_box` shows
// no box: the text is logged instead and the call succeeds. The script builtin asks
// `message_box_display_available` itself, since a script must learn that no box could be shown.

#include <cstdint>
#include <string_view>

#include "kiln/interfaces/backend_result.hpp"

namespace kiln::sdl_backend {

enum class MessageBoxKind : std::uint8_t {
    Error = 0,        // SDL flag 0x10
    Warning = 1,      // 0x20
    Information = 2,  // 0x40
};

std::uint32_t message_box_flag(MessageBoxKind kind);

// True when a box could appear: DISPLAY or WAYLAND_DISPLAY is set, and SDL's video driver is not
// (nor asked to be) "offscreen" or "dummy".
bool message_box_display_available();

// The platform's error for a box that no display could show.
inline constexpr std::string_view kNoMessageBoxDisplay = "no display to show a message box on";

// True when CI is set or no display is available.
bool message_boxes_suppressed();

// Shows a simple box without a parent window and returns once it is closed; SDL's error when it
// cannot be shown. Callable from any thread and before SDL is initialised.
kle::BackendResult<void> show_message_box(std::string_view title, std::string_view text, MessageBoxKind kind);

}  // namespace kiln::sdl_backend
