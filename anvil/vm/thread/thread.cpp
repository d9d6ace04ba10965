/*
 * Executes script calls on a thread. `call` and `call_closure` push a closure frame with its
 * `this` and heap state, then `run` loops over the dispatch loop, whose outcomes push callee
 * frames, run native callbacks in frames of their own, pop returning frames or end the run with an
 * error. Closure frames record the lengths of the shared vectors at entry, so both a return and
 * the unwinding of a failure cut the vectors back to those lengths. Callbacks get an `Execution`
 * over their slice of the value stack and may re-enter the thread through it, which nests another
 * run. Host calls go through `call_on_idle_thread`, which locks an empty thread, runs the call and
 * empties the thread again when the lock drops.
 */
#include "anvil/vm/thread/thread.hpp"

#include <string>

#include "anvil/util/env_flag.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/chunk_source_map.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/thread/closure_frame.hpp"
#include "anvil/vm/thread/dispatch.hpp"

namespace anvil::vm {

namespace {

// Registers that `run` guarantees above a closure frame's register base before dispatching it: a
// frame at base 512 makes the register file at least 768 long.
constexpr size_t kWindow = 256;

// Passes a recorded bottom and the current length of its vector to `check_slice_bottom` before
// that bottom is relied on.
inline void check_bottom(size_t bottom, size_t len) { check_slice_bottom(bottom, len); }

template <class T>
inline void cut(StackVec<T>& v, size_t len) {
    // Only the top pointer moves, and only downward: a vector already at or below `len` is left as
    // it is, so a cut never grows a vector.
    if (v.size() > len) v.top = v.base + len;
}

// Pushes what a closure call puts on the `this` and heap stacks (the callee's bound `this`, else
// the call's `this` when it is defined; the callee's own heap slots) and records it in its frame.
void push_call_state(Frame& f, Closure* callee, const Value& call_this, StackVec<Value>& this_stack,
                     StackVec<HeapSlot>& heap) {
    const Value& bound = callee->bound_this();
    // A bound `this` wins over the call's `this`; with neither defined nothing is pushed and
    // `kRecordsThis` stays clear, so the frame's return leaves the `this` stack alone.
    const Value& pushed = bound.is_undefined() ? call_this : bound;
    if (!pushed.is_undefined()) {
        f.this_bottom = uint32_t(this_stack.size());
        f.flags |= Frame::kRecordsThis;
        this_stack.push_back(pushed);
    }
    // Only prototypes with owned heap slots reserve any. The frame's `heap_base` is the heap
    // length before `extend`: a heap of 10 with 3 owned slots gives base 10 and slots 10 to 12.
    if (uint32_t owned = callee->prototype()->owned_heap_count()) {
        f.heap_base = uint32_t(heap.size());
        f.flags |= Frame::kOwnsHeap;
        heap.extend(owned);
    }
}

// Cuts the `this` and heap stacks back to what a frame recorded.
void cut_call_state(const Frame& f, StackVec<Value>& this_stack, StackVec<HeapSlot>& heap) {
    // Each cut depends on its flag, because `this_bottom` and `heap_base` are not set when the
    // matching flag is clear.
    if (f.records_this()) cut(this_stack, f.this_bottom);
    if (f.owns_heap()) cut(heap, f.heap_base);
}

}  // namespace

// ---- Frames and backtraces --------------------------------------------------------------------

const uint8_t* Frame::code() const { return closure->prototype()->bytecode().bytes().data(); }

// `pc` points into the decoded steps, so the pointer difference is the index of the next
// instruction, step i being instruction i.
uint32_t Frame::next_instruction() const { return uint32_t(pc - closure->prototype()->decoded().steps()); }

// Maps that instruction index through the bytecode's offset table to a byte position.
uint32_t Frame::ip() const { return closure->prototype()->bytecode().offsets()[next_instruction()]; }

// Steps back one from `next_instruction`, since `pc` has already moved past the current
// instruction; a frame not yet started, or one without a closure, reports 0.
uint32_t Frame::instruction_index() const {
    if (!closure) return 0;
    const uint32_t next = next_instruction();
    return next == 0 ? 0 : next - 1;
}

std::optional<std::pair<BytesRef, uint64_t>> Frame::location() const {
    if (!closure) return std::nullopt;
    const Prototype* proto = closure->prototype();
    if (!proto->chunk()) return std::nullopt;
    const auto& spans = proto->bytecode().spans();
    uint32_t i = instruction_index();
    // An instruction index past the span table falls back to source position 0 instead of reading
    // beyond the table.
    uint64_t start = i < spans.size() ? spans[i].start : 0;
    return std::make_pair(proto->chunk()->name(), proto->chunk()->line_number(start));
}

// Turns each frame into an address-based record with instruction, chunk name and line, so the
// result no longer needs the heap cells to stay valid. Callback frames keep only the callback's
// address.
ExternBacktrace to_extern_frames(const Backtrace& backtrace) {
    auto frames = std::make_shared<std::vector<ExternBacktraceFrame>>();
    frames->reserve(backtrace.size());
    for (const BacktraceFrame& b : backtrace) {
        ExternBacktraceFrame f;
        if (b.callback) {
            f.is_callback = true;
            f.address = reinterpret_cast<uintptr_t>(b.callback);
        } else {
            const Prototype* proto = b.closure->prototype();
            f.address = reinterpret_cast<uintptr_t>(b.closure);
            f.instruction = b.instruction;
            if (ChunkSourceMap* chunk = proto->chunk()) {
                const auto& spans = proto->bytecode().spans();
                f.chunk_name = chunk->name();
                // Same fallback to position 0 as `Frame::location` for an index outside the spans.
                f.line_number = chunk->line_number(b.instruction < spans.size() ? spans[b.instruction].start : 0);
            }
        }
        frames->push_back(std::move(f));
    }
    return frames;
}

ExternError to_extern_error(const ThreadError& e) {
    if (e.error.is_runtime()) {
        // Such an error is returned as it is, keeping the backtrace it was built with instead of
        // wrapping it in this thread's frames.
        if (const ExternError* inner = e.error.runtime().downcast<ExternError>()) return *inner;
    }
    return ExternError::with_frames(e.error, to_extern_frames(e.backtrace));
}

// ---- Thread -----------------------------------------------------------------------------------

Thread* Thread::create(Context& cx) {
    Thread* thread = cx.arena().make<Thread>();
    // The environment is read once, at creation; `set_plain_dispatch` may change the choice later.
    thread->plain_dispatch_ = util::env_flag("ANVIL_PLAIN_DISPATCH");
    return thread;
}

bool Thread::is_idle() const {
    return frames.empty() && registers.empty() && stack.empty() && stack_frame_boundaries.empty() &&
           this_stack.empty() && heap.empty();
}

void Thread::clear() {
    frames.clear();
    registers.clear();
    stack.clear();
    stack_frame_boundaries.clear();
    this_stack.clear();
    heap.clear();
}

Backtrace Thread::backtrace() const {
    Backtrace bt;
    bt.reserve(frames.size());
    // Callback frames have no instruction and are recorded with 0.
    for (const Frame& f : frames) bt.push_back({f.closure, f.callback, f.is_callback() ? 0 : f.instruction_index()});
    return bt;
}

Value Thread::current_this(Context& cx) const {
    return this_stack.empty() ? Value::object(cx.globals_ptr()) : this_stack.back();
}

void Thread::set_hook(Context& cx, DebugHook* hook) {
    cx.arena().write_barrier(this);
    hook_ = hook;
    // The barrier comes before `hook_`, a heap reference, is stored in the thread cell. Budget and
    // remaining count both start at the hook's first budget; without a hook both are 0, and `run`
    // then picks a non-counting loop.
    budget_ = remaining_ = hook ? hook->budget(cx, frames) : 0;
}

// Marks every heap reference the thread holds: frame closures and callbacks, the values of all
// three value stacks, heap slot cells and values, and the hook.
void Thread::trace(gc::Tracer& t) const {
    for (const Frame& f : frames) {
        t.mark(f.closure);
        t.mark(f.callback);
    }
    for (const Value& v : registers) v.trace(t);
    for (const Value& v : stack) v.trace(t);
    for (const Value& v : this_stack) v.trace(t);
    for (const HeapSlot& s : heap) {
        t.mark(s.cell);
        s.value.trace(t);
    }
    t.mark(hook_);
}

void Thread::pop_callback_frame() {
    if (frames.empty() || !frames.back().is_callback()) {
        // A top frame that is missing or not a callback frame means pushes and pops are
        // unbalanced, which is treated as fatal.
        fatal("assertion failed: matches!(self.0.thread.frames.pop(), Some(Frame::Callback(_)))");
    }
    frames.pop_back();
}

Result<void, ThreadError> Thread::fail(VmError error, size_t stack_bottom) {
    // The backtrace is taken first; only the value stack is cut, to `stack_bottom`, and the other
    // vectors are left to the caller.
    ThreadError e{std::move(error), backtrace()};
    cut(stack, stack_bottom);
    return unexpected(std::move(e));
}

Result<void, VmError> Thread::run_callback(Context& cx, Callback* cb, const Value& call_this, size_t stack_bottom) {
    // A callback cannot start while the dispatch loop is calling out of an instruction.
    if (in_instruction_) return unexpected(VmError(ThreadBusy{}));
    if (frames.size() >= kMaxFrames) return unexpected(VmError(CallDepthExceeded{kMaxFrames}));
    check_bottom(stack_bottom, stack.size());
    // `this_len` is taken before either push below, so every exit restores the `this` stack
    // exactly.
    size_t this_len = this_stack.size();
    const Value& bound = cb->bound_this();
    // The call's `this` is pushed only when there is no bound `this`; the bound one is pushed
    // after the frame. At most one of the two goes on.
    if (!call_this.is_undefined() && bound.is_undefined()) this_stack.push_back(call_this);
    Frame f;
    f.callback = cb;
    frames.push_back(f);
    if (!bound.is_undefined()) this_stack.push_back(bound);
    if (hook_) {
        if (auto entered = hook_->enter(cx, frames); !entered) {
            // A refused entry undoes the pushes and reports the hook's error without running the
            // callback; `exit` is not called for it.
            cut(this_stack, this_len);
            pop_callback_frame();
            return unexpected(VmError(std::move(entered).error()));
        }
    }
    // The callback sees the stack from `stack_bottom` up as its arguments and `this_len` as the
    // `this` length to restore.
    Execution ex(*this, stack_bottom, this_len);
    Result<void, VmError> r = cb->function()->call(cx, ex);
    // A successful callback that left the arena over its limit is reported as a heap-limit error;
    // a failure keeps its own error.
    if (r && cx.arena().over_limit()) r = unexpected(VmError(heap_limit_error(cx.arena())));
    // `exit` is told while the callback frame is still in `frames`, as `enter` was.
    if (hook_) hook_->exit(cx, frames);
    cut(this_stack, this_len);
    pop_callback_frame();
    return r;
}

Result<void, ThreadError> Thread::call(Context& cx, const Value& callable, size_t stack_bottom) {
    if (callable.is_closure()) return call_closure(cx, callable.as_closure(), stack_bottom);
    cx.arena().write_barrier(this);
    if (!callable.is_callback()) return fail(OpError::bad_call(callable.tag()), stack_bottom);
    // A callback reached this way gets an undefined call `this`, so only its bound `this`, if any,
    // is pushed.
    if (auto r = run_callback(cx, callable.as_callback(), Value(), stack_bottom); !r) {
        return fail(std::move(r).error(), stack_bottom);
    }
    return {};
}

Result<void, ThreadError> Thread::call_closure(Context& cx, Closure* closure, const Value& this_value,
                                               std::span<const Value> args) {
    // `bottom` is the stack length before the arguments go on, so the callee sees exactly `args`
    // and its results start at `bottom`.
    const size_t bottom = stack.size();
    const size_t this_len = this_stack.size();
    if (!this_value.is_undefined()) this_stack.push_back(this_value);
    stack.insert(stack.end(), args.begin(), args.end());
    Result<void, ThreadError> r = call_closure(cx, closure, bottom);
    // The pushed `this` is cut back whether the call succeeded or not.
    cut(this_stack, this_len);
    return r;
}

Result<void, ThreadError> Thread::call_closure(Context& cx, Closure* closure, size_t stack_bottom) {
    // Registers, stacks and heap slots change below without per-store barriers.
    cx.arena().write_barrier(this);
    check_bottom(stack_bottom, stack.size());
    // These refusals happen before anything is pushed, so `fail` only has to cut the arguments off
    // the value stack.
    if (in_instruction_) return fail(ThreadBusy{}, stack_bottom);
    if (native_depth_ >= kMaxNativeDepth) return fail(CallDepthExceeded{kMaxNativeDepth}, stack_bottom);
    if (frames.size() >= kMaxFrames) return fail(CallDepthExceeded{kMaxFrames}, stack_bottom);

    // `run` stops when the frame count falls back to `entry_depth`, and the register file is
    // trimmed back to `entry_registers` afterwards.
    const size_t entry_depth = frames.size();
    const size_t entry_registers = registers.size();
    // The first frame's window starts at the current register length; a top-level call passes no
    // `this` of its own, so only a bound `this` is pushed.
    Frame f = Frame::for_closure(closure, registers.size(), stack_bottom, stack_frame_boundaries.size());
    push_call_state(f, closure, Value(), this_stack, heap);
    frames.push_back(f);

    // Counts nested runs, including those a callback starts through `Execution::call`; it is
    // decremented before unwinding, whatever the outcome.
    ++native_depth_;
    Result<void, ThreadError> r = {};
    if (hook_) {
        // A refused entry skips `run` but still goes through the unwinding below, which tells
        // `exit` and pops the frame just pushed.
        if (auto entered = hook_->enter(cx, frames); !entered) r = unexpected(ThreadError{std::move(entered).error(), backtrace()});
    }
    if (r) r = run(cx, entry_depth);
    --native_depth_;

    if (!r) {
        // Unwind every frame of this call, restoring the lengths each recorded.
        while (frames.size() > entry_depth) {
            if (hook_) hook_->exit(cx, frames);
            Frame top = frames.back();
            frames.pop_back();
            // Callback frames record no lengths to cut back to.
            if (top.is_callback()) continue;
            cut(registers, top.register_base);
            cut(stack, top.stack_bottom);
            cut(stack_frame_boundaries, top.boundary_bottom);
            cut_call_state(top, this_stack, heap);
        }
    }
    // Returns never shrink the register file while frames run, but a finished call gives its
    // windows back, so native code calling scripts in a loop does not grow it without bound.
    cut(registers, entry_registers);
    return r;
}

Result<void, ThreadError> Thread::run(Context& cx, size_t entry_depth) {
    for (;;) {
        Frame& f = frames.back();
        // Only closure frames can be on top here: `run_callback` pops each callback frame it
        // pushes before returning.
        if (f.is_callback()) fatal("internal error: entered unreachable code");
        // Grows but never shrinks the file, so the top frame has its full window: base 300 needs
        // 556 entries.
        if (registers.size() < size_t(f.register_base) + kWindow) registers.resize(size_t(f.register_base) + kWindow);
        // Recorded bottoms are checked each time a frame is resumed, since calls in between
        // changed the vectors.
        check_bottom(f.stack_bottom, stack.size());
        check_bottom(f.boundary_bottom, stack_frame_boundaries.size());
        if (f.records_this()) check_bottom(f.this_bottom, this_stack.size());
        if (f.owns_heap()) check_bottom(f.heap_base, heap.size());

        // The counting loop and the reference run the bytecode itself; everything else runs the
        // decoded code. Both keep the frames in the same form, so either may take over a frame.
        DispatchOutcome out = hook_ && budget_ != 0 ? dispatch<true>(cx, *this, f, remaining_)
                              : plain_dispatch_     ? dispatch<false>(cx, *this, f, remaining_)
                                                    : run_steps(cx, *this, f);
        // The loop may have run calls of its own: the frame that ended it is the top one now, and
        // `f` may no longer refer into the frame vector.
        Frame& top = frames.back();
        switch (out.kind) {
            case DispatchOutcome::Kind::BudgetExhausted: {
                // A failing hook ends the run and `call_closure` unwinds; otherwise it grants a
                // new budget and the same top frame is dispatched again.
                if (auto r = hook_->budget_exhausted(cx, frames); !r) {
                    return unexpected(ThreadError{std::move(r).error(), backtrace()});
                }
                budget_ = remaining_ = hook_->budget(cx, frames);
                continue;
            }
            case DispatchOutcome::Kind::Error:
                return unexpected(ThreadError{std::move(*out.error), backtrace()});
            case DispatchOutcome::Kind::Return: {
                // Copied because popping the frame invalidates `top`. The `n` values just above
                // the stack bottom are erased so the results move down to it: bottom 4, n 2, stack
                // length 9 drops entries 4 and 5 and moves the three results to 4 to 6.
                const Frame done = top;
                size_t n = out.position;
                check_bottom(done.stack_bottom + n, stack.size());
                if (n) {
                    stack.erase(stack.begin() + ptrdiff_t(done.stack_bottom),
                                stack.begin() + ptrdiff_t(done.stack_bottom + n));
                }
                // Registers are not cut on return; `call_closure` trims the register file when the
                // whole call ends.
                cut(stack_frame_boundaries, done.boundary_bottom);
                cut_call_state(done, this_stack, heap);
                // `exit` is told while the returning frame is still in `frames`.
                if (hook_) hook_->exit(cx, frames);
                frames.pop_back();
                // Reaching `entry_depth` means the frame `call_closure` pushed has returned;
                // otherwise the caller, now on top, resumes.
                if (frames.size() == entry_depth) return {};
                continue;
            }
            case DispatchOutcome::Kind::CallClosure: {
                if (frames.size() >= kMaxFrames) {
                    return unexpected(ThreadError{VmError(CallDepthExceeded{kMaxFrames}), backtrace()});
                }
                Closure* callee = out.callee.as_closure();
                const Prototype* caller_proto = top.closure->prototype();
                // The callee's window starts just past the caller's register count and its
                // arguments at `out.position` above the caller's stack bottom: a caller at base 0
                // with 10 registers puts the callee at base 10.
                Frame next = Frame::for_closure(callee, top.register_base + caller_proto->register_count(),
                                                top.stack_bottom + out.position, stack_frame_boundaries.size());
                push_call_state(next, callee, out.this_value, this_stack, heap);
                frames.push_back(next);  // `top` is not used past this point
                if (hook_) {
                    // The new frame stays in place on refusal, so `call_closure`'s unwinding tells
                    // `exit` and pops it.
                    if (auto r = hook_->enter(cx, frames); !r) {
                        return unexpected(ThreadError{std::move(r).error(), backtrace()});
                    }
                }
                continue;
            }
            case DispatchOutcome::Kind::CallCallback: {
                // The callback runs to completion in its own frame; on success its results sit
                // from `bottom` up and the caller's frame, still on top, resumes.
                size_t bottom = top.stack_bottom + out.position;
                if (auto r = run_callback(cx, out.callee.as_callback(), out.this_value, bottom); !r) {
                    return unexpected(ThreadError{std::move(r).error(), backtrace()});
                }
                continue;
            }
        }
    }
}

// ---- Execution --------------------------------------------------------------------------------

Execution::Execution(Thread& thread, size_t stack_bottom, size_t this_bottom)
    : thread_(thread), stack_(thread.stack, stack_bottom), this_bottom_(this_bottom) {
    // The `this` length to restore must lie within the `this` stack as it is now.
    check_bottom(this_bottom, thread.this_stack.size());
}

void Execution::set_results(std::initializer_list<Value> results) {
    // The arguments are cleared first, so the results start at the callback's stack bottom.
    stack_.clear();
    for (const Value& v : results) stack_.push(v);
}

Result<void, RuntimeError> Execution::call(Context& cx, const Value& callable, std::span<const Value> args,
                                           std::vector<Value>* results) {
    // The arguments go above everything, leaving the callback's own slice untouched. A failed call
    // has already cut the stack to `base`; on success the results are copied out and the stack cut
    // to `base`.
    size_t base = thread_.stack.size();
    thread_.stack.insert(thread_.stack.end(), args.begin(), args.end());
    if (auto r = thread_.call(cx, callable, base); !r) return unexpected(RuntimeError(to_extern_error(r.error())));
    if (results) results->assign(thread_.stack.begin() + ptrdiff_t(base), thread_.stack.end());
    thread_.stack.resize(base);
    return {};
}

Result<Value, RuntimeError> Execution::call_for_value(Context& cx, const Value& callable, std::span<const Value> args) {
    size_t base = thread_.stack.size();
    thread_.stack.insert(thread_.stack.end(), args.begin(), args.end());
    if (auto r = thread_.call(cx, callable, base); !r) return unexpected(RuntimeError(to_extern_error(r.error())));
    // Only the first result is read; an empty result list gives undefined.
    Value first = thread_.stack.size() > base ? thread_.stack[base] : Value();
    thread_.stack.resize(base);
    return first;
}

// ---- Idle threads -----------------------------------------------------------------------------

IdleThreadLock::IdleThreadLock(Thread& thread) : thread_(thread) {
    // A second lock on the same thread is fatal, as is a thread still holding state.
    if (thread.locked_) fatal("thread locked");
    if (!thread.is_idle()) {
        fatal("assertion failed: thread.frames.is_empty() && thread.registers.is_empty() && "
              "thread.stack.is_empty() && thread.stack_frame_boundaries.is_empty() && "
              "thread.this.is_empty() && thread.heap.is_empty()");
    }
    thread.locked_ = true;
}

IdleThreadLock::~IdleThreadLock() {
    // The thread is emptied even after a failed call, so the next lock finds it idle.
    thread_.clear();
    thread_.locked_ = false;
}

namespace {

// Runs the call on an idle thread; its results are what it leaves on the thread's stack.
Result<void, ExternError> run_call(Context& cx, Thread& th, const Value& callable, const std::optional<Value>& this_value,
                                   std::span<const Value> args) {
    // The barrier comes first because the stores below put values into the thread without
    // barriers. `this_value` becomes the only `this` entry, and `args` fill the empty stack so the
    // call's bottom is 0.
    cx.arena().write_barrier(&th);
    if (this_value) th.this_stack.push_back(*this_value);
    th.stack.assign(args.begin(), args.end());
    if (auto r = th.call(cx, callable, 0); !r) return unexpected(to_extern_error(r.error()));
    return {};
}

}  // namespace

Result<std::vector<Value>, ExternError> call_on_idle_thread(Context& cx, Thread& thread, const Value& callable,
                                                            std::optional<Value> this_value,
                                                            std::span<const Value> args) {
    return call_on_idle_thread(thread, [&](Thread& th) -> Result<std::vector<Value>, ExternError> {
        if (auto r = run_call(cx, th, callable, this_value, args); !r) return unexpected(std::move(r.error()));
        // Results are copied out before the lock's destructor clears the stack.
        return std::vector<Value>(th.stack.begin(), th.stack.end());
    });
}

Result<void, ExternError> call_on_idle_thread_no_results(Context& cx, Thread& thread, const Value& callable,
                                                         std::optional<Value> this_value, std::span<const Value> args) {
    // Results stay on the stack and are discarded when the lock clears the thread.
    return call_on_idle_thread(thread, [&](Thread& th) { return run_call(cx, th, callable, this_value, args); });
}

}  // namespace anvil::vm
