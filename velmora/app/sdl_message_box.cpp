/*
 * Wraps the SDL layer's error message box as the process-wide presenter, logging a WARN with the
 * rendered error when the box cannot be shown.
 */
#include "velmora/app/sdl_message_box.hpp"

#include "kiln/sdl_backend/message_box.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/message_box.hpp"

namespace velmora::app {

namespace {

class SdlMessageBoxes final : public MessageBoxPresenter {
public:
    bool show_error_box(std::string_view title, std::string_view text) override {
        auto shown = kiln::sdl_backend::show_message_box(title, text, kiln::sdl_backend::MessageBoxKind::Error);
        if (!shown) log_target("velmora::app::message_box").warn("message box failed: {}", shown.error().render());
        return static_cast<bool>(shown);
    }
};

}  // namespace

void install_sdl_message_boxes() {
    // Lives until the process ends, so it outlives its installation; repeated calls reinstall the
    // same object.
    static SdlMessageBoxes boxes;
    set_message_box_presenter(&boxes);
}

}  // namespace velmora::app
