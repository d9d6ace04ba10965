/*
 * Builds the per-opcode table from the opcode list and implements `Instruction`'s construction,
 * jump-target access and text form on top of it. Each entry records the opcode's name, its operand
 * kinds in stream order and its total operand bytes, and every member function reads the entry of
 * its own opcode.
 */
#include "anvil/vm/instructions/instruction.hpp"

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

namespace {

template <class... K>
constexpr OpcodeInfo make_info(std::string_view name, K... kinds) {
    OpcodeInfo info{name, uint8_t(sizeof...(K)), {}, 0};
    size_t i = 0;
    ((info.operands[i++] = kinds, info.size = uint8_t(info.size + operand_width(kinds))), ...);
    return info;
}

constexpr OperandKind R = OperandKind::Register;
constexpr OperandKind F = OperandKind::Flag;
constexpr OperandKind C = OperandKind::Constant;
constexpr OperandKind H = OperandKind::Heap;
constexpr OperandKind P = OperandKind::Prototype;
constexpr OperandKind M = OperandKind::Magic;
constexpr OperandKind T = OperandKind::Target;

// Entries follow the opcode list's order, so kInfos[n] belongs to opcode n only while the list
// runs from 0 by number with none skipped.
constexpr OpcodeInfo kInfos[kOpcodeCount] = {
#define ANVIL_VM_OPCODE_INFO(n, name, Name, ...) make_info(#name __VA_OPT__(, ) __VA_ARGS__),
    ANVIL_VM_OPCODES(ANVIL_VM_OPCODE_INFO)
#undef ANVIL_VM_OPCODE_INFO
};

}  // namespace

const OpcodeInfo* opcode_info(uint8_t byte) { return byte < kOpcodeCount ? &kInfos[byte] : nullptr; }
const OpcodeInfo& opcode_info(Opcode op) { return kInfos[size_t(op)]; }

Instruction::Instruction(Opcode o, std::initializer_list<uint32_t> ops) : op(o) {
    // A count mismatch is fatal, never padded; operands beyond the count stay 0 from the member
    // initializer.
    if (ops.size() != opcode_info(o).operand_count) fatal("wrong number of operands for an instruction");
    size_t i = 0;
    for (uint32_t v : ops) operands[i++] = v;
}

uint32_t Instruction::target() const {
    const OpcodeInfo& info = opcode_info(op);
    // Returns the first Target operand; each jump opcode has exactly one, and no other opcode has
    // any.
    for (size_t i = 0; i < info.operand_count; ++i)
        if (info.operands[i] == OperandKind::Target) return operands[i];
    fatal("instruction has no jump target");
}

void Instruction::set_target(uint32_t t) {
    const OpcodeInfo& info = opcode_info(op);
    for (size_t i = 0; i < info.operand_count; ++i)
        if (info.operands[i] == OperandKind::Target) {
            operands[i] = t;
            return;
        }
    fatal("instruction has no jump target");
}

std::string Instruction::to_string() const {
    const OpcodeInfo& info = opcode_info(op);
    std::string s(info.name);
    for (size_t i = 0; i < info.operand_count; ++i) {
        s += ' ';
        uint32_t v = operands[i];
        switch (info.operands[i]) {
            case OperandKind::Register: s += 'r'; break;
            // A flag prints as true or false with no number, so `continue` skips the append below.
            case OperandKind::Flag: s += v ? "true" : "false"; continue;
            case OperandKind::Constant: s += 'c'; break;
            case OperandKind::Heap: s += 'h'; break;
            case OperandKind::Prototype: s += 'p'; break;
            case OperandKind::Magic: s += 'm'; break;
            case OperandKind::Target: s += '@'; break;
        }
        s += std::to_string(v);
    }
    return s;
}

}  // namespace anvil::vm
