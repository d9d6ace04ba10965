#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/dispatch_support.hpp"

// The decoded loop: runs a frame's decoded code (`DecodedCode`), one jump to the step's own
// handler address per step. It performs every instruction as the plain loop (dispatch.cpp) does,
// sharing its handlers (instruction_handlers.inc), and adds the fused steps. A fused step takes
// its fast path only when that changes nothing the instructions it covers would not change, and
// otherwise performs its first instruction alone (`goto op_<first>` with `pc` still at the step),
// so every slow path and every error is the plain instruction's. Before anything can fail, `pc`
// is past the instruction that fails, as it would be had the steps run one by one.
//
// What the plain loop says of calling out applies here unchanged: whatever may reach native
// code runs inside `CALL_OUT`, and calls and returns reload the state.

namespace anvil::vm {

namespace {

using namespace dispatch_support;

inline int32_t imm32(const uint8_t* p) { return int32_t(read_u32(p)); }

// The labels' addresses must be those of the one copy of the loop that runs: it is never inlined
// or cloned.
#if defined(__clang__)
#define ANVIL_ONE_COPY __attribute__((noinline))
#else
#define ANVIL_ONE_COPY __attribute__((noinline, noclone))
#endif

}  // namespace

ANVIL_ONE_COPY DispatchOutcome StepLoop::run(Context* cxp, Thread* thp, Frame* frame, const void* const** handlers_out) {
#define ANVIL_OP_LABEL(n, name, Name, ...) &&op_##Name,
#define ANVIL_FUSED_LABEL(Name, First) &&step_##Name,
    static const void* const kHandlers[kStepKindCount] = {ANVIL_VM_OPCODES(ANVIL_OP_LABEL)
                                                              ANVIL_VM_FUSED_STEPS(ANVIL_FUSED_LABEL)};
#undef ANVIL_OP_LABEL
#undef ANVIL_FUSED_LABEL
    if (handlers_out) {
        *handlers_out = kHandlers;
        return DispatchOutcome(DispatchOutcome::Kind::Return);
    }
    Context& cx = *cxp;
    Thread& th = *thp;
    Frame* fp = frame;
    size_t depth = 0;  // frames this loop pushed above the entry frame
    {
        const DecodedCode& entry = fp->closure->prototype()->decoded();
        if (size_t(fp->pc - entry.steps()) >= entry.size()) fatal("dispatcher reached end of bytecode");
    }
    const Step* pc;
    const Prototype* proto;
    Value* R;
    size_t* floor;
    StackVec<Value>& stack = th.stack;
    StackVec<size_t>& bounds = th.stack_frame_boundaries;
    StackVec<Value>& thisv = th.this_stack;

#define LOAD_CLOSURE()                    \
    do {                                  \
        proto = fp->closure->prototype(); \
    } while (0)
#define LOAD_FRAME()                               \
    do {                                           \
        LOAD_CLOSURE();                            \
        pc = fp->pc;                               \
        R = th.registers.base + fp->register_base; \
        floor = bounds.base + fp->boundary_bottom; \
    } while (0)
    LOAD_FRAME();
#define K (proto->constants().data())
// Read where used: few steps touch heap variables, while every call and return would load it.
#define HV (fp->closure->heap_var_data())
#define MAGIC (proto->magic())
#define O(k) ip->ops[(k) - 1]
#define U16(k) read_u16(&ip->ops[(k) - 1])
#define U32(k) read_u32(&ip->ops[(k) - 1])
#define JUMP(k) pc = ip + imm32(&ip->ops[(k) - 1])
#define NEXT() goto* pc->handler
#define BEGIN(Name, size) \
    op_##Name : ip = pc;  \
    pc += 1;
#define SAVE_IP() fp->pc = pc
#define ORDER_THEN_JUMP_IF(result)

    const Step* ip;  // the step being performed; `pc` is already past it
    NEXT();

#include "anvil/vm/thread/instruction_handlers.inc"

    // ---- Value stack: calls and returns --------------------------------------------------------
    BEGIN(PushStackFrame, 0) PUSH_BOUNDARY();
    NEXT();
    BEGIN(Call, 3) {
        const Value& fn = R[O(3)];
        if (fn.is_closure() && HAS_BOUNDARY() && !th.hook()) [[likely]] {
            SAVE_IP();
            ENTER_CLOSURE(fn.as_closure(), O(1) ? &R[O(2)] : nullptr);
            LOAD_CLOSURE();
            pc = proto->decoded().steps();
            NEXT();
        }
        if (!fn.is_closure() && !fn.is_callback()) FAIL(OpError::bad_call(fn.tag()));
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("call"));
        if (th.hook() || fn.is_closure()) {
            // With a hook every entry and exit is reported: the run loop performs the call.
            DispatchOutcome o(fn.is_closure() ? DispatchOutcome::Kind::CallClosure : DispatchOutcome::Kind::CallCallback);
            o.callee = fn;
            o.this_value = O(1) ? R[O(2)] : Value();
            o.position = bounds.top[-1] - fp->stack_bottom;
            SAVE_IP();
            return o;
        }
        RUN_CALLBACK_IN_PLACE(fn.as_callback(), O(1) ? R[O(2)] : Value());
        LOAD_CLOSURE();
    }
    NEXT();
    BEGIN(Return, 0) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("return"));
        const size_t results = bounds.top[-1];
        if (depth == 0) {
            --bounds.top;
            SAVE_IP();
            DispatchOutcome o(DispatchOutcome::Kind::Return);
            o.position = results - fp->stack_bottom;
            return o;
        }
        // Back to a caller this loop called, which mostly takes one result (see `TakeResult`).
        const Value* from = stack.base + results;
        Frame* const caller = fp - 1;
        const Step* const next = caller->pc;
        if (next->handler == &&step_TakeResult) [[likely]] {
            const ptrdiff_t count = stack.top - from;
            Value* caller_registers = th.registers.base + caller->register_base;
            COPY_OR_UNDEFINED(caller_registers[next->ops[0]], from, uint64_t(imm32(&next->ops[3])),
                              count > 0 ? uint64_t(count) : 0);
            RETURN_TO(caller, caller_registers, next + 2);
        }
        RETURN_MOVING_RESULTS(stack.base + fp->stack_bottom, from);
    }
    NEXT();

    // ---- Fused steps ---------------------------------------------------------------------------
    // `load_constant r c` (an integer, immediate in ops[3..6]) and an operator `op d x r` on it.
    // The constant's register is written as `load_constant` leaves it.
