/*
 * Builds a `DecodedCode` from verified bytecode in three passes over the instructions. The first
 * copies each instruction's operand bytes into its step and turns jump targets from byte offsets
 * into step displacements. The second picks fused kinds by looking at the instructions that
 * follow, storing extra data in operand bytes the head's own instruction leaves unused; it writes
 * only the step at hand and reads those after it, so each check sees their operands as the first
 * pass left them. The third stores each step's handler by its final kind, and a last scan works
 * out whether arguments are read only through a leading in-order run of `fixed_argument`.
 */
#include "anvil/vm/instructions/decoded_code.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::vm {

namespace {

// Little-endian, the byte order of multi-byte operands in the stream; write_u32 below is its
// inverse.
uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void write_u32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

// Byte position of the jump target inside a jump instruction's operands (ops[] index).
size_t target_position(Opcode op) {
    // jump has only its target; jump_if and jump_if_undefined put a 1-byte flag first, so their
    // target starts at ops[1].
    switch (op) {
        case Opcode::Jump: return 0;
        case Opcode::JumpIf:
        case Opcode::JumpIfUndefined: return 1;
        default: return 0;  // jump_if_equal and the ordered forms: the target comes first
    }
}

// The fused head `load_constant r c; <op> ...` for the instruction after the constant, or nothing.
std::optional<StepKind> const_fusion(Opcode next) {
    // Maps the opcode after a load_constant to the kind that covers both; only these arithmetic
    // operators, the two comparisons and the ordered and equality jumps are candidates.
    switch (next) {
        case Opcode::Add: return StepKind::ConstAdd;
        case Opcode::Sub: return StepKind::ConstSub;
        case Opcode::Mult: return StepKind::ConstMult;
        case Opcode::Rem: return StepKind::ConstRem;
        case Opcode::IntDiv: return StepKind::ConstIntDiv;
        case Opcode::IsLess: return StepKind::ConstIsLess;
        case Opcode::IsLessEq: return StepKind::ConstIsLessEq;
        case Opcode::JumpIfEqual: return StepKind::ConstJumpIfEqual;
        case Opcode::JumpIfNotEqual: return StepKind::ConstJumpIfNotEqual;
        case Opcode::JumpIfLess: return StepKind::ConstJumpIfLess;
        case Opcode::JumpIfLessEq: return StepKind::ConstJumpIfLessEq;
        case Opcode::JumpIfNotLess: return StepKind::ConstJumpIfNotLess;
        case Opcode::JumpIfNotLessEq: return StepKind::ConstJumpIfNotLessEq;
        default: return std::nullopt;
    }
}

// Add through IsLessEq by number (36..45), the three-register operators whose sources are ops[1]
// and ops[2]; div, equal and not_equal fall in this range but const_fusion never maps them.
bool is_operator(Opcode op) { return op >= Opcode::Add && op <= Opcode::IsLessEq; }

}  // namespace

