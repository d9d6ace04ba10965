#include "t2/testing/emitter_testing.hpp"

#include "anvil/util/fatal.hpp"
#include "t2/err/emitter_slot.hpp"

namespace t2::test_support {

std::unique_ptr<ErrorEmitter> reset_error_emitter_slot() {
    detail::EmitterSlot& slot = detail::emitter_slot();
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
    if (records_.empty()) return std::nullopt;
    return records_.size();
}

size_t RecordingEmitter::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<ErrorRecord> RecordingEmitter::take() {
    std::lock_guard lock(mutex_);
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
    if (!set_error_emitter(std::move(emitter))) anvil::fatal("recording emitter could not be installed");
    return *raw;
}

}  // namespace t2::test_support