#define CONST_OPERATOR(Name, make)                                 \
    step_##Name : {                                                \
        ip = pc;                                                   \
        const Step* const op_ = ip + 1;                            \
        const Value& l_ = R[op_->ops[1]];                          \
        if (!l_.is_integer()) [[unlikely]]                         \
            goto op_LoadConstant;                                  \
        const int64_t a_ = l_.as_integer();                        \
        const int64_t b_ = imm32(&ip->ops[3]);                     \
        R[ip->ops[0]] = Value::integer(b_);                        \
        R[op_->ops[0]] = make;                                     \
        pc = ip + 2;                                               \
    }                                                              \
    NEXT();
    CONST_OPERATOR(ConstAdd, Value::integer(op_detail::wrap_add(a_, b_)))
    CONST_OPERATOR(ConstSub, Value::integer(op_detail::wrap_sub(a_, b_)))
    CONST_OPERATOR(ConstMult, Value::integer(op_detail::wrap_mul(a_, b_)))
    // The decoder fuses no divisor of 0 or -1.
    CONST_OPERATOR(ConstRem, Value::integer(a_ % b_))
    CONST_OPERATOR(ConstIntDiv, Value::integer(a_ / b_))
    CONST_OPERATOR(ConstIsLess, Value::boolean(a_ < b_))
    CONST_OPERATOR(ConstIsLessEq, Value::boolean(a_ <= b_))
#undef CONST_OPERATOR
    // The same comparison, then `jump_if f @t d` on its result.
