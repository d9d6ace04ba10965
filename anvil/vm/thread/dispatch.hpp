#pragma once
// The dispatch loop: runs the bytecode of the thread's top closure frame until an instruction hands
// control back to the run loop (a call, a return, a failure) or, in the counting variant, the
// instruction budget runs out. The loop never recurses; the run loop re-enters it on whichever
// frame is on top afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class Thread;
struct Frame;

struct DispatchOutcome {
    enum class Kind : uint8_t { CallClosure, CallCallback, Return, Error, BudgetExhausted };
    explicit DispatchOutcome(Kind k) : kind(k) {}
    Kind kind;
    // Call: the first argument; return: the first result. Relative to the frame's stack bottom.
    size_t position = 0;
    Value callee;
    Value this_value;  // undefined when the call has none
    std::optional<VmError> error;
};

// `frame` is the top frame of `thread`, a closure frame whose register window exists. The frame's
// instruction pointer is past the last instruction performed on every outcome. With `Counting`,
// every instruction takes one unit of `remaining`.
template <bool Counting>
DispatchOutcome dispatch(Context& cx, Thread& thread, Frame& frame, uint32_t& remaining);

// The same for the frame's decoded code (`DecodedCode`): every instruction performed as
// `dispatch<false>` performs it, with the same outcomes and the same positions in the frames.
DispatchOutcome run_steps(Context& cx, Thread& thread, Frame& frame);

// The handler address of each step kind, for decoding.
const void* const* step_handlers();

// The decoded loop itself: with `handlers_out` set it hands out the handler table and runs nothing.
struct StepLoop {
    static DispatchOutcome run(Context* cx, Thread* thread, Frame* frame, const void* const** handlers_out);
};

}  // namespace anvil::vm
