#pragma once
// What the two dispatch loops share besides the instructions themselves: the routines they call
// out to and the macros over the loop's state. Included only by the loops' own source files.
//
// Each loop keeps the running frame's state in locals: `fp` (the frame), `R` (its register
// window), `floor` (where its own boundaries begin: it has one when the boundary stack's top lies
// above), `stack`, `bounds` and `thisv` (the thread's value, boundary and `this` stacks), `th`
// and `cx`. Macros rather than lambdas: a lambda that captures the loop's state by reference
// would keep that state in memory.

#include <cstdint>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error_value.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/thread/dispatch.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::vm::dispatch_support {

constexpr size_t kRegisterWindow = 256;
static_assert(Thread::kMaxFrames >= 16 && (Thread::kMaxFrames & (Thread::kMaxFrames - 1)) == 0);

inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (uint16_t(p[1]) << 8)); }
inline uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Value of heap variable `h` of the running frame `f`. Its own slots begin at `heap[f.heap_base]`
// (read only for an own variable: a frame without heap slots records no base).
inline const Value& heap_get(const HeapVar* vars, const HeapSlot* heap, const Frame& f, uint16_t h) {
    const HeapVar& v = vars[h];
    if (v.cell) return v.cell->get();
    const HeapSlot& s = heap[f.heap_base + v.owned];
    return s.cell ? s.cell->get() : s.value;
}

inline void heap_set(Context& cx, const HeapVar* vars, HeapSlot* heap, const Frame& f, uint16_t h,
                     const Value& value) {
    const HeapVar& v = vars[h];
    HeapCell* cell = v.cell;
    if (!cell) {
        HeapSlot& s = heap[f.heap_base + v.owned];
        if (!s.cell) {
            copy_value(s.value, value);
            return;
        }
        cell = s.cell;
    }
    cx.arena().write_barrier(cell);
    cell->set_raw(value);
}

// The `closure` instruction: binds sub-prototype `proto_index` to the running call's variables.
Closure* make_closure(Context& cx, const Closure* running, HeapSlot* slots, uint16_t proto_index,
                      const Value& this_value);

DispatchOutcome error_outcome(VmError e);

}  // namespace anvil::vm::dispatch_support

#define CURRENT_THIS() (thisv.top == thisv.base ? Value::object(cx.globals_ptr()) : thisv.top[-1])
// Values move by pieces (see `copy_value`); `COPY_OR_UNDEFINED` copies entry `i` of the `count`
// values at `from`, or undefined past them.
#define COPY_OR_UNDEFINED(to, from, i, count)           \
    do {                                                \
        if ((i) < (count)) copy_value((to), (from)[i]); \
        else (to) = Value();                            \
    } while (0)
#define HAS_BOUNDARY() (bounds.top > floor)
#define SLOTS() (th.heap.base + fp->heap_base)
#define STACK_SIZE() size_t(stack.top - stack.base)
// Cuts a `this` or heap stack back to a frame's bottom.
#define CUT(vec, bottom)                                                          \
    do {                                                                          \
        if ((vec).top > (vec).base + (bottom)) (vec).top = (vec).base + (bottom); \
    } while (0)
// Cuts the `this` and heap stacks back to what the running frame recorded.
#define CUT_CALL_STATE()                                  \
    do {                                                  \
        if (fp->flags) [[unlikely]] {                     \
            if (fp->records_this()) CUT(thisv, fp->this_bottom); \
            if (fp->owns_heap()) CUT(th.heap, fp->heap_base);    \
        }                                                 \
    } while (0)
// Boundaries are positions in the stack. The arguments end at the first own boundary, or at the
// top of the stack.
#define ARGUMENT_COUNT() ((HAS_BOUNDARY() ? *floor : STACK_SIZE()) - fp->stack_bottom)
#define FAIL(...)                                   \
    do {                                            \
        SAVE_IP();                                  \
        return error_outcome(VmError(__VA_ARGS__)); \
    } while (0)
#define TRY_STORE(dest, expr)                         \
    do {                                              \
        auto try_r_ = (expr);                         \
        if (!try_r_) FAIL(std::move(try_r_).error()); \
        copy_value(dest, *try_r_);                    \
    } while (0)
#define TRY(expr)                                     \
    do {                                              \
        auto try_r_ = (expr);                         \
        if (!try_r_) FAIL(std::move(try_r_).error()); \
    } while (0)
#define CALL_OUT(expr)                    \
    ({                                    \
        InstructionCallOut call_out_(th); \
        (expr);                           \
    })
// Pushes a boundary at the top of the stack.
#define PUSH_BOUNDARY()                                \
    do {                                               \
        if (bounds.top == bounds.limit) [[unlikely]] { \
            bounds.grow(bounds.size() + 1);            \
            floor = bounds.base + fp->boundary_bottom; \
        }                                              \
        *bounds.top++ = STACK_SIZE();                  \
    } while (0)
// Makes room for one more frame above `fp`. The frame array's capacity is a power of two no
// larger than the frame limit (it grows by doubling, and every push checks the limit first), so
// the limit needs checking only when the array is full.
#define FRAME_ROOM()                                                                                  \
    do {                                                                                              \
        if (th.frames.top == th.frames.limit) [[unlikely]] {                                          \
            if (th.frames.size() >= Thread::kMaxFrames) FAIL(CallDepthExceeded{Thread::kMaxFrames}); \
            th.frames.grow(th.frames.size() + 1);                                                     \
            fp = th.frames.top - 1;                                                                   \
        }                                                                                             \
    } while (0)