#define CONST_ORDER_JUMP(Name, holds)                                              \
    step_##Name : {                                                                \
        ip = pc;                                                                   \
        const Step* const op_ = ip + 1;                                            \
        const Value& l_ = R[op_->ops[1]];                                          \
        if (!l_.is_integer()) [[unlikely]]                                         \
            goto op_LoadConstant;                                                  \
        const int64_t a_ = l_.as_integer();                                        \
        const int64_t b_ = imm32(&ip->ops[3]);                                     \
        const bool result_ = (holds);                                              \
        R[ip->ops[0]] = Value::integer(b_);                                        \
        R[op_->ops[0]] = Value::boolean(result_);                                  \
        const Step* const jump_ = ip + 2;                                          \
        pc = result_ == (jump_->ops[0] != 0) ? jump_ + imm32(&jump_->ops[1]) : ip + 3; \
    }                                                                              \
    NEXT();
    CONST_ORDER_JUMP(ConstIsLessJump, a_ < b_)
    CONST_ORDER_JUMP(ConstIsLessEqJump, a_ <= b_)
#undef CONST_ORDER_JUMP
    // `load_constant r c` and `jump_if_<cond> @t x r`.
#define CONST_JUMP(Name, holds)                                               \
    step_##Name : {                                                           \
        ip = pc;                                                              \
        const Step* const jump_ = ip + 1;                                     \
        const Value& l_ = R[jump_->ops[4]];                                   \
        if (!l_.is_integer()) [[unlikely]]                                    \
            goto op_LoadConstant;                                             \
        const int64_t a_ = l_.as_integer();                                   \
        const int64_t b_ = imm32(&ip->ops[3]);                                \
        R[ip->ops[0]] = Value::integer(b_);                                   \
        pc = (holds) ? jump_ + imm32(&jump_->ops[0]) : ip + 2;                \
    }                                                                         \
    NEXT();
    CONST_JUMP(ConstJumpIfEqual, a_ == b_)
    CONST_JUMP(ConstJumpIfNotEqual, a_ != b_)
    CONST_JUMP(ConstJumpIfLess, a_ < b_)
    CONST_JUMP(ConstJumpIfLessEq, a_ <= b_)
    CONST_JUMP(ConstJumpIfNotLess, !(a_ < b_))
    CONST_JUMP(ConstJumpIfNotLessEq, !(a_ <= b_))
#undef CONST_JUMP
    // `is_less* d a b` and `jump_if f @t d`.
#define ORDER_JUMP(Name, First, holds)                                                 \
    step_##Name : {                                                                    \
        ip = pc;                                                                       \
        const Value& l_ = R[ip->ops[1]];                                               \
        const Value& r_ = R[ip->ops[2]];                                               \
        if (!(l_.is_integer() && r_.is_integer())) [[unlikely]]                        \
            goto op_##First;                                                           \
        const int64_t a_ = l_.as_integer(), b_ = r_.as_integer();                      \
        const bool result_ = (holds);                                                  \
        R[ip->ops[0]] = Value::boolean(result_);                                       \
        const Step* const jump_ = ip + 1;                                              \
        pc = result_ == (jump_->ops[0] != 0) ? jump_ + imm32(&jump_->ops[1]) : ip + 2; \
    }                                                                                  \
    NEXT();
    ORDER_JUMP(IsLessJump, IsLess, a_ < b_)
    ORDER_JUMP(IsLessEqJump, IsLessEq, a_ <= b_)
#undef ORDER_JUMP
    // `increment d a` or `decrement d a`, then `jump @t`.
#define STEP_JUMP(Name, First, delta)                                                  \
    step_##Name : {                                                                    \
        ip = pc;                                                                       \
        const Value& a_ = R[ip->ops[1]];                                               \
        if (!a_.is_integer()) [[unlikely]]                                             \
            goto op_##First;                                                           \
        R[ip->ops[0]] = Value::integer(op_detail::wrap_add(a_.as_integer(), (delta))); \
        pc = (ip + 1) + imm32(&ip[1].ops[0]);                                          \
    }                                                                                  \
    NEXT();
    STEP_JUMP(IncrementJump, Increment, 1)
    STEP_JUMP(DecrementJump, Decrement, -1)
