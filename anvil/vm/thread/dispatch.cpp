#include "anvil/vm/thread/dispatch.hpp"

#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/dispatch_support.hpp"

// The plain loop: one function, one computed jump per opcode byte, operands read straight from the
// byte stream. It is the counting variant that debug hooks run, and the reference the decoded loop
// (`run_steps`) is tested against. Prototype verification decoded every instruction once, so each
// opcode byte the loop meets is one of the 79, its operands lie inside the stream, and every
// constant, heap, prototype and magic index is in range. Registers need no check: an 8-bit operand
// always falls in the 256-register window the run loop prepared. The common instructions are
// performed inline; the larger ones call routines that answer success or an error.
//
// The loop keeps raw pointers into the thread's register file and frame vector from one
// instruction to the next. Whatever it calls out of line must therefore not run script code on
// this thread, which could grow those vectors. Most routines cannot; the ones that reach native
// code of the host (user data methods, which field and index access and key coercion call, and
// magic values' get and set) run inside `CALL_OUT`, which marks the thread so that
// `Thread::call_closure` and callbacks refuse with `ThreadBusy`. Calls that scripts make
// themselves reload the state afterwards: `Call` and `Return` between closures, and `Call` of a
// native callback, which runs in place (as the run loop would run it) and may call scripts on this
// thread. With a debug hook installed, calls leave the loop for the run loop.
//
// Frames hold their position as a step of the decoded code (step i is instruction i): the loop
// turns it into a byte position when it enters a frame and back when it leaves one.

