#pragma once
// A script thread: one execution stack (not an operating-system thread). Closure frames share one
// register file, each owning a window of 256 registers from its register base; arguments and
// results travel on the value stack; `this` values and the own heap variables of running calls
// have stacks of their own. `Thread::call_closure` is the run loop: it drives the dispatch loop
// frame by frame, performs the calls and returns the loop hands back, runs native callbacks and
// unwinds failures with a backtrace.
//
// The vectors change without per-store write barriers: `call_closure` applies the barrier to the
// thread cell when execution enters it. Native code that stores values into the vectors outside
// a call and keeps them across a safe point applies `cx.arena().write_barrier(thread)` itself.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/stack_vec.hpp"
#include "anvil/vm/thread/vec_end_slice.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Callback;
class Closure;
class Context;
class HeapCell;
class MagicSet;
struct DispatchOutcome;
struct StepLoop;
struct HeapVar;

// An own heap variable of a running call: a value held inline, or once a nested closure captured
// it, the `HeapCell` that now holds it. 32 bytes, so that positions scale by a shift.
struct alignas(16) HeapSlot {
    HeapCell* cell = nullptr;
    Value value;
};

struct Step;

// One call frame: a closure frame, or a callback frame (`callback` set) for a running native.
// Positions are 32-bit: the thread's arrays never hold more than `StackVec::kMaxEntries` entries.
// The frame keeps only what entering, resuming and returning need; the code, constants and
// heap variables are reached through the closure. The dispatch loop writes one per script call.
struct Frame {
    // A frame records the length of the `this` stack only when something pushed on it for the
    // frame (a bound or passed `this`, or a scope the frame opened), and the heap base only when
    // the closure owns heap slots. Its return cuts back only what it recorded.
    enum : uint8_t { kRecordsThis = 1, kOwnsHeap = 2 };

    Closure* closure = nullptr;
    Callback* callback = nullptr;
    // The step past the instruction being executed, in the closure's decoded code (see
    // `DecodedCode`): step i is instruction i, so this is the instruction pointer.
    const Step* pc = nullptr;
    uint32_t register_base = 0;
    uint32_t stack_bottom = 0;
    uint32_t boundary_bottom = 0;  // length of `stack_frame_boundaries` when the frame was entered
    uint32_t this_bottom = 0;      // with `kRecordsThis`: length of the `this` stack below the frame's
    uint32_t heap_base = 0;        // with `kOwnsHeap`: the frame's first heap slot
    uint8_t flags = 0;

    // A closure frame for `closure` at the start of its code with the given bases, recording
    // nothing for the `this` and heap stacks yet. (Defined in closure_frame.hpp, which needs the
    // complete closure and prototype types.)
    static Frame for_closure(Closure* closure, size_t register_base, size_t stack_bottom, size_t boundary_bottom);

    bool is_callback() const { return callback != nullptr; }
    bool records_this() const { return flags & kRecordsThis; }
    bool owns_heap() const { return flags & kOwnsHeap; }
    // The bytecode of a closure frame.
    const uint8_t* code() const;
    // Byte position in the bytecode past the instruction being executed (closure frames).
    uint32_t ip() const;
    // The number of the instruction after the one being executed (0 at the start).
    uint32_t next_instruction() const;
    // The instruction the frame stands at (closure frames).
    uint32_t instruction_index() const;
    // The chunk name and 0-based line of that instruction; nothing for callback frames and for
    // prototypes without a chunk.
    std::optional<std::pair<BytesRef, uint64_t>> location() const;
};

// One entry per frame at the moment an error escaped, outermost first.
struct BacktraceFrame {
    Closure* closure = nullptr;
    Callback* callback = nullptr;
    uint32_t instruction = 0;
};
using Backtrace = std::vector<BacktraceFrame>;

// A failed call: the error with the thread's frames when it escaped. The frames refer to heap
// cells and are valid within the current mutation; `to_extern_error` keeps them for later.
struct ThreadError {
    VmError error;
    Backtrace backtrace;
};

