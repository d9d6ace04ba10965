/*
 * Builds and prints error reports: root_ holds the root message and contexts_ grows outermost
 * last, so each printer walks it backwards; context and with_note consume the report by moving it,
 * and a kept cause's own forms replace root_ when printing.
 */
#include "anvil/util/error_report.hpp"


namespace anvil::util {

ErrorReport::ErrorReport(std::string message) : root_(std::move(message)) {}

ErrorReport ErrorReport::context(std::string message) && {
    ErrorReport out = std::move(*this);
    out.contexts_.push_back(std::move(message));
    return out;
}

ErrorReport ErrorReport::with_note(std::string note) && {
    ErrorReport out = std::move(*this);
    out.notes_.push_back(std::move(note));
    return out;
}

// The newest context, or the root message when none was added.
const std::string& ErrorReport::message() const { return contexts_.empty() ? root_ : contexts_.back(); }

std::vector<std::string> ErrorReport::chain() const {
    std::vector<std::string> out(contexts_.rbegin(), contexts_.rend());
    out.push_back(root_);
    return out;
}

std::string ErrorReport::one_line() const {
    std::string out;
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        out += *it;
        out += ": ";
    }
    out += cause_ ? cause_->one_line() : root_;
    return out;
}

std::string ErrorReport::render() const {
    std::vector<std::string> parts(contexts_.rbegin(), contexts_.rend());
    parts.push_back(cause_ ? cause_->render() : root_);
    // Only the last part loses a trailing newline, so a cause's full form leaves no blank line
    // before the notes.
    if (parts.back().ends_with('\n')) parts.back().pop_back();
    std::string out = parts.front();
    if (parts.size() > 1) {
        out += "\n\nCaused by:";
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // Continuation lines line up under the first.
            std::string indented;
            for (char c : parts[i]) {
                indented.push_back(c);
                // Seven spaces match the prefix "    0: " of a single-digit cause number.
                if (c == '\n') indented += "       ";
            }
            out += "\n    " + std::to_string(i - 1) + ": " + indented;
        }
    }
    for (const std::string& note : notes_) {
        out += "\n\n";
        out += note;
    }
    return out;
}

}  // namespace anvil::util
