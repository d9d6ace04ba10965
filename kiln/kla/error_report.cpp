#include "kiln/kla/error_report.hpp"

#include <fmt/format.h>

namespace kiln::kla {

ErrorReport::ErrorReport(std::string message) : root_(std::move(message)) {}

ErrorReport::ErrorReport(TomlError error) : root_(error.message()), toml_(std::move(error)) {}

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
    if (toml_ && toml_->position().known())
        out += fmt::format("line {}, column {}: ", toml_->position().line, toml_->position().column);
    out += root_;
    if (toml_ && !toml_->key_path().empty()) out += fmt::format(" for key `{}`", toml_->key_path_text());
    return out;
}

std::string ErrorReport::render() const {
    std::vector<std::string> parts(contexts_.rbegin(), contexts_.rend());
    parts.push_back(toml_ ? toml_->render() : root_);
    if (parts.back().ends_with('\n')) parts.back().pop_back();
    std::string out = parts.front();
    if (parts.size() > 1) {
        out += "\n\nCaused by:";
        for (std::size_t i = 1; i < parts.size(); ++i) {
            std::string indented;
            for (char c : parts[i]) {
                indented.push_back(c);
                if (c == '\n') indented += "       ";
            }
            out += fmt::format("\n    {}: {}", i - 1, indented);
        }
    }
    for (const std::string& note : notes_) {
        out += "\n\n";
        out += note;
    }
    return out;
}

}  // namespace kiln::kla
