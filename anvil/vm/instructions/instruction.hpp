#pragma once
// The 79 opcodes of the virtual machine and `Instruction`, one instruction in fixed form.
//
// Every opcode has a fixed list of operands in stream order. In the byte stream an instruction is
// its opcode byte followed by those operands, packed, multi-byte ones little-endian. The fixed form
// keeps the operands in the same order, each widened to 32 bits; jump targets are instruction
// numbers there and byte offsets in the stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace anvil::vm {

enum class OperandKind : uint8_t {
    Register,   // 8 bits: 0..255 into the frame's register window
    Flag,       // 8 bits: 0 or 1
    Constant,   // 16 bits: into the prototype's constants
    Heap,       // 16 bits: into the closure's heap-variable list
    Prototype,  // 16 bits: into the prototype's sub-prototypes
    Magic,      // 32 bits: a position in the prototype's magic set
    Target,     // 32 bits: a jump target
};

// Bytes an operand takes in the stream.
constexpr uint8_t operand_width(OperandKind k) {
    switch (k) {
        case OperandKind::Register:
        case OperandKind::Flag: return 1;
        case OperandKind::Constant:
        case OperandKind::Heap:
        case OperandKind::Prototype: return 2;
        case OperandKind::Magic:
        case OperandKind::Target: return 4;
    }
    return 0;
}

// X(number, name, Name, operand kinds...)
#define ANVIL_VM_OPCODES(X)                                         \
    X(0, load_undefined, LoadUndefined, R)                          \
    X(1, load_bool, LoadBool, F, R)                                 \
    X(2, load_constant, LoadConstant, R, C)                         \
    X(3, get_heap, GetHeap, R, H)                                   \
    X(4, set_heap, SetHeap, H, R)                                   \
    X(5, reset_heap, ResetHeap, H)                                  \
    X(6, globals, Globals, R)                                       \
    X(7, open_this_scope, OpenThisScope)                            \
    X(8, close_this_scope, CloseThisScope)                          \
    X(9, this, This, R)                                             \
    X(10, set_this, SetThis, R)                                     \
    X(11, other, Other, R)                                          \
    X(12, closure, Closure, F, R, P)                                \
    X(13, current_closure, CurrentClosure, R)                       \
    X(14, argument_count, ArgumentCount, R)                         \
    X(15, argument, Argument, R, R)                                 \
    X(16, fixed_argument, FixedArgument, R, C)                      \
    X(17, new_object, NewObject, R)                                 \
    X(18, new_array, NewArray, R)                                   \
    X(19, get_field, GetField, R, R, R)                             \
    X(20, set_field, SetField, R, R, R)                             \
    X(21, get_field_const, GetFieldConst, R, R, C)                  \
    X(22, set_field_const, SetFieldConst, R, C, R)                  \
    X(23, get_index, GetIndex, R, R, R)                             \
    X(24, set_index, SetIndex, R, R, R)                             \
    X(25, get_index_const, GetIndexConst, R, R, C)                  \
    X(26, set_index_const, SetIndexConst, R, C, R)                  \
    X(27, copy, Copy, R, R)                                         \
    X(28, is_defined, IsDefined, R, R)                              \
    X(29, is_undefined, IsUndefined, R, R)                          \
    X(30, test, Test, R, R)                                         \
    X(31, not, Not, R, R)                                           \
    X(32, neg, Neg, R, R)                                           \
    X(33, bit_neg, BitNeg, R, R)                                    \
    X(34, increment, Increment, R, R)                               \
    X(35, decrement, Decrement, R, R)                               \
    X(36, add, Add, R, R, R)                                        \
    X(37, sub, Sub, R, R, R)                                        \
    X(38, mult, Mult, R, R, R)                                      \
    X(39, div, Div, R, R, R)                                        \
    X(40, rem, Rem, R, R, R)                                        \
    X(41, int_div, IntDiv, R, R, R)                                 \
    X(42, equal, Equal, R, R, R)                                    \
    X(43, not_equal, NotEqual, R, R, R)                             \
    X(44, is_less, IsLess, R, R, R)                                 \
    X(45, is_less_eq, IsLessEq, R, R, R)                            \
    X(46, and, And, R, R, R)                                        \
    X(47, or, Or, R, R, R)                                          \
    X(48, xor, Xor, R, R, R)                                        \
    X(49, bit_and, BitAnd, R, R, R)                                 \
    X(50, bit_or, BitOr, R, R, R)                                   \
    X(51, bit_xor, BitXor, R, R, R)                                 \
    X(52, bit_shl, BitShl, R, R, R)                                 \
    X(53, bit_shr, BitShr, R, R, R)                                 \
    X(54, null_coalesce, NullCoalesce, R, R, R)                     \
    X(55, push_stack_frame, PushStackFrame)                         \
    X(56, pop_stack_frame, PopStackFrame)                           \
    X(57, stack_push_1, StackPush1, R)                              \
    X(58, stack_push_2, StackPush2, R, R)                           \
    X(59, stack_push_3, StackPush3, R, R, R)                        \
    X(60, stack_push_4, StackPush4, R, R, R, R)                     \
    X(61, stack_get, StackGet, R, R)                                \
    X(62, stack_get_const, StackGetConst, R, C)                     \
    X(63, get_index_multi, GetIndexMulti, R, R)                     \
    X(64, set_index_multi, SetIndexMulti, R, R)                     \
    X(65, get_magic, GetMagic, R, M)                                \
    X(66, set_magic, SetMagic, M, R)                                \
    X(67, throw, Throw, R)                                          \
    X(68, jump, Jump, T)                                            \
    X(69, jump_if, JumpIf, F, T, R)                                 \
    X(70, jump_if_undefined, JumpIfUndefined, F, T, R)              \
    X(71, jump_if_equal, JumpIfEqual, T, R, R)                      \
    X(72, jump_if_not_equal, JumpIfNotEqual, T, R, R)               \
    X(73, jump_if_less, JumpIfLess, T, R, R)                        \
    X(74, jump_if_less_eq, JumpIfLessEq, T, R, R)                   \
    X(75, call, Call, F, R, R)                                      \
    X(76, return, Return)                                           \
    X(77, jump_if_not_less, JumpIfNotLess, T, R, R)                 \
    X(78, jump_if_not_less_eq, JumpIfNotLessEq, T, R, R)