// Pushes the frame of `callee_`, called by the running closure with its arguments above the top
// boundary, and makes it the running frame: `fp`, `R` and `floor` are the callee's afterwards
// (its code the caller of the macro loads). `call_this_` points at the call's `this`, or is null.
// The pushes on the `this` and heap stacks are those of `Thread::run`.
#define ENTER_CLOSURE(callee_, call_this_)                                                 \
    do {                                                                                   \
        FRAME_ROOM();                                                                      \
        Closure* const c_ = (callee_);                                                     \
        const Prototype* const cp_ = c_->prototype();                                      \
        Frame* const next_ = th.frames.top;                                                \
        next_->closure = c_;                                                               \
        next_->callback = nullptr;                                                         \
        next_->pc = cp_->decoded().steps();                                                \
        next_->register_base = fp->register_base + proto->register_count();                \
        next_->stack_bottom = uint32_t(bounds.top[-1]);                                    \
        next_->boundary_bottom = uint32_t(bounds.top - bounds.base);                       \
        next_->flags = 0;                                                                  \
        th.frames.top = next_ + 1;                                                         \
        const Value& bound_ = c_->bound_this();                                            \
        const Value* const pushed_ = bound_.is_undefined() ? (call_this_) : &bound_;       \
        const uint32_t owned_ = cp_->owned_heap_count();                                   \
        if ((pushed_ && !pushed_->is_undefined()) || owned_) [[unlikely]] {                \
            if (pushed_ && !pushed_->is_undefined()) {                                     \
                next_->this_bottom = uint32_t(thisv.top - thisv.base);                     \
                next_->flags |= Frame::kRecordsThis;                                       \
                thisv.push_back(*pushed_);                                                 \
            }                                                                              \
            if (owned_) {                                                                  \
                next_->heap_base = uint32_t(th.heap.top - th.heap.base);                   \
                next_->flags |= Frame::kOwnsHeap;                                          \
                th.heap.extend(owned_);                                                    \
            }                                                                              \
        }                                                                                  \
        fp = next_;                                                                        \
        R = th.registers.base + fp->register_base;                                         \
        if (R + kRegisterWindow > th.registers.top) [[unlikely]] {                         \
            th.registers.resize(size_t(fp->register_base) + kRegisterWindow);              \
            R = th.registers.base + fp->register_base;                                     \
        }                                                                                  \
        ++depth;                                                                           \
        floor = bounds.top;                                                                \
    } while (0)
// Runs a native callback in place, as the run loop would run it, with its arguments above the top
// boundary. It may call scripts on this thread, which can move every array: the running frame's
// state is reloaded afterwards.
#define RUN_CALLBACK_IN_PLACE(callee_, call_this_)                                   \
    do {                                                                             \
        SAVE_IP();                                                                   \
        auto r_ = th.run_callback(cx, (callee_), (call_this_), bounds.top[-1]);      \
        fp = th.frames.top - 1;                                                      \
        R = th.registers.base + fp->register_base;                                   \
        floor = bounds.base + fp->boundary_bottom;                                   \
        if (!r_) [[unlikely]]                                                        \
            return error_outcome(std::move(r_).error());                             \
    } while (0)
// Ends the running frame, which the loop entered from `caller` (the frame below it), once the
// caller's result is in place: the callee's stack part, its boundaries and the call's boundary
// (the caller's top one, at the callee's stack bottom) go, then the caller resumes at `resume`
// with its registers at `caller_registers`.
#define RETURN_TO(caller, caller_registers, resume) \
    do {                                            \
        stack.top = stack.base + fp->stack_bottom;  \
        bounds.top = floor - 1;                     \
        CUT_CALL_STATE();                           \
        th.frames.top = fp;                         \
        --depth;                                    \
        fp = (caller);                              \
        LOAD_CLOSURE();                             \
        pc = (resume);                              \
        R = (caller_registers);                     \
        floor = bounds.base + fp->boundary_bottom;  \
        NEXT();                                     \
    } while (0)
// Ends the running frame, whose results start at `from`, for a caller that does not take one
// result at once: the results move down to the callee's stack bottom `base`, as the run loop
// would move them (usually there is one; with none above the position the copy is harmless, the
// value moving onto itself), and the caller resumes where it stood.
#define RETURN_MOVING_RESULTS(base, from)                                            \
    do {                                                                             \
        Value* const base_ = (base);                                                 \
        const Value* const from_ = (from);                                           \
        if (stack.top - from_ == 1) [[likely]] {                                     \
            copy_value(*base_, *from_);                                              \
            stack.top = base_ + 1;                                                   \
        } else if (from_ != base_) {                                                 \
            const size_t count_ = size_t(stack.top - from_);                         \
            for (size_t k_ = 0; k_ < count_; ++k_) copy_value(base_[k_], from_[k_]); \
            stack.top = base_ + count_;                                              \
        }                                                                            \
        bounds.top = floor; /* the frame's own boundaries end; one was above the floor */ \
        CUT_CALL_STATE();                                                            \
        th.frames.top = fp;                                                          \
        --depth;                                                                     \
        --fp;                                                                        \
        LOAD_FRAME();                                                                \
    } while (0)
