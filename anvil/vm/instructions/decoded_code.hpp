#pragma once
// The form the dispatch loop runs: a prototype's bytecode decoded once, when the prototype is made,
// into one 16-byte step per instruction. A step holds the address of the handler that performs it
// and the instruction's operand bytes exactly as the stream has them, except that a jump target
// becomes a displacement in steps from the jump's own step. Step i is instruction i, so a position
// maps to the bytecode by its index alone: errors, backtraces, hooks and the plain loop see the
// same instruction numbers and byte positions whichever loop ran.
//
// A few steps are fused: the step of the first instruction of a common sequence (a constant and
// the operator that takes it, a comparison and its jump, the pushes and call of a call, the push
// and return of one result) performs the whole sequence when its operands allow, and otherwise
// the first instruction alone. The steps of the other instructions of the sequence stay as they
// are, so a jump into the middle of a sequence, or a frame resumed there, runs them one by one.
// The bytes a fused head's own instruction leaves unused carry what the sequence needs (an
// integer constant as an immediate, the number of pushed arguments).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "anvil/vm/instructions/bytecode.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class MagicSet;

struct Step {
    const void* handler;
    uint8_t ops[8];
};
static_assert(sizeof(Step) == 16, "steps are indexed by a shift");

// The fused heads, after the 79 opcodes (X(Name, first instruction's opcode)).
//   Const<Op>: `load_constant r c` of an integer that fits 32 bits, then `<op> d x r` with x != r
//     (for rem and int_div, a constant other than 0 and -1).
//   ConstIsLess*Jump: that, then `jump_if f @t d`.
//   ConstJumpIf*: `load_constant r c`, then `jump_if_* @t x r` with x != r.
//   IsLess*Jump: `is_less* d a b`, then `jump_if f @t d`.
//   IncrementJump / DecrementJump: the step, then `jump @t`.
//   PushCall: `push_stack_frame`, at most one `stack_push_N`, `call f t c`. ops[0] = N, ops[1] = c
//     (the callee's register), ops[2] = f, ops[3] = t: the step finds its callee without first
//     reading the steps it covers.
//   ReturnOne: `push_stack_frame`, `stack_push_1 r`, `return`.
//   TakeResult: `stack_get_const r c`, `pop_stack_frame`.
//   SetHeapGet: `set_heap h r`, then `get_heap r h`, which leaves r as it is.
//   GetMagicSlot: `get_magic r m` alone, reading the position's `MagicSlot`, whose address takes
//     ops[1..7] (the low 56 bits; user-space addresses fit).
#define ANVIL_VM_FUSED_STEPS(X)            \
    X(ConstAdd, LoadConstant)              \
    X(ConstSub, LoadConstant)              \
    X(ConstMult, LoadConstant)             \
    X(ConstRem, LoadConstant)              \
    X(ConstIntDiv, LoadConstant)           \
    X(ConstIsLess, LoadConstant)           \
    X(ConstIsLessEq, LoadConstant)         \
    X(ConstIsLessJump, LoadConstant)       \
    X(ConstIsLessEqJump, LoadConstant)     \
    X(ConstJumpIfEqual, LoadConstant)      \
    X(ConstJumpIfNotEqual, LoadConstant)   \
    X(ConstJumpIfLess, LoadConstant)       \
    X(ConstJumpIfLessEq, LoadConstant)     \
    X(ConstJumpIfNotLess, LoadConstant)    \
    X(ConstJumpIfNotLessEq, LoadConstant)  \
    X(IsLessJump, IsLess)                  \
    X(IsLessEqJump, IsLessEq)              \
    X(IncrementJump, Increment)            \
    X(DecrementJump, Decrement)            \
    X(PushCall, PushStackFrame)                \
    X(ReturnOne, PushStackFrame)           \
    X(TakeResult, StackGetConst)           \
    X(SetHeapGet, SetHeap)                 \
    X(GetMagicSlot, GetMagic)

enum class StepKind : uint16_t {
#define ANVIL_VM_STEP_OPCODE(n, name, Name, ...) Name = n,
    ANVIL_VM_OPCODES(ANVIL_VM_STEP_OPCODE)
#undef ANVIL_VM_STEP_OPCODE
#define ANVIL_VM_STEP_FUSED(Name, First) Name,
        ANVIL_VM_FUSED_STEPS(ANVIL_VM_STEP_FUSED)
#undef ANVIL_VM_STEP_FUSED
            Count
};

inline constexpr size_t kStepKindCount = size_t(StepKind::Count);

class DecodedCode {
public:
    DecodedCode() = default;
    // Decodes verified bytecode; `handlers` has one address per step kind. `magic` is the set the
    // code's `get_magic` positions refer to (null for code without any).
    static DecodedCode decode(const ByteCode& code, std::span<const Value> constants, const MagicSet* magic,
                              const void* const* handlers);

    const Step* steps() const { return steps_.get(); }
    size_t size() const { return size_; }
    // The step kind of each step (for tests and the instruction counter); parallel to `steps`.
    StepKind kind(size_t i) const { return kinds_[i]; }

    // When the code reads its arguments only through a leading run of `fixed_argument`
    // instructions that take arguments 0, 1, ... in order: the length of that run (0 for code that
    // reads none). A call may then put the arguments straight into those registers and start at
    // the step after the run, leaving nothing on the value stack. -1 for code that reads its
    // arguments otherwise.
    int argument_prefix() const { return argument_prefix_; }
    // With an argument prefix: whether its instruction k takes argument k into register k, so that
    // a call's copies go to registers known without reading the code.
    bool arguments_in_place() const { return arguments_in_place_; }

private:
    std::unique_ptr<Step[]> steps_;
    std::unique_ptr<StepKind[]> kinds_;
    size_t size_ = 0;
    int argument_prefix_ = -1;
    bool arguments_in_place_ = false;
};

}  // namespace anvil::vm
