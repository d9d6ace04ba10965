#include "anvil/vm/thread/dispatch.hpp"

#include "anvil/util/fatal.hpp"
#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error_value.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/thread/closure_frame.hpp"
#include "anvil/vm/thread/thread.hpp"

// One function, one computed jump per instruction. Operands are read straight from the byte stream:
// prototype verification decoded every instruction once, so each opcode byte the loop meets is one
// of the 79, its operands lie inside the stream, and every constant, heap, prototype and magic
// index is in range. Registers need no check: an 8-bit operand always falls in the 256-register
// window the run loop prepared. The common instructions are performed inline; the larger ones call
// routines that answer success or an error.
//
// The loop keeps raw pointers into the thread's register file and frame vector from one
// instruction to the next. Whatever it calls out
// of line must therefore not run script code on this thread, which could grow those vectors. Most
// routines cannot; the ones that reach native code of the host (user data methods, which field and
// index access and key coercion call, and magic values' get and set) run inside `CALL_OUT`, which
// marks the thread so that `Thread::call_closure` and callbacks refuse with `ThreadBusy`. Calls
// that scripts make themselves reload the state afterwards: `Call` and `Return` between closures,
// and `Call` of a native callback, which runs in place (as the run loop would run it) and may call
// scripts on this thread. With a debug hook installed, calls leave the loop for the run loop.

namespace anvil::vm {

namespace {

constexpr size_t kRegisterWindow = 256;
static_assert(Thread::kMaxFrames >= 16 && (Thread::kMaxFrames & (Thread::kMaxFrames - 1)) == 0);

inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (uint16_t(p[1]) << 8)); }
inline uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Value of heap variable `h` of the running frame `f`. Its own slots begin at `heap[f.heap_base]`
// (read only for an own variable: a plain frame has none and records no base).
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

}  // namespace

