#pragma once
// The fatal message box, shown through the platform layer's message boxes: start-up installs the
// SDL platform layer's as the presenter (`install_sdl_message_boxes`), which never shows a box
// without a display or with CI set, so a fatal error cannot hang an unattended run. Tests install
// a recording presenter.

#include <string_view>

namespace velmora::app {

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows an error box and returns once it is closed; false when it could not be shown.
    virtual bool show_error_box(std::string_view title, std::string_view text) = 0;
};

// The process-wide presenter; with none (the start) the text is logged instead. It must outlive
// its installation.
void set_message_box_presenter(MessageBoxPresenter* presenter);

inline constexpr std::string_view kFatalErrorSentence =
    "Velmora has encountered an unrecoverable error and needs to shut down.";

// Shows the box titled "Error" with the fixed sentence, two line ends and `text`; a failure to
// show it is logged and otherwise ignored.
void show_fatal_error_box(std::string_view text);

}  // namespace velmora::app
