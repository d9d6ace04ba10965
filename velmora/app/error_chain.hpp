#pragma once
// An error report: a message with the chain of causes beneath it, outermost first. A link may
// carry the script failure (`RunnerError`) it came from, which the fatal-error path looks for.

#include <optional>
#include <string>
#include <vector>

#include "anvil/vm/error.hpp"

namespace velmora::app {

struct ErrorChainLink {
    std::string message;
    std::optional<anvil::vm::RunnerError> runner_error;
};

class ErrorChain {
public:
    ErrorChain() = default;
    explicit ErrorChain(std::string message);
    // A chain whose only link is the script failure, with its message and VM backtrace.
    static ErrorChain from_runner_error(anvil::vm::RunnerError error);

    // This chain under a new outermost message.
    ErrorChain context(std::string message) &&;
    // This chain with a note that may explain the failure, shown after it.
    ErrorChain with_note(std::string note) &&;
    const std::vector<std::string>& notes() const { return notes_; }

    const std::vector<ErrorChainLink>& links() const { return links_; }
    bool empty() const { return links_.empty(); }
    // The outermost message, and the root cause's (empty for an empty chain).
    const std::string& message() const;
    const std::string& root_message() const;
    // The first link, from the outermost one down, that carries a script failure.
    const ErrorChainLink* first_runner_error() const;
    // Every message from the outermost to the root cause, joined by ": ".
    std::string joined() const;

private:
    std::vector<ErrorChainLink> links_;
    std::vector<std::string> notes_;
};

// The report as the error reporter prints it: the message, then "Caused by:" and each cause
// numbered; in colour when asked.
std::string render_error_report(const ErrorChain& chain, bool colour);

}  // namespace velmora::app