template <bool Counting>
DispatchOutcome dispatch(Context& cx, Thread& th, Frame& frame, uint32_t& remaining) {
    // The running frame's state. A closure called by a closure runs in this same loop: the call
    // pushes its frame and reloads these; its return pops the frame and reloads the caller's. Only
    // the frame the loop was entered with returns to the run loop.
    Frame* fp = &frame;
    size_t depth = 0;  // frames this loop pushed above the entry frame
    if (frame.ip >= frame.closure->prototype()->bytecode().bytes().size()) fatal("dispatcher reached end of bytecode");
    const uint8_t* pc;
    Value* R;
    StackVec<Value>& stack = th.stack;
    StackVec<size_t>& bounds = th.stack_frame_boundaries;
    StackVec<Value>& thisv = th.this_stack;

    // Only the instruction pointer, the register base and the frame live across instructions; the
    // rest of the frame's state is read from the frame where an instruction needs it. Entering a
    // frame loads the first two; the register file must already hold its window. Frames are
    // entered at verified instruction starts (the entry was checked above, a new frame starts at
    // 0, a caller resumes past its `call`). Macros rather than lambdas: a lambda that captures the
    // loop's state by reference would keep that state in memory.
    // `floor` is where the running frame's own boundaries begin: the frame has one when the
    // boundary stack's top lies above it. It is set whenever the running frame changes and
    // whenever the boundary stack may have moved (its own growth, a callback run in place).
    size_t* floor;
#define LOAD_FRAME()                                \
    do {                                            \
        pc = fp->code + fp->ip;                     \
        R = th.registers.base + fp->register_base;  \
        floor = bounds.base + fp->boundary_bottom;  \
    } while (0)
    LOAD_FRAME();

#define CURRENT_THIS() (thisv.top == thisv.base ? Value::object(cx.globals_ptr()) : thisv.top[-1])
    // Values move by pieces (see `copy_value`); `COPY_OR_UNDEFINED` copies entry `i` of the
    // `count` values at `from`, or undefined past them.
#define COPY_OR_UNDEFINED(to, from, i, count) \
    do {                                      \
        if ((i) < (count)) copy_value((to), (from)[i]); \
        else (to) = Value();                  \
    } while (0)
#define HAS_BOUNDARY() (bounds.top > floor)
#define SLOTS() (th.heap.base + fp->heap_base)
#define STACK_SIZE() size_t(stack.top - stack.base)
    // Cuts a `this` or heap stack back to a frame's bottom.
#define CUT(vec, bottom)                                                          \
    do {                                                                          \
        if ((vec).top > (vec).base + (bottom)) (vec).top = (vec).base + (bottom); \
    } while (0)
    // Boundaries are positions in the stack. The arguments end at the first own boundary, or at
    // the top of the stack.
#define ARGUMENT_COUNT() ((HAS_BOUNDARY() ? *floor : STACK_SIZE()) - fp->stack_bottom)
    // Ends the running frame, which this loop entered from `caller` (the frame below it), once
    // the caller's result is in place: the callee's stack part, its boundaries and the call's
    // boundary (the caller's top one, at the callee's stack bottom) go, then the caller resumes
    // at `resume` with its registers at `caller_registers`.
#define RETURN_TO(caller, caller_registers, resume)         \
    do {                                                    \
        stack.top = stack.base + fp->stack_bottom;          \
        bounds.top = floor - 1;                             \
        if (!fp->plain) [[unlikely]] {                      \
            CUT(thisv, fp->this_bottom);                    \
            CUT(th.heap, fp->heap_base);                    \
        }                                                   \
        th.frames.top = fp;                                 \
        --depth;                                            \
        fp = (caller);                                      \
        pc = (resume);                                      \
        R = (caller_registers);                             \
        floor = bounds.base + fp->boundary_bottom;          \
        NEXT();                                             \
    } while (0)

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

#define NEXT()                                  \
    do {                                        \
        if constexpr (Counting) {               \
            if (remaining == 0) goto out_budget; \
            --remaining;                        \
        }                                       \
        goto* table[*pc];                       \
    } while (0)
#define BEGIN(Name, size) \
    op_##Name : ip = pc;  \
    pc += (size) + 1;
#define SAVE_IP() fp->ip = uint32_t(pc - fp->code)
#define FAIL(...)                              \
    do {                                       \
        SAVE_IP();                             \
        return error_outcome(VmError(__VA_ARGS__)); \
    } while (0)
#define TRY_STORE(dest, expr)                 \
    do {                                      \
        auto try_r_ = (expr);                 \
        if (!try_r_) FAIL(std::move(try_r_).error()); \
        copy_value(dest, *try_r_);            \
    } while (0)
#define TRY(expr)                             \
    do {                                      \
        auto try_r_ = (expr);                 \
        if (!try_r_) FAIL(std::move(try_r_).error()); \
    } while (0)
#define CALL_OUT(expr)                 \
    ({                                 \
        InstructionCallOut call_out_(th); \
        (expr);                        \
    })
// A label that only the rare kinds reach: g++ lays its code out of the hot path; clang takes no
// attribute on a label, and its [[unlikely]] branches to it do the same.
#if defined(__clang__)
#define COLD_LABEL(label) label:
#else
#define COLD_LABEL(label) label : [[gnu::cold]]
#endif

    NEXT();

    // ---- Loading and copying -------------------------------------------------------------------
    BEGIN(LoadUndefined, 1) R[ip[1]] = Value();
    NEXT();
    BEGIN(LoadBool, 2) R[ip[2]] = Value::boolean(ip[1] != 0);
    NEXT();
    // Constants are never written while code runs, so they are copied whole (one load, one
    // store): a whole store is served to the loads by pieces that read it next.
    BEGIN(LoadConstant, 3) R[ip[1]] = fp->constants[read_u16(ip + 2)];
    NEXT();
    BEGIN(Copy, 2) copy_value(R[ip[1]], R[ip[2]]);
    NEXT();
    BEGIN(Globals, 1) R[ip[1]] = Value::object(cx.globals_ptr());
    NEXT();
    BEGIN(CurrentClosure, 1) R[ip[1]] = Value::closure(fp->closure);
    NEXT();
    // The instructions that allocate check the heap's ceiling; the routines the others call out
    // to check it themselves.
    BEGIN(NewObject, 1) R[ip[1]] = Value::object(Object::create(cx));
    if (cx.arena().over_limit()) FAIL(heap_limit_error(cx.arena()));
    NEXT();
    BEGIN(NewArray, 1) R[ip[1]] = Value::array(Array::create(cx));
    if (cx.arena().over_limit()) FAIL(heap_limit_error(cx.arena()));
    NEXT();

    // ---- Heap variables ------------------------------------------------------------------------
    BEGIN(GetHeap, 3) copy_value(R[ip[1]], heap_get(fp->heap_vars, th.heap.base, *fp, read_u16(ip + 2)));
    NEXT();
    BEGIN(SetHeap, 3) heap_set(cx, fp->heap_vars, th.heap.base, *fp, read_u16(ip + 1), R[ip[3]]);
    NEXT();
    BEGIN(ResetHeap, 2) {
        const HeapVar& v = fp->heap_vars[read_u16(ip + 1)];
        if (v.cell) fatal("reset of shared heap var");
        // Closures that captured the old cell keep it; the next capture makes a new one.
        SLOTS()[v.owned] = HeapSlot{};
    }
    NEXT();

    // ---- this ----------------------------------------------------------------------------------
    BEGIN(This, 1) {
        if (thisv.top == thisv.base) R[ip[1]] = Value::object(cx.globals_ptr());
        else copy_value(R[ip[1]], thisv.top[-1]);
    }
    NEXT();
    BEGIN(Other, 1) R[ip[1]] = thisv.size() >= 2 ? thisv[thisv.size() - 2] : Value::object(cx.globals_ptr());
    NEXT();
    BEGIN(OpenThisScope, 0) {
        if (fp->plain) {
            // Nothing this frame ran left anything on the two stacks: they stand at its bottoms.
            fp->this_bottom = uint32_t(thisv.top - thisv.base);
            fp->heap_base = uint32_t(th.heap.top - th.heap.base);
            fp->plain = false;
        }
        thisv.push_back(CURRENT_THIS());
    }
    NEXT();
    // A plain frame has opened no scope: it has no `this` of its own to replace or close.
    BEGIN(SetThis, 1) if (!fp->plain && thisv.size() > fp->this_bottom) copy_value(thisv.back(), R[ip[1]]);
    NEXT();
    BEGIN(CloseThisScope, 0) if (!fp->plain && thisv.size() > fp->this_bottom) thisv.pop_back();
    NEXT();

    // ---- Closures and arguments ----------------------------------------------------------------
    BEGIN(Closure, 4) {
        Value bound = ip[1] ? CURRENT_THIS() : Value();
        // (A plain frame owns no heap slot, so nothing can capture one.)
        HeapSlot* slots = fp->plain ? nullptr : SLOTS();
        R[ip[2]] = Value::closure(make_closure(cx, fp->closure, slots, read_u16(ip + 3), bound));
        if (cx.arena().over_limit()) FAIL(heap_limit_error(cx.arena()));
    }
    NEXT();
    BEGIN(ArgumentCount, 1) R[ip[1]] = Value::integer(int64_t(ARGUMENT_COUNT()));
    NEXT();
    BEGIN(Argument, 2) {
        const Value& index = R[ip[2]];
        if (!index.is_integer() || index.as_integer() < 0) FAIL(OpError::bad_index_value(index));
        uint64_t i = uint64_t(index.as_integer());
        COPY_OR_UNDEFINED(R[ip[1]], stack.base + fp->stack_bottom, i, uint64_t(ARGUMENT_COUNT()));
    }
    NEXT();
    BEGIN(FixedArgument, 3) {
        uint64_t i = uint64_t(fp->constants[read_u16(ip + 2)].as_integer());
        const Value* args = stack.base + fp->stack_bottom;
        // A callee mostly takes its arguments before it opens boundaries of its own.
        const Value* end = stack.top;
        if (HAS_BOUNDARY()) [[unlikely]] end = stack.base + *floor;
        COPY_OR_UNDEFINED(R[ip[1]], args, i, uint64_t(end - args));
    }
    NEXT();

    // ---- Fields and indexes --------------------------------------------------------------------
    BEGIN(GetField, 3) {
        const Value& key = R[ip[3]];
        if (!key.is_string()) FAIL(OpError::bad_key(key));
        const Value& target = R[ip[2]];
        if (target.is_object()) {
            if (const Value* v = target.as_object()->lookup(key.as_string())) {
                copy_value(R[ip[1]], *v);
                NEXT();
            }
        }
        TRY_STORE(R[ip[1]], CALL_OUT(get_field(cx, target, key.as_string())));
    }
    NEXT();
    BEGIN(GetFieldConst, 4) {
        String* key = fp->constants[read_u16(ip + 3)].as_string();
        const Value& target = R[ip[2]];
        if (target.is_object()) {
            if (const Value* v = target.as_object()->lookup(key)) {
                copy_value(R[ip[1]], *v);
                NEXT();
            }
        }
        TRY_STORE(R[ip[1]], CALL_OUT(get_field(cx, target, key)));
    }
    NEXT();
    BEGIN(SetField, 3) {
        const Value& key = R[ip[2]];
        if (!key.is_string()) FAIL(OpError::bad_key(key));
        const Value& target = R[ip[1]];
        if (target.is_object() && target.as_object()->replace_own(cx.arena(), key.as_string(), R[ip[3]])) NEXT();
        TRY(CALL_OUT(set_field(cx, target, key.as_string(), R[ip[3]])));
    }
    NEXT();
    BEGIN(SetFieldConst, 4) {
        String* key = fp->constants[read_u16(ip + 2)].as_string();
        const Value& target = R[ip[1]];
        if (target.is_object() && target.as_object()->replace_own(cx.arena(), key, R[ip[4]])) NEXT();
        TRY(CALL_OUT(set_field(cx, target, key, R[ip[4]])));
    }
    NEXT();
    // Arrays with an integer index inside their length are served here; every other case (growth,
    // conversions, objects, user data, errors) goes through the general access routines.
#define ARRAY_ELEMENT(target, index)                                                         \
    ((target).is_array() && (index).is_integer() && (index).as_integer() >= 0                \
         ? (target).as_array()->element(size_t((index).as_integer()))                         \
         : nullptr)
#define ARRAY_REPLACE(target, index, value)                                                  \
    ((target).is_array() && (index).is_integer() && (index).as_integer() >= 0 &&             \
     (target).as_array()->replace_element(cx.arena(), size_t((index).as_integer()), (value)))
    BEGIN(GetIndex, 3) {
        if (const Value* v = ARRAY_ELEMENT(R[ip[2]], R[ip[3]])) {
            copy_value(R[ip[1]], *v);
            NEXT();
        }
        TRY_STORE(R[ip[1]], CALL_OUT(get_index(cx, R[ip[2]], {&R[ip[3]], 1})));
    }
    NEXT();
    BEGIN(GetIndexConst, 4) {
        const Value& index = fp->constants[read_u16(ip + 3)];
        if (const Value* v = ARRAY_ELEMENT(R[ip[2]], index)) {
            copy_value(R[ip[1]], *v);
            NEXT();
        }
        TRY_STORE(R[ip[1]], CALL_OUT(get_index(cx, R[ip[2]], {&index, 1})));
    }
    NEXT();
    BEGIN(SetIndex, 3) {
        if (ARRAY_REPLACE(R[ip[1]], R[ip[2]], R[ip[3]])) NEXT();
        TRY(CALL_OUT(set_index(cx, R[ip[1]], {&R[ip[2]], 1}, R[ip[3]])));
    }
    NEXT();
    BEGIN(SetIndexConst, 4) {
        const Value& index = fp->constants[read_u16(ip + 2)];
        if (ARRAY_REPLACE(R[ip[1]], index, R[ip[4]])) NEXT();
        TRY(CALL_OUT(set_index(cx, R[ip[1]], {&index, 1}, R[ip[4]])));
    }
    NEXT();
#undef ARRAY_ELEMENT
#undef ARRAY_REPLACE
    BEGIN(GetIndexMulti, 2) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("get_index_multi"));
        size_t b = bounds.back();
        bounds.pop_back();
        size_t from = b;
        auto r = CALL_OUT(get_index(cx, R[ip[2]], {stack.data() + from, stack.size() - from}));
        stack.resize(from);
        if (!r) FAIL(std::move(r).error());
        copy_value(R[ip[1]], *r);
    }
    NEXT();
    BEGIN(SetIndexMulti, 2) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("set_index_multi"));
        size_t b = bounds.back();
        bounds.pop_back();
        size_t from = b;
        auto r = CALL_OUT(set_index(cx, R[ip[1]], {stack.data() + from, stack.size() - from}, R[ip[2]]));
        stack.resize(from);
        if (!r) FAIL(std::move(r).error());
    }
    NEXT();

    // ---- Operators -----------------------------------------------------------------------------