namespace anvil::vm {

namespace dispatch_support {

// The `closure` instruction: binds sub-prototype `proto_index` to the running call's variables.
Closure* make_closure(Context& cx, const Closure* running, HeapSlot* slots, uint16_t proto_index,
                      const Value& this_value) {
    Prototype* sub = running->prototype()->prototypes()[proto_index];
    const std::vector<HeapVar>& outer = running->heap_vars()->vars;
    std::vector<HeapVar> vars;
    vars.reserve(sub->heap_vars().size());
    for (const HeapVarDescriptor& d : sub->heap_vars()) {
        switch (d.kind) {
            case HeapVarKind::Owned: vars.push_back({nullptr, d.index}); break;
            case HeapVarKind::Static: vars.push_back({sub->static_vars().at(d.index), 0}); break;
            case HeapVarKind::UpValue: {
                const HeapVar& up = outer.at(d.index);
                if (up.cell) {
                    vars.push_back({up.cell, 0});
                    break;
                }
                HeapSlot& slot = slots[up.owned];
                if (!slot.cell) {
                    // First capture: the variable moves into a cell the slot now refers to.
                    slot.cell = HeapCell::create(cx, slot.value);
                    slot.value = Value();
                }
                vars.push_back({slot.cell, 0});
                break;
            }
        }
    }
    HeapVarList* list = cx.arena().make<HeapVarList>(std::move(vars));
    return Closure::from_parts(cx, sub, list, this_value);
}

DispatchOutcome error_outcome(VmError e) {
    DispatchOutcome o(DispatchOutcome::Kind::Error);
    o.error.emplace(std::move(e));
    return o;
}

}  // namespace dispatch_support

namespace {

using namespace dispatch_support;

// The step a frame resumes at when the byte position in its bytecode is `at` (an instruction
// start, or the end).
const Step* step_at(const Prototype* proto, size_t at) {
    const ByteCode& code = proto->bytecode();
    const uint32_t index = at >= code.bytes().size() ? uint32_t(code.instruction_len())
                                                     : *code.instruction_at_offset(at);
    return proto->decoded().steps() + index;
}

}  // namespace

template <bool Counting>
DispatchOutcome dispatch(Context& cx, Thread& th, Frame& frame, uint32_t& remaining) {
    // The running frame's state. A closure called by a closure runs in this same loop: the call
    // pushes its frame and reloads these; its return pops the frame and reloads the caller's. Only
    // the frame the loop was entered with returns to the run loop.
    Frame* fp = &frame;
    size_t depth = 0;  // frames this loop pushed above the entry frame
    if (frame.ip() >= frame.closure->prototype()->bytecode().bytes().size()) fatal("dispatcher reached end of bytecode");
    const uint8_t* pc;
    const uint8_t* code;  // the running frame's bytecode
    const Prototype* proto;
    const HeapVar* HV;
    Value* R;
    size_t* floor;
    StackVec<Value>& stack = th.stack;
    StackVec<size_t>& bounds = th.stack_frame_boundaries;
    StackVec<Value>& thisv = th.this_stack;

    // Entering a frame loads its position, its code and its register window; the register file
    // must already hold the window. Frames are entered at verified instruction starts (the entry
    // was checked above, a new frame starts at 0, a caller resumes past its `call`).
#define LOAD_CLOSURE()                                     \
    do {                                                   \
        proto = fp->closure->prototype();                  \
        code = proto->bytecode().bytes().data();           \
        HV = fp->closure->heap_vars()->vars.data();        \
    } while (0)
#define LOAD_FRAME()                                                            \
    do {                                                                        \
        LOAD_CLOSURE();                                                         \
        pc = code + proto->bytecode().offsets()[fp->pc - proto->decoded().steps()]; \
        R = th.registers.base + fp->register_base;                              \
        floor = bounds.base + fp->boundary_bottom;                              \
    } while (0)
    LOAD_FRAME();
#define K (proto->constants().data())
#define MAGIC (proto->magic())
#define O(k) ip[k]
#define U16(k) read_u16(ip + (k))
#define U32(k) read_u32(ip + (k))
#define JUMP(k) pc = code + read_u32(ip + (k))

#define ANVIL_LABEL(n, name, Name, ...) &&op_##Name,
    static const void* const kTable[256] = {
        ANVIL_VM_OPCODES(ANVIL_LABEL)
#define ANVIL_BAD4 &&op_invalid, &&op_invalid, &&op_invalid, &&op_invalid,
#define ANVIL_BAD16 ANVIL_BAD4 ANVIL_BAD4 ANVIL_BAD4 ANVIL_BAD4
        // 177 entries for the bytes that are no opcode.
        ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16 ANVIL_BAD16
            ANVIL_BAD16 ANVIL_BAD16 &&op_invalid,
#undef ANVIL_BAD16
#undef ANVIL_BAD4
    };
#undef ANVIL_LABEL
    static_assert(sizeof(kTable) / sizeof(kTable[0]) == 256);
    // The table's address stays in a register: left to itself the compiler recomputes it before
    // every jump.
    const void* const* table = kTable;
    asm("" : "+r"(table));

    const uint8_t* ip;  // the instruction being performed; `pc` is already past it

#define NEXT()                                   \
    do {                                         \
        if constexpr (Counting) {                \
            if (remaining == 0) goto out_budget; \
            --remaining;                         \
        }                                        \
        goto* table[*pc];                        \
    } while (0)
#define BEGIN(Name, size) \
    op_##Name : ip = pc;  \
    pc += (size) + 1;
#define SAVE_IP() fp->pc = step_at(proto, size_t(pc - code))
    // A comparison mostly feeds the `jump_if` after it: that is decided here as well.
#define ORDER_THEN_JUMP_IF(result)                                                         \
    if constexpr (!Counting) {                                                             \
        if (pc[0] == uint8_t(Opcode::JumpIf) && pc[6] == O(1))                             \
            pc = (result) == (pc[1] != 0) ? code + read_u32(pc + 2) : pc + 7;              \
    }

    NEXT();

#include "anvil/vm/thread/instruction_handlers.inc"

    // ---- Value stack: calls and returns --------------------------------------------------------
    BEGIN(PushStackFrame, 0) {
        if constexpr (!Counting) {
            // Mostly one value follows (an argument, a result): it is pushed here, the boundary
            // it needs being the one just made.
            if (pc[0] == uint8_t(Opcode::StackPush1)) {
                // `push_stack_frame`, `stack_push_1 r`, `return` back to a caller of this loop
                // that takes one result (`stack_get_const`, `pop_stack_frame`): the value goes
                // straight from the callee's register to the caller's, and every array ends as
                // the five instructions in turn would leave it.
                if (pc[2] == uint8_t(Opcode::Return) && depth != 0) {
                    Frame* const caller = fp - 1;
                    const Prototype* const caller_proto = caller->closure->prototype();
                    const uint8_t* const next = caller_proto->bytecode().bytes().data() +
                                                caller_proto->bytecode().offsets()[caller->next_instruction()];
                    if (next[0] == uint8_t(Opcode::StackGetConst) && next[4] == uint8_t(Opcode::PopStackFrame))
                        [[likely]] {
                        const uint64_t i = uint64_t(caller_proto->constants()[read_u16(next + 2)].as_integer());
                        Value* const caller_registers = th.registers.base + caller->register_base;
                        COPY_OR_UNDEFINED(caller_registers[next[1]], &R[pc[1]], i, uint64_t(1));
                        RETURN_TO(caller, caller_registers, next + 5);
                    }
                }
                PUSH_BOUNDARY();
                if (stack.top == stack.limit) [[unlikely]] stack.grow(STACK_SIZE() + 1);
                copy_value(*stack.top++, R[pc[1]]);
                pc += 2;
                NEXT();
            }
        }
        PUSH_BOUNDARY();
    }
    NEXT();
    BEGIN(Call, 3) {
        const Value& fn = R[ip[3]];
        if (!Counting && fn.is_closure() && HAS_BOUNDARY() && !th.hook()) [[likely]] {
            // A closure calling a closure: the same frame set-up as the run loop's, without
            // leaving.
            SAVE_IP();
            ENTER_CLOSURE(fn.as_closure(), ip[1] ? &R[ip[2]] : nullptr);
            LOAD_CLOSURE();
            pc = code;
            if (pc[0] == uint8_t(Opcode::FixedArgument)) {
                // Mostly the callee takes an argument first: it is taken here. The callee has no
                // boundary of its own yet, so its arguments end at the top of the stack.
                const uint64_t i = uint64_t(K[read_u16(pc + 2)].as_integer());
                const Value* args = stack.base + fp->stack_bottom;
                COPY_OR_UNDEFINED(R[pc[1]], args, i, uint64_t(stack.top - args));
                pc += 4;
            }
            NEXT();
        }
        if (!fn.is_closure() && !fn.is_callback()) FAIL(OpError::bad_call(fn.tag()));
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("call"));
        if (Counting || th.hook() || fn.is_closure()) {
            // With a hook every entry and exit is reported: the run loop performs the call.
            DispatchOutcome o(fn.is_closure() ? DispatchOutcome::Kind::CallClosure : DispatchOutcome::Kind::CallCallback);
            o.callee = fn;
            o.this_value = ip[1] ? R[ip[2]] : Value();
            o.position = bounds.top[-1] - fp->stack_bottom;
            SAVE_IP();
            return o;
        }
        RUN_CALLBACK_IN_PLACE(fn.as_callback(), ip[1] ? R[ip[2]] : Value());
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
        // Back to a caller this loop called. The caller almost always goes on with
        // `stack_get_const r, c` and `pop_stack_frame` (take one result, drop the call's
        // boundary): those two are performed here, straight from where the results lie, which
        // leaves every array as the three instructions in turn would. (The stream never ends
        // after `stack_get_const`: its last instruction returns or jumps.)
        const Value* from = stack.base + results;
        Frame* const caller = fp - 1;
        const Prototype* const caller_proto = caller->closure->prototype();
        const uint8_t* const next =
            caller_proto->bytecode().bytes().data() + caller_proto->bytecode().offsets()[caller->next_instruction()];
        if (next[0] == uint8_t(Opcode::StackGetConst) && next[4] == uint8_t(Opcode::PopStackFrame)) [[likely]] {
            const uint64_t i = uint64_t(caller_proto->constants()[read_u16(next + 2)].as_integer());
            const ptrdiff_t count = stack.top - from;
            Value* caller_registers = th.registers.base + caller->register_base;
            COPY_OR_UNDEFINED(caller_registers[next[1]], from, i, count > 0 ? uint64_t(count) : 0);
            RETURN_TO(caller, caller_registers, next + 5);
        }
        RETURN_MOVING_RESULTS(stack.base + fp->stack_bottom, from);
    }
    NEXT();

op_invalid:
    fatal("invalid opcode in verified bytecode");

out_budget:
    __attribute__((unused));
    SAVE_IP();
    return DispatchOutcome(DispatchOutcome::Kind::BudgetExhausted);

}

template DispatchOutcome dispatch<false>(Context&, Thread&, Frame&, uint32_t&);
template DispatchOutcome dispatch<true>(Context&, Thread&, Frame&, uint32_t&);

}  // namespace anvil::vm
