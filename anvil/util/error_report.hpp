#pragma once
// A failure's report: a message with the chain of causes beneath it, outermost first, and notes
// found beside the failure. Errors are wrapped with context on their way up ("asset_id 1f3a" over
// "path is `x.png`" over the reader's error). The root cause may keep the value it was made from
// (a TOML reader's error, a script failure) whole, so that callers can inspect it; such a value
// brings its own one-line and full forms.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"

namespace anvil::util {

class ErrorReport {
public:
    explicit ErrorReport(std::string message);

    // A report whose root cause is `cause`, kept for `cause<Cause>()`: `message` is its message
    // alone, `one_line` its form on one log line (its place first), `render` its full form. The
    // forms are made only when a report is printed.
    template <class Cause>
    static ErrorReport with_cause(Cause cause, std::string message, std::string (*one_line)(const Cause&),
                                  std::string (*render)(const Cause&)) {
        ErrorReport out(std::move(message));
        out.cause_ = std::make_shared<const Held<Cause>>(std::move(cause), one_line, render);
        return out;
    }

    // A new report with `message` on top and this one as its cause.
    ErrorReport context(std::string message) &&;
    // This report with a note after its causes: something found beside the failure that may
    // explain it ("note: the meta file ... was left out").
    ErrorReport with_note(std::string note) &&;
    const std::vector<std::string>& notes() const { return notes_; }

    // The top message, and the root cause's message.
    const std::string& message() const;
    const std::string& root_message() const { return root_; }
    // Every message from the top down to the root cause's message.
    std::vector<std::string> chain() const;
    // The value kept at the root, if it is a `Cause`.
    template <class Cause>
    const Cause* cause() const {
        const auto* held = dynamic_cast<const Held<Cause>*>(cause_.get());
        return held ? &held->value : nullptr;
    }

    // Every message from the top down joined by ": ", a kept cause in its one-line form
    // ("line 3, column 7: missing field `id`"): the report on one log line.
    std::string one_line() const;

    // The top message, then "Caused by:" and each cause in order, a kept cause in its full form;
    // then the notes, each after a blank line.
    std::string render() const;

private:
    struct HeldCause {
        virtual ~HeldCause() = default;
        virtual std::string one_line() const = 0;
        virtual std::string render() const = 0;
    };
    template <class Cause>
    struct Held final : HeldCause {
        Held(Cause v, std::string (*one_line_of)(const Cause&), std::string (*render_of)(const Cause&))
            : value(std::move(v)), one_line_of(one_line_of), render_of(render_of) {}
        std::string one_line() const override { return one_line_of(value); }
        std::string render() const override { return render_of(value); }
        Cause value;
        std::string (*one_line_of)(const Cause&);
        std::string (*render_of)(const Cause&);
    };

    std::vector<std::string> contexts_;  // outermost last
    std::vector<std::string> notes_;
    std::string root_;
    std::shared_ptr<const HeldCause> cause_;  // never changed once made, so copies share it
};

// Wraps a failed result's error report with context; passes success through.
template <class T>
Result<T, ErrorReport> with_context(Result<T, ErrorReport> result, std::string message) {
    if (result) return result;
    return unexpected(std::move(result).error().context(std::move(message)));
}

}  // namespace anvil::util