#define UNARY(Name)                                                            \
    BEGIN(Name, 2) {                                                           \
        if (unary<UnaryOp::Name>(R[ip[2]], R[ip[1]]) != OpStatus::Ok)          \
            FAIL(apply_unary(UnaryOp::Name, R[ip[2]]).error());                \
    }                                                                          \
    NEXT();
    // The general operator on r2 and r3 into r1: the fast path of the operator table, then the
    // full operator (which raises the error).
#define GENERAL_BINARY(Name)                                                   \
    if (binary<BinaryOp::Name>(R[ip[2]], R[ip[3]], R[ip[1]]) != OpStatus::Ok) \
        TRY_STORE(R[ip[1]], apply_binary(cx, BinaryOp::Name, R[ip[2]], R[ip[3]]));
#define BINARY(Name)          \
    BEGIN(Name, 3) {          \
        GENERAL_BINARY(Name)  \
    }                         \
    NEXT();

    UNARY(IsDefined)
    UNARY(IsUndefined)
    UNARY(Test)
    UNARY(Not)
    UNARY(Neg)
    UNARY(BitNeg)
    // Counting steps: an integer goes straight through; every other kind takes the general
    // operator, out of the way of the hot path.
#define STEP(Name, delta)                                                         \
    BEGIN(Name, 2) {                                                              \
        const Value& a_ = R[ip[2]];                                               \
        if (!a_.is_integer()) [[unlikely]]                                        \
            goto op_##Name##_general;                                             \
        R[ip[1]] = Value::integer(op_detail::wrap_add(a_.as_integer(), (delta))); \
    }                                                                             \
    NEXT();                                                                       \
    COLD_LABEL(op_##Name##_general);                                              \
    if (unary<UnaryOp::Name>(R[ip[2]], R[ip[1]]) != OpStatus::Ok)                 \
        FAIL(apply_unary(UnaryOp::Name, R[ip[2]]).error());                       \
    NEXT();
    STEP(Increment, 1)
    STEP(Decrement, -1)
#undef STEP
    // Two strings join here, without asking the general operator first (which refuses them).
    // Two integers add, subtract and multiply on a straight path; floats and the rest (the
    // operator, or for `add` two strings) after it.
#define ARITHMETIC(Name, wrap)                                                          \
    BEGIN(Name, 3) {                                                                    \
        const Value& l_ = R[ip[2]];                                                     \
        const Value& r_ = R[ip[3]];                                                     \
        if (!(l_.is_integer() && r_.is_integer())) [[unlikely]]                         \
            goto op_##Name##_other;                                                     \
        R[ip[1]] = Value::integer(op_detail::wrap(l_.as_integer(), r_.as_integer()));   \
    }                                                                                   \
    NEXT();                                                                             \
    op_##Name##_other:                                                                  \
    if (BinaryOp::Name == BinaryOp::Add && R[ip[2]].is_string() && R[ip[3]].is_string()) { \
        TRY_STORE(R[ip[1]], join_strings(cx, R[ip[2]], R[ip[3]]));                      \
    } else {                                                                            \
        GENERAL_BINARY(Name)                                                            \
    }                                                                                   \
    NEXT();
    ARITHMETIC(Add, wrap_add)
    ARITHMETIC(Sub, wrap_sub)
    ARITHMETIC(Mult, wrap_mul)
#undef ARITHMETIC
    BINARY(Div)
    // Two integers divide inline; a divisor of 0 or -1 (one unsigned compare finds both: the
    // error, and the quotient that would overflow for the least integer) and every other pair of
    // kinds take the general operator.
#define DIVIDE(Name, expr)                                                     \
    BEGIN(Name, 3) {                                                           \
        const Value& l_ = R[ip[2]];                                            \
        const Value& r_ = R[ip[3]];                                            \
        if (!(l_.is_integer() && r_.is_integer())) [[unlikely]]                \
            goto op_##Name##_general;                                          \
        const int64_t a_ = l_.as_integer(), b_ = r_.as_integer();              \
        if (uint64_t(b_) + 1 <= 1) [[unlikely]]                                \
            goto op_##Name##_general;                                          \
        R[ip[1]] = Value::integer(expr);                                       \
    }                                                                          \
    NEXT();                                                                    \
    COLD_LABEL(op_##Name##_general);                                           \
    GENERAL_BINARY(Name)                                                       \
    NEXT();
    DIVIDE(Rem, a_ % b_)
    DIVIDE(IntDiv, a_ / b_)
#undef DIVIDE
    BINARY(Equal)
    BINARY(NotEqual)
    // Two integers are ordered on a straight path. Mostly a `jump_if` on the result follows: it is
    // decided here as well.
#define ORDER(Name, holds)                                                                   \
    BEGIN(Name, 3) {                                                                         \
        const Value& l_ = R[ip[2]];                                                          \
        const Value& r_ = R[ip[3]];                                                          \
        if (!(l_.is_integer() && r_.is_integer())) [[unlikely]]                              \
            goto op_##Name##_other;                                                          \
        const int64_t a_ = l_.as_integer(), b_ = r_.as_integer();                            \
        const bool result_ = (holds);                                                        \
        R[ip[1]] = Value::boolean(result_);                                                  \
        if constexpr (!Counting) {                                                           \
            if (pc[0] == uint8_t(Opcode::JumpIf) && pc[6] == ip[1])                          \
                pc = result_ == (pc[1] != 0) ? fp->code + read_u32(pc + 2) : pc + 7;         \
        }                                                                                    \
    }                                                                                        \
    NEXT();                                                                                  \
    op_##Name##_other:                                                                       \
    GENERAL_BINARY(Name)                                                                     \
    NEXT();
    ORDER(IsLess, a_ < b_)
    ORDER(IsLessEq, a_ <= b_)
#undef ORDER
    BINARY(And)
    BINARY(Or)
    BINARY(Xor)
    BINARY(BitAnd)
    BINARY(BitOr)
    BINARY(BitXor)
    BINARY(BitShl)
    BINARY(BitShr)
    BINARY(NullCoalesce)
#undef UNARY
#undef BINARY
#undef GENERAL_BINARY

    // ---- Value stack ---------------------------------------------------------------------------
    BEGIN(PushStackFrame, 0) {
#define PUSH_BOUNDARY()                                       \
    do {                                                      \
        if (bounds.top == bounds.limit) [[unlikely]] {        \
            bounds.grow(bounds.size() + 1);                   \
            floor = bounds.base + fp->boundary_bottom;        \
        }                                                     \
        *bounds.top++ = STACK_SIZE();                         \
    } while (0)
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
                    const uint8_t* const next = caller->code + caller->ip;
                    if (next[0] == uint8_t(Opcode::StackGetConst) && next[4] == uint8_t(Opcode::PopStackFrame))
                        [[likely]] {
                        const uint64_t i = uint64_t(caller->constants[read_u16(next + 2)].as_integer());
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
#undef PUSH_BOUNDARY
    }
    NEXT();
    BEGIN(PopStackFrame, 0) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("pop_stack_frame"));
        Value* to = stack.base + *--bounds.top;
        if (stack.top > to) stack.top = to;
    }
    NEXT();
    // Registers never lie in the stack's storage, so pushes copy straight after one room check.
#define STACK_PUSH(n)                                                       \
    if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("stack_push"));       \
    if (size_t(stack.limit - stack.top) < (n)) [[unlikely]] stack.grow(STACK_SIZE() + (n)); \
    for (int k_ = 0; k_ < (n); ++k_) copy_value(stack.top[k_], R[ip[1 + k_]]); \
    stack.top += (n);
    BEGIN(StackPush1, 1) { STACK_PUSH(1) }
    NEXT();
    BEGIN(StackPush2, 2) { STACK_PUSH(2) }
    NEXT();
    BEGIN(StackPush3, 3) { STACK_PUSH(3) }
    NEXT();
    BEGIN(StackPush4, 4) { STACK_PUSH(4) }
    NEXT();