#undef STEP_JUMP

    // `push_stack_frame`, `stack_push_N` (N = ops[0], 0 when there is none) and `call`. A closure
    // whose code takes its arguments only in a leading run of `fixed_argument` gets them straight
    // in those registers and starts after the run; nothing goes on the value stack (the callee
    // never reads it below its own boundaries). A callback runs in place with its arguments on the
    // stack. With a hook installed, or another callee, the three instructions run one by one.
    step_PushCall : {
        ip = pc;
        const uint8_t n = ip->ops[0];
        const Step* const call = ip + 1 + (n != 0);
        const Value& fn = R[ip->ops[1]];
        if (fn.is_closure()) [[likely]] {
            // A script call whose callee takes its arguments in its registers, with room on every
            // array: the call performed here, each field read once and the entry facts from the
            // closure itself, so that the frame switch waits on as few loads as it can. The pushes
            // on the `this` and heap stacks are those of `ENTER_CLOSURE`.
            Closure* const c_ = fn.as_closure();
            const int prefix_ = c_->argument_prefix();
            if (prefix_ >= 0 && !th.hook() && bounds.top != bounds.limit && th.frames.top != th.frames.limit) [[likely]] {
                const uint32_t stack_size_ = uint32_t(stack.top - stack.base);
                *bounds.top++ = stack_size_;
                fp->pc = call + 1;  // the caller resumes past `call`
                Frame* const next_ = th.frames.top;
                const uint32_t register_base_ = fp->register_base + proto->register_count();
                const Step* const entry_ = c_->entry();
                next_->closure = c_;
                next_->callback = nullptr;
                next_->pc = entry_;
                next_->register_base = register_base_;
                next_->stack_bottom = stack_size_;
                next_->boundary_bottom = uint32_t(bounds.top - bounds.base);
                next_->flags = 0;
                th.frames.top = next_ + 1;
                const Value& bound_ = c_->bound_this();
                const uint32_t owned_ = c_->owned_heap_count();
                if (!bound_.is_undefined() || ip->ops[2] || owned_) [[unlikely]] {
                    const Value* const pushed_ =
                        bound_.is_undefined() ? (ip->ops[2] ? &R[ip->ops[3]] : nullptr) : &bound_;
                    if (pushed_ && !pushed_->is_undefined()) {
                        next_->this_bottom = uint32_t(thisv.top - thisv.base);
                        next_->flags |= Frame::kRecordsThis;
                        if (thisv.top != thisv.limit) copy_value(*thisv.top++, *pushed_);
                        else thisv.push_back(*pushed_);
                    }
                    if (owned_) {
                        next_->heap_base = uint32_t(th.heap.top - th.heap.base);
                        next_->flags |= Frame::kOwnsHeap;
                        th.heap.extend(owned_);
                    }
                }
                const Value* args_ = R;
                R = th.registers.base + register_base_;
                if (R + kRegisterWindow > th.registers.top) [[unlikely]] {
                    th.registers.resize(size_t(register_base_) + kRegisterWindow);
                    R = th.registers.base + register_base_;
                    args_ = th.registers.base + fp->register_base;
                }
                fp = next_;
                proto = c_->prototype();
                ++depth;
                floor = bounds.top;
                const Step* const pushes_ = ip + 1;
                // Mostly one argument for one parameter: the first copy goes ahead of the loops.
                // Mostly, too, argument k goes to register k: then where the copies go does not
                // wait for the callee's code to be read.
                const int copied_ = prefix_ < n ? prefix_ : n;
                int k_ = 0;
                if (c_->arguments_in_place()) [[likely]] {
                    if (copied_ > 0) [[likely]] {
                        copy_value(R[0], args_[pushes_->ops[0]]);
                        for (k_ = 1; k_ < copied_; ++k_) copy_value(R[k_], args_[pushes_->ops[k_]]);
                    }
                    for (; k_ < prefix_; ++k_) R[k_] = Value();
                } else {
                    for (; k_ < copied_; ++k_) copy_value(R[entry_[k_].ops[0]], args_[pushes_->ops[k_]]);
                    for (; k_ < prefix_; ++k_) R[entry_[k_].ops[0]] = Value();
                }
                pc = entry_ + prefix_;
                NEXT();
            }
        }
        if (!(fn.is_closure() || fn.is_callback()) || th.hook()) [[unlikely]]
            goto op_PushStackFrame;
        PUSH_BOUNDARY();
        const Step* const pushes = ip + 1;
        int prefix = -1;
        if (fn.is_closure()) prefix = fn.as_closure()->prototype()->decoded().argument_prefix();
        if (prefix < 0) {
            if (size_t(stack.limit - stack.top) < n) [[unlikely]] stack.grow(STACK_SIZE() + n);
            for (uint8_t k = 0; k < n; ++k) copy_value(stack.top[k], R[pushes->ops[k]]);
            stack.top += n;
        }
        pc = call + 1;  // the caller resumes past `call`
        if (fn.is_callback()) {
            const Step* const ip_call = call;
            RUN_CALLBACK_IN_PLACE(fn.as_callback(), ip_call->ops[0] ? R[ip_call->ops[1]] : Value());
            LOAD_CLOSURE();
            NEXT();
        }
        SAVE_IP();
        ENTER_CLOSURE(fn.as_closure(), call->ops[0] ? &R[call->ops[1]] : nullptr);
        LOAD_CLOSURE();
        pc = proto->decoded().steps();
        if (prefix > 0) {
            // The caller's window is read after the register file may have grown.
            const Value* const args = th.registers.base + fp[-1].register_base;
            for (int k = 0; k < prefix; ++k) {
                Value& to = R[pc[k].ops[0]];
                if (k < n) copy_value(to, args[pushes->ops[k]]);
                else to = Value();
            }
            pc += prefix;
        }
    }
    NEXT();

    // `stack_get_const r c` (the constant's integer in ops[3..6]) and `pop_stack_frame`: a
    // caller taking one result of a call.
    step_TakeResult : {
        ip = pc;
        if (!HAS_BOUNDARY()) [[unlikely]]
            goto op_StackGetConst;
        const Value* const from = stack.base + bounds.top[-1];
        COPY_OR_UNDEFINED(R[ip->ops[0]], from, uint64_t(imm32(&ip->ops[3])), uint64_t(stack.top - from));
        Value* const to = stack.base + *--bounds.top;
        if (stack.top > to) stack.top = to;
        pc = ip + 2;
    }
    NEXT();

    // `push_stack_frame`, `stack_push_1 r`, `return` back to a caller of this loop that takes one
    // result or none (`TakeResult`, or `pop_stack_frame` alone): the value goes straight from the
    // callee's register to the caller's, and every array ends as the instructions in turn would
    // leave it.
    step_ReturnOne : {
        ip = pc;
        if (depth == 0) goto op_PushStackFrame;
        Frame* const caller = fp - 1;
        const Step* const next = caller->pc;
        Value* const caller_registers = th.registers.base + caller->register_base;
        if (next->handler == &&step_TakeResult) [[likely]] {
            Value& to = caller_registers[next->ops[0]];
            if (imm32(&next->ops[3]) == 0) [[likely]] copy_value(to, R[ip[1].ops[0]]);
            else to = Value();
            RETURN_TO(caller, caller_registers, next + 2);
        }
        if (next->handler == &&op_PopStackFrame) RETURN_TO(caller, caller_registers, next + 1);
        goto op_PushStackFrame;
    }

    // `set_heap h r` and `get_heap r h`: the variable holds what r holds, so r stays.
    step_SetHeapGet : {
        ip = pc;
        heap_set(cx, HV, th.heap.base, *fp, U16(1), R[O(3)]);
        pc = ip + 2;
    }
    NEXT();

    // `get_magic r m`, its `MagicSlot` at the address in ops[1..7].
    step_GetMagicSlot : {
        ip = pc;
        pc += 1;
        const uint64_t packed_ = uint64_t(read_u32(ip->ops)) | (uint64_t(read_u32(ip->ops + 4)) << 32);
        const MagicSlot* const slot_ = reinterpret_cast<const MagicSlot*>(uintptr_t(packed_ >> 8));
        if (const Value* c = slot_->constant) [[likely]] R[O(1)] = *c;  // written once, copied whole
        else TRY_STORE(R[O(1)], CALL_OUT(slot_->magic->get(cx)));
    }
    NEXT();

op_invalid:
    __attribute__((unused));
    fatal("invalid opcode in verified bytecode");
}

#include "anvil/vm/thread/loop_macros_end.inc"

DispatchOutcome run_steps(Context& cx, Thread& thread, Frame& frame) {
    return StepLoop::run(&cx, &thread, &frame, nullptr);
}

const void* const* step_handlers() {
    static const void* const* const handlers = [] {
        const void* const* out = nullptr;
        StepLoop::run(nullptr, nullptr, nullptr, &out);
        return out;
    }();
    return handlers;
}

}  // namespace anvil::vm
