/*
 * Joins the fixed sentence, two line ends and the text, and hands the result to the installed
 * presenter; with no presenter, or when showing fails, the text is logged as an error.
 */
#include "velmora/app/message_box.hpp"

#include <atomic>
#include <string>

#include "velmora/app/logging.hpp"

namespace velmora::app {

namespace {
std::atomic<MessageBoxPresenter*> g_presenter{nullptr};
}

void set_message_box_presenter(MessageBoxPresenter* presenter) {
    // Release pairs with the acquire load, so a caller that sees the pointer also sees the
    // presenter fully built.
    g_presenter.store(presenter, std::memory_order_release);
}

void show_fatal_error_box(std::string_view text) {
    std::string body(kFatalErrorSentence);
    body += "\n\n";
    body += text;
    MessageBoxPresenter* p = g_presenter.load(std::memory_order_acquire);
    if (!p || !p->show_error_box("Error", body))
        log_target("velmora::app::message_box").error("message box not shown: {}", body);
}

}  // namespace velmora::app
