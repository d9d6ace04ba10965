/*
 * Keeps an error as a list of messages ordered from outermost to root cause, optionally with a
 * script failure on a link. Notes are stored separately. `context` adds links at the front, and
 * `from_runner_error` makes the root link. `render_error_report` prints the first link as the
 * message and the remaining links as numbered causes.
 */
#include "velmora/app/error_chain.hpp"

#include <cstdio>

namespace velmora::app {

namespace {
// Lets message() and root_message() return a reference even for an empty chain.
const std::string kEmpty;
}

ErrorChain::ErrorChain(std::string message) { links_.push_back({std::move(message), std::nullopt}); }

ErrorChain ErrorChain::from_runner_error(anvil::vm::RunnerError error) {
    ErrorChain chain;
    std::string message = error.to_string();
    // The message is taken before the error is moved into the link.
    chain.links_.push_back({std::move(message), std::move(error)});
    return chain;
}

ErrorChain ErrorChain::with_note(std::string note) && {
    notes_.push_back(std::move(note));
    return std::move(*this);
}

ErrorChain ErrorChain::context(std::string message) && {
    // Inserting at the front keeps the order outermost first, so message() returns the newest
    // context and root_message() the original failure.
    links_.insert(links_.begin(), {std::move(message), std::nullopt});
    return std::move(*this);
}

const std::string& ErrorChain::message() const { return links_.empty() ? kEmpty : links_.front().message; }
const std::string& ErrorChain::root_message() const { return links_.empty() ? kEmpty : links_.back().message; }

const ErrorChainLink* ErrorChain::first_runner_error() const {
    for (const ErrorChainLink& l : links_)
        if (l.runner_error) return &l;
    return nullptr;
}

std::string ErrorChain::joined() const {
    std::string out;
    for (const ErrorChainLink& l : links_) {
        if (!out.empty()) out += ": ";
        out += l.message;
    }
    return out;
}

std::string render_error_report(const ErrorChain& chain, bool colour) {
    const char* red = colour ? "\x1b[31m" : "";
    const char* reset = colour ? "\x1b[0m" : "";
    // Notes are not part of this text; only the links are shown.
    std::string out = red + chain.message() + reset + "\n";
    if (chain.links().size() > 1) {
        out += "\nCaused by:\n";
        for (size_t i = 1; i < chain.links().size(); ++i) {
            char num[32];
            // Causes are numbered from 0, starting at the second link; "%4zu: " takes six columns
            // ("   0: "), which is the width of the six blanks inserted after every line end
            // below.
            std::snprintf(num, sizeof num, "%4zu: ", i - 1);
            out += num;
            // Continuation lines line up under the first.
            for (char c : chain.links()[i].message) {
                out += c;
                if (c == '\n') out += "      ";
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace velmora::app