#undef STACK_PUSH
    BEGIN(StackGet, 2) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("stack_get"));
        const Value& index = R[ip[2]];
        if (!index.is_integer() || index.as_integer() < 0) FAIL(OpError::bad_index_value(index));
        const Value* from = stack.base + bounds.top[-1];
        uint64_t i = uint64_t(index.as_integer());
        COPY_OR_UNDEFINED(R[ip[1]], from, i, uint64_t(stack.top - from));
    }
    NEXT();
    BEGIN(StackGetConst, 3) {
        if (!HAS_BOUNDARY()) FAIL(OpError::no_stack_frame("stack_get_const"));
        const Value* from = stack.base + bounds.top[-1];
        uint64_t i = uint64_t(fp->constants[read_u16(ip + 2)].as_integer());
        COPY_OR_UNDEFINED(R[ip[1]], from, i, uint64_t(stack.top - from));
    }
    NEXT();

    // ---- Magic values --------------------------------------------------------------------------
    BEGIN(GetMagic, 5) {
        Magic* m = fp->magic->at(read_u32(ip + 2));
        if (const Value* c = m->constant()) R[ip[1]] = *c;  // written once, copied whole
        else TRY_STORE(R[ip[1]], CALL_OUT(m->get(cx)));
    }
    NEXT();
    BEGIN(SetMagic, 5) TRY(CALL_OUT(fp->magic->at(read_u32(ip + 1))->set(cx, R[ip[5]])));
    NEXT();

    // ---- Control flow --------------------------------------------------------------------------
    BEGIN(Jump, 4) pc = fp->code + read_u32(ip + 1);
    NEXT();
    BEGIN(JumpIf, 6) {
        // Mostly the boolean a comparison left.
        const Value& c = R[ip[6]];
        if ((c.is_boolean() ? c.as_boolean() : truthy(c)) == (ip[1] != 0)) pc = fp->code + read_u32(ip + 2);
    }
    NEXT();
    BEGIN(JumpIfUndefined, 6) if (R[ip[6]].is_undefined() == (ip[1] != 0)) pc = fp->code + read_u32(ip + 2);
    NEXT();
    // Two integers compare on a straight path; every other pair (floats too) takes the general
    // equality after it.
