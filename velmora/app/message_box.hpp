#pragma once
// The fatal message box. It is shown through the platform layer's message boxes, which the
// window platform installs as the presenter; a run without a display, or with CI set, never shows
// one (a blocking box would hang it) and logs the text instead.

#include <string_view>

namespace velmora::app {

enum class MessageBoxKind : uint8_t { Error, Warning, Information };

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows a simple box and blocks until it is closed; false when it could not be shown.
    virtual bool show_message_box(std::string_view title, std::string_view text, MessageBoxKind kind) = 0;
};

// The process-wide presenter; null (the start) shows nothing. It must outlive its installation.
void set_message_box_presenter(MessageBoxPresenter* presenter);

// True when boxes must not be shown: CI is set, or there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY, or SDL_VIDEODRIVER is "offscreen" or "dummy").
bool message_boxes_suppressed();

inline constexpr std::string_view kFatalErrorSentence =
    "Velmora has encountered an unrecoverable error and needs to shut down.";

// Shows the box titled "Error" with the fixed sentence, two line ends and `text`; a failure to
// show it is ignored.
void show_fatal_error_box(std::string_view text);

}  // namespace velmora::app