ExternBacktrace to_extern_frames(const Backtrace& backtrace);
// The error as the host receives it. A runtime error that already is an `ExternError` (a script
// failure that crossed a native callback) is handed on unchanged, not nested.
ExternError to_extern_error(const ThreadError& e);

// Watches a thread: told about frame entries and exits and, with a nonzero budget, consulted every
// `budget` instructions. Entry and budget exhaustion may fail, which unwinds the thread.
class DebugHook : public gc::Cell {
public:
    virtual Result<void, RuntimeError> enter(Context& cx, std::span<const Frame> frames) = 0;
    virtual void exit(Context& cx, std::span<const Frame> frames) = 0;
    // Instructions allowed until the next `budget_exhausted` (0: not consulted per instruction).
    virtual uint32_t budget(Context& cx, std::span<const Frame> frames) = 0;
    virtual Result<void, RuntimeError> budget_exhausted(Context& cx, std::span<const Frame> frames) = 0;
};

class Thread final : public gc::Cell {
public:
    // Closure and callback frames a thread may hold, and how deeply native code may re-enter it;
    // beyond either a call fails with `CallDepthExceeded`, which scripts can catch.
    // (A power of two: the frame array grows by doubling from 16 and so reaches exactly this
    // capacity, and the dispatch loop checks the depth only when the array is full.)
    static constexpr size_t kMaxFrames = 16384;
    static constexpr size_t kMaxNativeDepth = 200;

    static Thread* create(Context& cx);

    // Runs `closure` with the values on `stack` from `stack_bottom` up as its arguments. On success
    // its results lie on `stack` from `stack_bottom` up. On failure every vector is back at its
    // length before the call, except `stack`, which is cut to `stack_bottom`.
    Result<void, ThreadError> call_closure(Context& cx, Closure* closure, size_t stack_bottom);
    // The host's form: `this_value` (unless undefined) is the current `this` for the call, and
    // `args` are pushed above everything on the stack; the results are left where they were.
    Result<void, ThreadError> call_closure(Context& cx, Closure* closure, const Value& this_value,
                                           std::span<const Value> args);
    // The same for any callable: a closure as above, a callback in a frame of its own. Any other
    // value fails with `BadCall`.
    Result<void, ThreadError> call(Context& cx, const Value& callable, size_t stack_bottom);

    // Installs (or, with null, removes) the debug hook and takes its first budget.
    void set_hook(Context& cx, DebugHook* hook);
    DebugHook* hook() const { return hook_; }

    // Runs every frame with the plain loop, straight from the bytecode, instead of from the
    // decoded code: the reference the decoded loop is tested against. On by default when the
    // environment sets `ANVIL_PLAIN_DISPATCH`.
    void set_plain_dispatch(bool on) { plain_dispatch_ = on; }
    bool plain_dispatch() const { return plain_dispatch_; }

    bool is_idle() const;
    // True while the dispatch loop is calling out of one of its instructions (see `ThreadBusy`).
    bool in_instruction() const { return in_instruction_; }
    // Empties all six vectors.
    void clear();
    // The frames of the thread now, outermost first.
    Backtrace backtrace() const;
    // The current `this`: the top of the `this` stack, or the global object when it is empty.
    Value current_this(Context& cx) const;

    void trace(gc::Tracer& t) const override;

    StackVec<Frame> frames;
    StackVec<Value> registers;
    StackVec<Value> stack;
    StackVec<size_t> stack_frame_boundaries;  // positions in `stack`
    StackVec<Value> this_stack;
    StackVec<HeapSlot> heap;

private:
    friend class IdleThreadLock;
    friend class InstructionCallOut;
    template <bool Counting>
    friend DispatchOutcome dispatch(Context& cx, Thread& thread, Frame& frame, uint32_t& remaining);
    friend struct StepLoop;
    // Runs a callback in a callback frame: the call's `this` is pushed when the callback has no
    // bound `this`, its bound `this` when it has one; the hook is told; `this` and the frame are
    // restored afterwards.
    Result<void, VmError> run_callback(Context& cx, Callback* callback, const Value& call_this, size_t stack_bottom);
    // Pops the top frame, which must be a callback frame.
    void pop_callback_frame();
    Result<void, ThreadError> fail(VmError error, size_t stack_bottom);
    Result<void, ThreadError> run(Context& cx, size_t entry_depth);