#define JUMP_IF_EQUALITY(Name, when)                                        \
    BEGIN(Name, 6) {                                                        \
        const Value& a_ = R[ip[5]];                                         \
        const Value& b_ = R[ip[6]];                                         \
        if (!(a_.is_integer() && b_.is_integer())) [[unlikely]]             \
            goto op_##Name##_other;                                         \
        if ((a_.as_integer() == b_.as_integer()) == (when))                 \
            pc = fp->code + read_u32(ip + 1);                               \
    }                                                                       \
    NEXT();                                                                 \
    op_##Name##_other:                                                      \
    if (equals(R[ip[5]], R[ip[6]]) == (when)) pc = fp->code + read_u32(ip + 1); \
    NEXT();
    JUMP_IF_EQUALITY(JumpIfEqual, true)
    JUMP_IF_EQUALITY(JumpIfNotEqual, false)
#undef JUMP_IF_EQUALITY
    // Two integers are ordered inline; every other pair takes the general operator (a NaN operand
    // orders neither way, so "not less" is not "greater or equal" and the negated forms cannot
    // simply exchange their operands).
#define JUMP_IF_ORDERED(Name, Op, op_text, when)                                               \
    BEGIN(Name, 6) {                                                                           \
        const Value& a_ = R[ip[5]];                                                            \
        const Value& b_ = R[ip[6]];                                                            \
        if (!(a_.is_integer() && b_.is_integer())) [[unlikely]]                                \
            goto op_##Name##_other;                                                            \
        const bool holds_ = Op == BinaryOp::IsLess ? a_.as_integer() < b_.as_integer()         \
                                                   : a_.as_integer() <= b_.as_integer();       \
        if (holds_ == (when)) pc = fp->code + read_u32(ip + 1);                                \
    }                                                                                          \
    NEXT();                                                                                    \
    op_##Name##_other:                                                                         \
    {                                                                                          \
        const Value& a_ = R[ip[5]];                                                            \
        const Value& b_ = R[ip[6]];                                                            \
        Value v_;                                                                              \
        if (binary<Op>(a_, b_, v_) != OpStatus::Ok) FAIL(OpError::bad_bin_op(op_text, a_, b_)); \
        if (v_.as_boolean() == (when)) pc = fp->code + read_u32(ip + 1);                       \
    }                                                                                          \
    NEXT();
    JUMP_IF_ORDERED(JumpIfLess, BinaryOp::IsLess, "is_less", true)
    JUMP_IF_ORDERED(JumpIfLessEq, BinaryOp::IsLessEq, "is_less_eq", true)
    JUMP_IF_ORDERED(JumpIfNotLess, BinaryOp::IsLess, "is_less", false)
    JUMP_IF_ORDERED(JumpIfNotLessEq, BinaryOp::IsLessEq, "is_less_eq", false)
