/*
 * Collects dialogue diagnostics per source file id, then on `emit` renders them all through
 * anvil's diagnostic renderer and returns how many counted as errors. `record` and `emit` take the
 * shared mutex exclusively and `pending` takes it shared. `emit` holds the lock until it returns,
 * so a record arriving while it renders waits and goes into the next batch.
 */
#include "t2/diagnostics/terminal_emitter.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "anvil/util/fatal.hpp"

namespace t2 {

namespace {

using anvil::util::Diagnostic;
using anvil::util::DiagnosticLabel;
using anvil::util::DiagnosticSeverity;

}  // namespace

TerminalEmitter::TerminalEmitter(bool errors_only)
    : errors_only_(errors_only), colour_(anvil::util::use_colour(anvil::util::ColourChoice::Always, STDERR_FILENO)) {}

// With `capture` null, output goes to standard error just as with the one-argument constructor.
TerminalEmitter::TerminalEmitter(bool errors_only, bool colour, std::string* capture)
    : errors_only_(errors_only), colour_(colour), capture_(capture) {}

void TerminalEmitter::record(ErrorRecord record) {
    std::unique_lock lock(mutex_);
    // Grouping by file id lets `emit` sort files once and sort records only within a file.
    store_[record.span.file].push_back(std::move(record));
}

size_t TerminalEmitter::pending() const {
    std::shared_lock lock(mutex_);
    size_t n = 0;
    for (const auto& [file, records] : store_) n += records.size();
    return n;
}

std::optional<uint64_t> TerminalEmitter::emit(const anvil::util::DiagnosticSources& sources) {
    std::unique_lock lock(mutex_);
    // The map is moved out and then cleared because a moved-from map is only valid, not guaranteed
    // empty; clearing makes the next batch start from nothing.
    std::unordered_map<FileId, std::vector<ErrorRecord>> taken = std::move(store_);
    store_.clear();

    struct FileRecords {
        std::string_view name;
        FileId file;
        std::vector<ErrorRecord>* records;
    };
    std::vector<FileRecords> files;
    for (auto& [file, records] : taken) {
        auto name = sources.file_name(file);
        // Every recorded span must name a file the sources know; otherwise the run stops rather
        // than printing a diagnostic with no location.
        if (!name) anvil::fatal("diagnostic recorded for unknown dialogue file id " + std::to_string(file));
        files.push_back({*name, file, &records});
    }
    // Two files with the same name are kept apart and ordered by id, so the output order does not
    // depend on hash-map iteration.
    std::sort(files.begin(), files.end(), [](const FileRecords& a, const FileRecords& b) {
        return a.name != b.name ? a.name < b.name : a.file < b.file;
    });

    const anvil::util::RenderOptions options{colour_};
    uint64_t count = 0;
    std::string out;
    for (FileRecords& entry : files) {
        std::vector<ErrorRecord>& records = *entry.records;
        // A stable sort keeps recorded order among records of equal severity, so errors come out
        // in the order they were recorded.
        std::stable_sort(records.begin(), records.end(), [](const ErrorRecord& a, const ErrorRecord& b) {
            return a.error->severity() < b.error->severity();
        });
        // Once a record is less severe than the one before, it and the rest are dropped: a file
        // with errors shows only those.
        Severity previous = Severity::Warning;
        for (const ErrorRecord& record : records) {
            Severity severity = record.error->severity();
            if (severity > previous) break;
            previous = severity;
            // With `errors_only`, a warning is counted and rendered as an error.
            bool counts = severity == Severity::Error || errors_only_;
            if (counts) ++count;
            Diagnostic diagnostic;
            diagnostic.severity = counts ? DiagnosticSeverity::Error : DiagnosticSeverity::Warning;
            diagnostic.message = record.error->message();
            const SourceSpan& span = record.span;
            // Every note becomes a secondary label on the same span as the primary label, and
            // `focus` is copied onto each of them.
            diagnostic.labels.push_back(DiagnosticLabel::primary(span.file, span.start, span.end, record.error->label()));
            for (std::string& note : record.error->notes())
                diagnostic.labels.push_back(DiagnosticLabel::secondary(span.file, span.start, span.end, std::move(note)));
            for (DiagnosticLabel& label : diagnostic.labels) label.focus = record.error->focus();
            out.clear();
            // The buffer is cleared for each diagnostic, so `capture` gets each rendering appended
            // once.
            auto rendered = anvil::util::render_diagnostic(out, diagnostic, sources, options);
            if (!rendered)
                anvil::fatal("dialogue diagnostic could not be rendered: " + rendered.error().describe());
            if (capture_) capture_->append(out);
            else anvil::util::write_to_stderr(out);
        }
    }
    // A run that shows only warnings, or nothing, returns nullopt, not zero.
    if (count == 0) return std::nullopt;
    return count;
}

}  // namespace t2