    DebugHook* hook_ = nullptr;
    uint32_t budget_ = 0;
    uint32_t remaining_ = 0;
    size_t native_depth_ = 0;
    bool locked_ = false;
    bool in_instruction_ = false;
    bool plain_dispatch_ = false;
};

// Marks a thread as calling out of an instruction for the guard's lifetime.
class InstructionCallOut {
public:
    explicit InstructionCallOut(Thread& thread) : thread_(thread) { thread.in_instruction_ = true; }
    ~InstructionCallOut() { thread_.in_instruction_ = false; }
    InstructionCallOut(const InstructionCallOut&) = delete;
    InstructionCallOut& operator=(const InstructionCallOut&) = delete;

private:
    Thread& thread_;
};

// The handle a callback receives: its thread, the position of its first argument on the value
// stack and the length of the `this` stack to restore when it ends. The callback takes its
// arguments (a missing one reads as undefined) and leaves its results above the stack bottom.
class Execution {
public:
    Execution(Thread& thread, size_t stack_bottom, size_t this_bottom);

    Thread& thread() const { return thread_; }
    size_t stack_bottom() const { return stack_.bottom(); }
    size_t this_bottom() const { return this_bottom_; }
    // The callback's part of the value stack.
    const VecEndSlice<Value>& stack() const { return stack_; }

    size_t arg_count() const { return stack_.size(); }
    Value arg(size_t i) const { return stack_.get(i); }
    // The arguments; invalidated by any change of the stack.
    std::span<const Value> args() const { return stack_.top(); }
    // Takes the arguments off the stack.
    void clear() { stack_.clear(); }
    void push(const Value& v) { stack_.push(v); }
    // Replaces the arguments by the results.
    void set_results(std::initializer_list<Value> results);
    void set_result(const Value& v) { set_results({v}); }

    Value this_value(Context& cx) const { return thread_.current_this(cx); }

    // Calls a closure or callback with `args` on the same thread, above everything on the stack,
    // and takes its results off again into `results` (when given). A failure comes back as an
    // `ExternError` with the script's backtrace, ready to be returned from the callback.
    Result<void, RuntimeError> call(Context& cx, const Value& callable, std::span<const Value> args,
                                    std::vector<Value>* results = nullptr);
    // The same, keeping only the first result (undefined when there is none).
    Result<Value, RuntimeError> call_for_value(Context& cx, const Value& callable, std::span<const Value> args);

private:
    Thread& thread_;
    VecEndSlice<Value> stack_;
    size_t this_bottom_;
};

// Takes a thread for one host call: fatal "thread locked" when it is already in use, fatal when it
// is not empty; empties it and lets it go when dropped.
class IdleThreadLock {
public:
    explicit IdleThreadLock(Thread& thread);
    ~IdleThreadLock();
    IdleThreadLock(const IdleThreadLock&) = delete;
    IdleThreadLock& operator=(const IdleThreadLock&) = delete;

private:
    Thread& thread_;
};

// Runs `f(thread)` on an idle thread (see `IdleThreadLock`) and returns its result.
template <class F>
decltype(auto) call_on_idle_thread(Thread& thread, F&& f) {
    IdleThreadLock lock(thread);
    return std::forward<F>(f)(thread);
}

// Runs one callable on an idle thread with the given arguments and, when given, `this` as the only
// entry of the `this` stack. Gives the results (valid within the current mutation) or the failure
// as the host receives it.
Result<std::vector<Value>, ExternError> call_on_idle_thread(Context& cx, Thread& thread, const Value& callable,
                                                            std::optional<Value> this_value,
                                                            std::span<const Value> args);
// The same call for its effects only: its results are dropped with the thread's stack, so nothing
// is copied out or allocated for them.
Result<void, ExternError> call_on_idle_thread_no_results(Context& cx, Thread& thread, const Value& callable,
                                                         std::optional<Value> this_value, std::span<const Value> args);

}  // namespace anvil::vm
