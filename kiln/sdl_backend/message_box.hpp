#pragma once
// Simple message boxes for the crash path and the script message builtin. A blocking box would
// hang a run that nobody watches, so without a display, or with CI set, no box is shown: the
// text is logged instead and the call succeeds.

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

// True when CI is set or no display is present: neither DISPLAY nor WAYLAND_DISPLAY is set, or
// SDL's video driver is (or is asked to be) "offscreen" or "dummy".
bool message_boxes_suppressed();

// Shows a simple box without a parent window and returns once it is closed; SDL's error when it
// cannot be shown. Callable from any thread and before SDL is initialised.
kle::BackendResult<void> show_message_box(std::string_view title, std::string_view text, MessageBoxKind kind);

}  // namespace kiln::sdl_backend
