#pragma once
// Test support for code that records dialogue diagnostics: emptying the process's emitter slot
// between tests, and an emitter that keeps what is recorded for inspection.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "t2/diagnostics/error.hpp"

namespace t2::test_support {

// Empties the emitter slot (the program itself never does), returning what was installed.
std::unique_ptr<ErrorEmitter> reset_error_emitter_slot();

class RecordingEmitter final : public ErrorEmitter {
public:
    std::string_view type_name() const override { return "RecordingEmitter"; }
    void record(ErrorRecord record) override;
    // Counts every record kept so far as an error; keeps them.
    std::optional<uint64_t> emit(const anvil::util::DiagnosticSources& sources) override;

    size_t size() const;
    std::vector<ErrorRecord> take();
    // "Kind@start..end" of every record, in recording order.
    std::vector<std::string> summary() const;

private:
    mutable std::mutex mutex_;
    std::vector<ErrorRecord> records_;
};

// Empties the slot and installs a new recording emitter; it stays installed until the next reset.
RecordingEmitter& install_recording_emitter();

// For fuzz targets: every record must lie inside the current text (`file`, `size` bytes), else the
// process aborts naming it; its texts are rendered and it is forgotten, only counted.
class SpanCheckingEmitter final : public ErrorEmitter {
public:
    explicit SpanCheckingEmitter(FileId file) : file(file) {}
    std::string_view type_name() const override { return "SpanCheckingEmitter"; }
    void record(ErrorRecord record) override;
    std::optional<uint64_t> emit(const anvil::util::DiagnosticSources&) override { return std::nullopt; }

    FileId file;
    size_t size = 0;
    size_t count = 0;
};

// Installs a span-checking emitter for `file` on first use; the same one afterwards.
SpanCheckingEmitter& span_checking_emitter(FileId file);

}  // namespace t2::test_support
