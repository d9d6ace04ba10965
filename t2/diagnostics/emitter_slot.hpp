#pragma once
// The process-wide emitter slot behind `set_error_emitter` and `error_emitter`. Exposed only for
// the test-support library, which empties it between tests; the program never does.

#include <atomic>
#include <cstdint>
#include <memory>

#include "t2/diagnostics/error.hpp"

namespace t2::detail {

struct EmitterSlot {
    // 0 not set, 1 being set, 2 set.
    std::atomic<uint8_t> state{0};
    std::unique_ptr<ErrorEmitter> emitter;
};

EmitterSlot& emitter_slot();

}  // namespace t2::detail
