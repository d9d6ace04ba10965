#include "velmora/app/message_box.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "velmora/app/logging.hpp"

namespace velmora::app {

namespace {

std::atomic<MessageBoxPresenter*> g_presenter{nullptr};

bool env_non_empty(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0';
}

}  // namespace

void set_message_box_presenter(MessageBoxPresenter* presenter) {
    g_presenter.store(presenter, std::memory_order_release);
}

bool message_boxes_suppressed() {
    if (std::getenv("CI") != nullptr) return true;
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
        std::string_view d(driver);
        if (d == "offscreen" || d == "dummy") return true;
    }
    return !env_non_empty("DISPLAY") && !env_non_empty("WAYLAND_DISPLAY");
}

void show_fatal_error_box(std::string_view text) {
    std::string body(kFatalErrorSentence);
    body += "\n\n";
    body += text;
    if (message_boxes_suppressed()) {
        log_target("velmora::app::message_box").error("message box not shown (no display or CI set): {}", body);
        return;
    }
    MessageBoxPresenter* p = g_presenter.load(std::memory_order_acquire);
    if (!p || !p->show_message_box("Error", body, MessageBoxKind::Error))
        log_target("velmora::app::message_box").error("message box could not be shown: {}", body);
}

}  // namespace velmora::app
