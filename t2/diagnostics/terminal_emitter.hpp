#pragma once
// The emitter start-up installs: keeps every recorded diagnostic, then renders them per file on
// standard error and counts the errors.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "t2/diagnostics/error.hpp"

namespace t2 {

class TerminalEmitter final : public ErrorEmitter {
public:
    // Colour is on unless NO_COLOR is set. With `errors_only` every diagnostic shown counts as an
    // error and is shown as one.
    explicit TerminalEmitter(bool errors_only);
    // Renders into `capture` instead of standard error, with colour as given.
    TerminalEmitter(bool errors_only, bool colour, std::string* capture);

    std::string_view type_name() const override { return "TerminalEmitter"; }
    void record(ErrorRecord record) override;
    // Files in the order of their names; within a file, errors first in the order recorded, and
    // warnings only for a file without errors.
    std::optional<uint64_t> emit(const anvil::util::DiagnosticSources& sources) override;

    // How many diagnostics are waiting for `emit`.
    size_t pending() const;

private:
    bool errors_only_;
    bool colour_;
    std::string* capture_ = nullptr;
    mutable std::shared_mutex mutex_;
    std::unordered_map<FileId, std::vector<ErrorRecord>> store_;
};

}  // namespace t2
