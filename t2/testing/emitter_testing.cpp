/*
 * Test emitters and emitter-slot handling for diagnostics. reset_error_emitter_slot empties the
 * process's slot so that set_error_emitter can install again. RecordingEmitter keeps records
 * behind a mutex for later inspection. SpanCheckingEmitter aborts on any span outside the current
 * text. install_recording_emitter resets before each install, while span_checking_emitter installs
 * once per process.
 */
#include "t2/testing/emitter_testing.hpp"

#include <cstdio>
#include <cstdlib>

#include "anvil/util/fatal.hpp"
#include "t2/diagnostics/emitter_slot.hpp"

namespace t2::test_support {

std::unique_ptr<ErrorEmitter> reset_error_emitter_slot() {
    detail::EmitterSlot& slot = detail::emitter_slot();
    // The installed emitter is moved out before the state is stored back to 0.
    std::unique_ptr<ErrorEmitter> previous = std::move(slot.emitter);
    slot.state.store(0, std::memory_order_release);
    return previous;
}

void RecordingEmitter::record(ErrorRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

std::optional<uint64_t> RecordingEmitter::emit(const anvil::util::DiagnosticSources&) {
    std::lock_guard lock(mutex_);
    // The `sources` argument is ignored; no records means nothing to report.
    if (records_.empty()) return std::nullopt;
    return records_.size();
}

size_t RecordingEmitter::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<ErrorRecord> RecordingEmitter::take() {
    std::lock_guard lock(mutex_);
    // Hands the records over by move; what size() and summary() see afterwards depends on the
    // moved-from vector.
    return std::move(records_);
}

std::vector<std::string> RecordingEmitter::summary() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const ErrorRecord& r : records_)
        out.push_back(std::string(r.error->type_name()) + "@" + std::to_string(r.span.start) + ".." +
                      std::to_string(r.span.end));
    return out;
}

RecordingEmitter& install_recording_emitter() {
    reset_error_emitter_slot();
    auto emitter = std::make_unique<RecordingEmitter>();
    RecordingEmitter* raw = emitter.get();
    // A failed install is fatal. The raw pointer stays usable while the slot owns the emitter.
    if (!set_error_emitter(std::move(emitter))) anvil::fatal("recording emitter could not be installed");
    return *raw;
}

void SpanCheckingEmitter::record(ErrorRecord record) {
    // Valid spans are in `file` with start ≤ end ≤ size, and the caller updates `size` per input.
    // With size 10, span 10..10 passes but 4..11 aborts.
    if (record.span.file != file || record.span.start > record.span.end || record.span.end > size) {
        std::fprintf(stderr, "%s recorded at %llu..%llu of a text of %zu bytes\n",
                     std::string(record.error->type_name()).c_str(), (unsigned long long)record.span.start,
                     (unsigned long long)record.span.end, size);
        std::abort();
    }
    (void)record.error->message();
    (void)record.error->label();
    (void)record.error->notes();
    (void)record.error->debug();
    ++count;
}

SpanCheckingEmitter& span_checking_emitter(FileId file) {
    // The static is set on the first call only, so later calls ignore their `file` argument and
    // return the first emitter.
    static SpanCheckingEmitter* installed = [file] {
        auto owned = std::make_unique<SpanCheckingEmitter>(file);
        SpanCheckingEmitter* raw = owned.get();
        if (!set_error_emitter(std::move(owned))) anvil::fatal("span-checking emitter could not be installed");
        return raw;
    }();
    return *installed;
}

}  // namespace t2::test_support