enum class Opcode : uint8_t {
#define ANVIL_VM_OPCODE_ENUM(n, name, Name, ...) Name = n,
    ANVIL_VM_OPCODES(ANVIL_VM_OPCODE_ENUM)
#undef ANVIL_VM_OPCODE_ENUM
};

inline constexpr size_t kOpcodeCount = 79;

struct OpcodeInfo {
    std::string_view name;
    uint8_t operand_count;
    std::array<OperandKind, 4> operands;  // stream order
    uint8_t size;                         // operand bytes after the opcode byte
};

// Nothing for a byte that is no opcode (79 and up).
const OpcodeInfo* opcode_info(uint8_t byte);
const OpcodeInfo& opcode_info(Opcode op);
// The number of operand bytes of an opcode.
inline uint8_t opcode_size(Opcode op) { return opcode_info(op).size; }
inline bool is_jump(Opcode op) {
    return (op >= Opcode::Jump && op <= Opcode::JumpIfLessEq) || op == Opcode::JumpIfNotLess ||
           op == Opcode::JumpIfNotLessEq;
}
// `throw`, `jump` and `return` end a path through a function.
inline bool ends_path(Opcode op) { return op == Opcode::Throw || op == Opcode::Jump || op == Opcode::Return; }

struct Instruction {
    Opcode op = Opcode::Return;
    std::array<uint32_t, 4> operands{};  // stream order; unused ones are 0

    Instruction() = default;
    // Operands in stream order, as many as the opcode has (fatal otherwise).
    Instruction(Opcode o, std::initializer_list<uint32_t> ops);

    uint32_t operator[](size_t i) const { return operands[i]; }
    // The jump target of a jump instruction (an instruction number in this form).
    uint32_t target() const;
    void set_target(uint32_t t);

    friend bool operator==(const Instruction&, const Instruction&) = default;

    // "add r0 r1 r2", "jump_if true @4 r5", "load_constant r0 c3": the form the test assembler reads.
    std::string to_string() const;
};

}  // namespace anvil::vm
