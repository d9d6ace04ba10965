#include "t2/diagnostics/error.hpp"

#include "anvil/util/fatal.hpp"
#include "t2/diagnostics/emitter_slot.hpp"

namespace t2 {

namespace {

class UnsetEmitter final : public ErrorEmitter {
public:
    std::string_view type_name() const override { return "UnsetEmitter"; }
    void record(ErrorRecord) override { anvil::fatal("error emitter not set up!"); }
    std::optional<uint64_t> emit(const anvil::util::DiagnosticSources&) override {
        anvil::fatal("error emitter not set up!");
    }
};

}  // namespace

namespace detail {

EmitterSlot& emitter_slot() {
    static EmitterSlot slot;
    return slot;
}

}  // namespace detail

anvil::Result<void, std::string> set_error_emitter(std::unique_ptr<ErrorEmitter> emitter) {
    detail::EmitterSlot& slot = detail::emitter_slot();
    uint8_t expected = 0;
    // Only the thread that moves the state from 0 to 1 writes the emitter. The release store of 2
    // then publishes it to any reader whose acquire load sees 2.
    if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        slot.emitter = std::move(emitter);
        slot.state.store(2, std::memory_order_release);
        return {};
    }
    if (expected == 1) {
        // Busy-waits until the other thread's installation finishes, so that once this returns,
        // error_emitter gives the installed emitter.
        while (slot.state.load(std::memory_order_acquire) == 1) {
        }
        return anvil::unexpected(std::string("initialized"));
    }
    return anvil::unexpected(std::string("unknown error"));
}

ErrorEmitter& error_emitter() {
    detail::EmitterSlot& slot = detail::emitter_slot();
    if (slot.state.load(std::memory_order_acquire) == 2) return *slot.emitter;
    static UnsetEmitter unset;
    return unset;
}

void record_error(SourceSpan span, std::unique_ptr<T2Error> error) {
    error_emitter().record(ErrorRecord{span, std::move(error)});
}

}  // namespace t2