DecodedCode DecodedCode::decode(const ByteCode& code, std::span<const Value> constants, const MagicSet* magic,
                                const void* const* handlers) {
    DecodedCode d;
    const size_t n = code.instruction_len();
    d.size_ = n;
    // Steps and kinds are parallel arrays indexed by instruction number, so step i stays
    // instruction i whatever its kind.
    d.steps_ = std::make_unique<Step[]>(n);
    d.kinds_ = std::make_unique<StepKind[]>(n);
    const std::vector<uint8_t>& bytes = code.bytes();
    const std::vector<uint32_t>& offsets = code.offsets();
    auto op_at = [&](size_t i) { return Opcode(bytes[offsets[i]]); };

    for (size_t i = 0; i < n; ++i) {
        Step& s = d.steps_[i];
        const Opcode op = op_at(i);
        const uint8_t* in = bytes.data() + offsets[i] + 1;
        // Zeroing first leaves the bytes past the operands at 0; no opcode has more than 6 operand
        // bytes (jump_if: flag, target, register), so every one fits in the 8.
        std::memset(s.ops, 0, sizeof s.ops);
        std::memcpy(s.ops, in, opcode_size(op));
        if (is_jump(op)) {
            const size_t at = target_position(op);
            // The stream holds the target as a byte offset; only an offset where an instruction
            // starts is accepted.
            auto target = code.instruction_at_offset(read_u32(s.ops + at));
            if (!target) fatal("jump into the middle of an instruction");
            // A signed displacement in steps, two's complement in 32 bits: a jump at step 10 to
            // instruction 4 stores -6 (0xFFFFFFFA), one at step 2 to instruction 7 stores 5.
            write_u32(s.ops + at, uint32_t(int32_t(int64_t(*target) - int64_t(i))));
        }
        // The opcodes come first in StepKind with the same values, so every step starts as the
        // plain kind of its own instruction.
        d.kinds_[i] = StepKind(uint8_t(op));
    }

    // Fused heads. Each looks only at the instructions that follow it in the stream; none changes
    // the operands of a step it covers.
    for (size_t i = 0; i < n; ++i) {
        Step& s = d.steps_[i];
        const Opcode op = op_at(i);
        const bool has_next = i + 1 < n;
        // load_constant r c has r at ops[0] and the constant index at ops[1..2], leaving ops[3..6]
        // free for the immediate.
        if (op == Opcode::LoadConstant && has_next) {
            const Value& c = constants[uint16_t(s.ops[1] | (s.ops[2] << 8))];
            const Step& next = d.steps_[i + 1];
            const Opcode next_op = op_at(i + 1);
            std::optional<StepKind> kind = const_fusion(next_op);
            // Only an integer that survives a round trip through int32_t is fused: 2^31 fails and
            // stays an ordinary load.
            if (!kind || !c.is_integer() || c.as_integer() != int64_t(int32_t(c.as_integer()))) continue;
            const int64_t imm = c.as_integer();
            const uint8_t r = s.ops[0];
            // Operators are `op d x y`; the ordered and equality jumps `op @t x y`.
            const uint8_t x = is_operator(next_op) ? next.ops[1] : next.ops[4];
            const uint8_t y = is_operator(next_op) ? next.ops[2] : next.ops[5];
            // The constant must be the second source and not also the first: `add d x r` fuses,
            // `add d r x` and `add d r r` do not.
            if (y != r || x == r) continue;
            // The divisors 0 and -1, whose integer division has edge cases (by zero, and the
            // smallest integer by -1), stay with the unfused instructions.
            if ((*kind == StepKind::ConstRem || *kind == StepKind::ConstIntDiv) && (imm == 0 || imm == -1)) continue;
            // A constant comparison whose result is the register the very next jump_if tests (its
            // ops[5]) widens to a three-instruction head.
            if ((*kind == StepKind::ConstIsLess || *kind == StepKind::ConstIsLessEq) && i + 2 < n &&
                op_at(i + 2) == Opcode::JumpIf && d.steps_[i + 2].ops[5] == next.ops[0]) {
                kind = *kind == StepKind::ConstIsLess ? StepKind::ConstIsLessJump : StepKind::ConstIsLessEqJump;
            }
            // The immediate fills the unused ops[3..6]; r and the constant index stay, so the head
            // still carries the plain load.
            write_u32(s.ops + 3, uint32_t(int32_t(imm)));
            d.kinds_[i] = *kind;
        } else if ((op == Opcode::IsLess || op == Opcode::IsLessEq) && has_next && op_at(i + 1) == Opcode::JumpIf &&
                   d.steps_[i + 1].ops[5] == s.ops[0]) {
            // is_less d a b fuses with a following jump_if only when that jump tests d.
            d.kinds_[i] = op == Opcode::IsLess ? StepKind::IsLessJump : StepKind::IsLessEqJump;
        } else if ((op == Opcode::Increment || op == Opcode::Decrement) && has_next && op_at(i + 1) == Opcode::Jump) {
            // Any jump directly after an increment or decrement fuses; no operand is compared.
            d.kinds_[i] = op == Opcode::Increment ? StepKind::IncrementJump : StepKind::DecrementJump;
        } else if (op == Opcode::PushStackFrame && has_next) {
            const Opcode next_op = op_at(i + 1);
            // `call f t c`: its operands go beside the argument count.
            auto fuse_call = [&](uint8_t count, const Step& call) {
                // push_stack_frame has no operand bytes of its own, so ops[0..3] are free for the
                // count and the call's three operands.
                s.ops[0] = count;
                s.ops[1] = call.ops[2];
                s.ops[2] = call.ops[0];
                s.ops[3] = call.ops[1];
                d.kinds_[i] = StepKind::PushCall;
            };
            if (next_op == Opcode::Call) {
                fuse_call(0, d.steps_[i + 1]);
            } else if (next_op >= Opcode::StackPush1 && next_op <= Opcode::StackPush4 && i + 2 < n) {
                if (op_at(i + 2) == Opcode::Call) {
                    // The push count follows from the opcode: stack_push_3 gives 1 + 59 - 57 = 3.
                    fuse_call(uint8_t(1 + int(next_op) - int(Opcode::StackPush1)), d.steps_[i + 2]);
                } else if (next_op == Opcode::StackPush1 && op_at(i + 2) == Opcode::Return) {
                    // Only one pushed value followed by return makes ReturnOne; stack_push_2..4
                    // before a return stay unfused.
                    d.kinds_[i] = StepKind::ReturnOne;
                }
            }
        } else if (op == Opcode::SetHeap && has_next && op_at(i + 1) == Opcode::GetHeap &&
                   d.steps_[i + 1].ops[0] == s.ops[2] && d.steps_[i + 1].ops[1] == s.ops[0] &&
                   d.steps_[i + 1].ops[2] == s.ops[1]) {
            // get_heap must read back exactly what set_heap stored: set_heap's r (ops[2]) and heap
            // index (ops[0..1]) are compared with get_heap's ops[0] and ops[1..2].
            d.kinds_[i] = StepKind::SetHeapGet;
        } else if (op == Opcode::GetMagic && magic) {
            // The slot's address overwrites the 32-bit position in ops[1..7], so the position is
            // no longer in the step afterwards.
            const uint64_t slot = uint64_t(reinterpret_cast<uintptr_t>(magic->slot(read_u32(s.ops + 1))));
            // An address with any of its top 8 bits set does not fit in 7 bytes, and the plain
            // get_magic is kept.
            if (slot >> 56) continue;
            for (int k = 1; k < 8; ++k) s.ops[k] = uint8_t(slot >> (8 * (k - 1)));
            d.kinds_[i] = StepKind::GetMagicSlot;
        } else if (op == Opcode::StackGetConst && has_next && op_at(i + 1) == Opcode::PopStackFrame) {
            const Value& c = constants[uint16_t(s.ops[1] | (s.ops[2] << 8))];
            if (c.as_integer() > INT32_MAX) continue;  // verified: a non-negative integer
            write_u32(s.ops + 3, uint32_t(c.as_integer()));
            d.kinds_[i] = StepKind::TakeResult;
        }
    }
    // Handlers are looked up once every kind is final; `handlers` needs an entry for each of the
    // kStepKindCount kinds.
    for (size_t i = 0; i < n; ++i) d.steps_[i].handler = handlers[size_t(d.kinds_[i])];

    // The leading run of `fixed_argument` that takes arguments 0, 1, ... in order.
    size_t prefix = 0;
    // Counts leading fixed_argument whose constant equals its position: constants 0, 1, 2 give a
    // prefix of 3; a constant 1 at position 0 stops it at 0.
    while (prefix < n && op_at(prefix) == Opcode::FixedArgument) {
        const Value& c = constants[uint16_t(d.steps_[prefix].ops[1] | (d.steps_[prefix].ops[2] << 8))];
        if (!c.is_integer() || c.as_integer() != int64_t(prefix)) break;
        ++prefix;
    }
    d.argument_prefix_ = int(prefix);
    d.arguments_in_place_ = true;
    // fixed_argument r0 with constant 0 and r1 with constant 1 is in place; taking argument 0 into
    // r2 makes it false. With a prefix of 0 it stays true.
    for (size_t k = 0; k < prefix; ++k) d.arguments_in_place_ = d.arguments_in_place_ && d.steps_[k].ops[0] == k;
    // Any argument-reading instruction after the run, including a fixed_argument that stopped it
    // out of order, drops the prefix altogether.
    for (size_t i = prefix; i < n; ++i) {
        const Opcode op = op_at(i);
        if (op == Opcode::FixedArgument || op == Opcode::Argument || op == Opcode::ArgumentCount) {
            d.argument_prefix_ = -1;
            d.arguments_in_place_ = false;
            break;
        }
    }
    return d;
}

}  // namespace anvil::vm