#undef JUMP_IF_ORDERED
    BEGIN(Throw, 1) FAIL(value_to_error(R[ip[1]]));

    BEGIN(Call, 3) {
        const Value& fn = R[ip[3]];
        if (!Counting && fn.is_closure() && HAS_BOUNDARY() && !th.hook()) [[likely]] {
            // A closure calling a closure: the same frame set-up as the run loop's, without
            // leaving. Everything the new frame needs of the caller is read before the frame
            // array may grow.
            SAVE_IP();
            // The frame array's capacity is a power of two no larger than the frame limit (it
            // grows by doubling, and every push checks the limit first), so the limit needs
            // checking only when the array is full.
            if (th.frames.top == th.frames.limit) [[unlikely]] {
                if (th.frames.size() >= Thread::kMaxFrames) FAIL(CallDepthExceeded{Thread::kMaxFrames});
                th.frames.grow(th.frames.size() + 1);
                fp = th.frames.top - 1;
            }
            // The new frame is written in place first, straight from the caller's state, so that
            // nothing is held across the rarer steps that follow.
            Closure* callee = fn.as_closure();
            const Prototype* callee_proto = callee->prototype();
            const uint32_t register_base = fp->register_base + fp->closure->prototype()->register_count();
            Frame* const next = th.frames.top;
            next->closure = callee;
            next->callback = nullptr;
            next->code = callee_proto->bytecode().bytes().data();
            next->constants = callee_proto->constants().data();
            next->heap_vars = callee->heap_vars()->vars.data();
            next->magic = callee_proto->magic();
            next->ip = 0;
            next->register_base = register_base;
            next->stack_bottom = uint32_t(bounds.top[-1]);
            next->boundary_bottom = uint32_t(bounds.top - bounds.base);
            next->plain = true;
            th.frames.top = next + 1;
            // A plain frame records no `this` and heap bottoms (see `Frame::plain`).
            const Value& bound = callee->bound_this();
            const uint32_t owned = callee_proto->owned_heap_count();
            if (!bound.is_undefined() || ip[1] || owned) [[unlikely]] {
                next->this_bottom = uint32_t(thisv.top - thisv.base);
                next->heap_base = uint32_t(th.heap.top - th.heap.base);
                next->plain = false;
                if (!bound.is_undefined()) thisv.push_back(bound);
                else if (ip[1]) thisv.push_back(R[ip[2]]);
                if (owned) th.heap.extend(owned);
            }
            // The callee's window must lie inside the register file. (Code and base are read back
            // from the frame: held across the calls above they would cost a stack slot each.)
            fp = next;
            R = th.registers.base + fp->register_base;
            if (R + kRegisterWindow > th.registers.top) [[unlikely]] {
                th.registers.resize(size_t(fp->register_base) + kRegisterWindow);
                R = th.registers.base + fp->register_base;
            }
            ++depth;
            pc = fp->code;
            floor = bounds.top;
            if (pc[0] == uint8_t(Opcode::FixedArgument)) {
                // Mostly the callee takes an argument first: it is taken here. The callee has no
                // boundary of its own yet, so its arguments end at the top of the stack.
                const uint64_t i = uint64_t(fp->constants[read_u16(pc + 2)].as_integer());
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
        // A native callback runs right here, as the run loop would run it. It may call scripts on
        // this thread, which can move every array: the state is reloaded afterwards.
        SAVE_IP();
        const size_t stack_bottom = bounds.top[-1];
        Callback* callee = fn.as_callback();
        const Value call_this = ip[1] ? R[ip[2]] : Value();
        auto r = th.run_callback(cx, callee, call_this, stack_bottom);
        fp = th.frames.top - 1;
        R = th.registers.base + fp->register_base;
        floor = bounds.base + fp->boundary_bottom;
        if (!r) [[unlikely]]
            return error_outcome(std::move(r).error());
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
        Value* base = stack.base + fp->stack_bottom;
        const Value* from = stack.base + results;
        Frame* const caller = fp - 1;
        const uint8_t* const next = caller->code + caller->ip;
        if (next[0] == uint8_t(Opcode::StackGetConst) && next[4] == uint8_t(Opcode::PopStackFrame)) [[likely]] {
            const uint64_t i = uint64_t(caller->constants[read_u16(next + 2)].as_integer());
            const ptrdiff_t count = stack.top - from;
            Value* caller_registers = th.registers.base + caller->register_base;
            COPY_OR_UNDEFINED(caller_registers[next[1]], from, i, count > 0 ? uint64_t(count) : 0);
            RETURN_TO(caller, caller_registers, next + 5);
        }
        // Otherwise the results move down to the callee's stack bottom, as the run loop would
        // move them. Usually there is one (with none above the position the copy is harmless: the
        // value moves onto itself).
        if (stack.top - from == 1) [[likely]] {
            copy_value(*base, *from);
            stack.top = base + 1;
        } else if (from != base) {
            const size_t count = size_t(stack.top - from);
            for (size_t k = 0; k < count; ++k) copy_value(base[k], from[k]);
            stack.top = base + count;
        }
        bounds.top = floor;  // the frame's own boundaries end; one was above the floor
        if (!fp->plain) [[unlikely]] {
            CUT(thisv, fp->this_bottom);
            CUT(th.heap, fp->heap_base);
        }
        th.frames.top = fp;
        --depth;
        --fp;
        LOAD_FRAME();
    }
    NEXT();

op_invalid:
    fatal("invalid opcode in verified bytecode");

out_budget:
    __attribute__((unused));
    SAVE_IP();
    return DispatchOutcome(DispatchOutcome::Kind::BudgetExhausted);

#undef NEXT
#undef BEGIN
#undef SAVE_IP
#undef FAIL
#undef TRY_STORE
#undef TRY
#undef CALL_OUT
#undef COLD_LABEL
#undef LOAD_FRAME
#undef CURRENT_THIS
#undef COPY_OR_UNDEFINED
#undef HAS_BOUNDARY
#undef STACK_SIZE
#undef SLOTS
#undef ARGUMENT_COUNT
#undef RETURN_TO
#undef CUT
}

template DispatchOutcome dispatch<false>(Context&, Thread&, Frame&, uint32_t&);
template DispatchOutcome dispatch<true>(Context&, Thread&, Frame&, uint32_t&);

}  // namespace anvil::vm
