#pragma once
// The asset database's error value: a message with the chain of causes beneath it. Errors are
// wrapped with context on their way up ("asset_id 1f3a" over "path is `x.png`" over the reader's
// error); a TOML reader's error at the root is kept whole so callers can inspect it.

#include <optional>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

class ErrorReport {
public:
    explicit ErrorReport(std::string message);
    explicit ErrorReport(TomlError error);

    // A new report with `message` on top and this one as its cause.
    ErrorReport context(std::string message) &&;
    // This report with a note after its causes: something found beside the failure that may
    // explain it ("note: the meta file ... was left out").
    ErrorReport with_note(std::string note) &&;

    // The top message only.
    const std::string& message() const;
    // Every message from the top down to the root cause (a TOML root in its one-line form).
    std::vector<std::string> chain() const;
    // The TOML reader's error at the root, if that is what failed.
    const TomlError* toml_error() const { return toml_ ? &*toml_ : nullptr; }

    // Every message from the top down joined by ": ", a TOML root with its place first
    // ("line 3, column 7: missing field `id`"): the report on one log line.
    std::string one_line() const;

    // The top message, then "Caused by:" and each cause in order; a TOML root is rendered with
    // its position and the quoted line; then the notes, each after a blank line.
    std::string render() const;

private:
    std::vector<std::string> contexts_;  // outermost last
    std::vector<std::string> notes_;
    std::string root_;
    std::optional<TomlError> toml_;
};

template <class T>
using KlaResult = anvil::Result<T, ErrorReport>;

// Wraps a failed result's error report with context; passes success through.
template <class T>
KlaResult<T> with_context(KlaResult<T> result, std::string message) {
    if (result) return result;
    return anvil::unexpected(std::move(result).error().context(std::move(message)));
}

}  // namespace kiln::kla
