/*
 * Encodes instructions as one opcode byte followed by each operand in little-endian order at its
 * kind's width, and decodes them back. Jump targets are instruction indices outside this code and
 * byte offsets inside the bytes. offsets_ holds every instruction's start plus the total length,
 * so offsets map back to indices by binary search. spans_ keeps each instruction's source span in
 * the same order.
 */
#include "anvil/vm/instructions/bytecode.hpp"

#include <algorithm>

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

std::string ByteCodeError::to_string() const {
    if (kind == Kind::NoReturnOrJump) return "no return or jump as last instruction";
    return "jump target " + std::to_string(target) + " out of range";
}

namespace {

uint32_t max_of(OperandKind k) {
    if (k == OperandKind::Flag) return 1;
    // All ones over the operand's width: a 2-byte operand allows up to 65535.
    return uint32_t((uint64_t(1) << (8 * operand_width(k))) - 1);
}

}  // namespace

Result<ByteCode, ByteCodeError> ByteCode::encode(std::vector<std::pair<Instruction, util::Span>> code) {
    // The last instruction must end a path, so execution cannot run past the end of the code.
    if (code.empty() || !ends_path(code.back().first.op)) {
        return unexpected(ByteCodeError{ByteCodeError::Kind::NoReturnOrJump});
    }
    ByteCode bc;
    bc.spans_.reserve(code.size());
    bc.offsets_.reserve(code.size() + 1);
    // A first pass fixes every start offset, since a forward jump needs the offset of an
    // instruction not yet written; pos is 64-bit so overflow is caught before offsets narrow to 32
    // bits.
    uint64_t pos = 0;
    for (const auto& [inst, span] : code) {
        bc.offsets_.push_back(uint32_t(pos));
        pos += uint64_t(opcode_size(inst.op)) + 1;
        if (pos > UINT32_MAX) return unexpected(ByteCodeError{ByteCodeError::Kind::JumpOutOfRange, 0});
        bc.spans_.push_back(span);
    }
    // The end offset lets instruction i span offsets_[i] up to offsets_[i + 1].
    bc.offsets_.push_back(uint32_t(pos));
    bc.bytes_.reserve(size_t(pos));
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& inst = code[i].first;
        if (bc.bytes_.size() != bc.offsets_[i]) {
            fatal("bytecode encoding out of step: instruction " + std::to_string(i) + " should start at byte " +
                  std::to_string(bc.offsets_[i]) + ", not " + std::to_string(bc.bytes_.size()));
        }
        const OpcodeInfo& info = opcode_info(inst.op);
        bc.bytes_.push_back(uint8_t(inst.op));
        for (size_t k = 0; k < info.operand_count; ++k) {
            uint32_t v = inst.operands[k];
            OperandKind kind = info.operands[k];
            if (kind == OperandKind::Target) {
                if (v >= code.size()) return unexpected(ByteCodeError{ByteCodeError::Kind::JumpOutOfRange, v});
                v = bc.offsets_[v];
            } else if (v > max_of(kind)) {
                fatal("instruction operand does not fit its width: " + inst.to_string());
            }
            // Little-endian: 0x1234 in two bytes writes 0x34, then 0x12.
            for (size_t b = 0; b < operand_width(kind); ++b) bc.bytes_.push_back(uint8_t(v >> (8 * b)));
        }
    }
    return bc;
}

Instruction ByteCode::decode(size_t inst_index) const {
    if (inst_index >= instruction_len()) fatal("assertion failed: inst_index < self.instruction_len()");
    return decode_at(offsets_[inst_index]);
}

Instruction ByteCode::decode_at(size_t offset) const {
    const OpcodeInfo* info = offset < bytes_.size() ? opcode_info(bytes_[offset]) : nullptr;
    if (!info || offset + 1 + info->size > bytes_.size()) fatal("bytecode does not hold an instruction at this offset");
    Instruction inst;
    inst.op = Opcode(bytes_[offset]);
    size_t p = offset + 1;
    for (size_t k = 0; k < info->operand_count; ++k) {
        OperandKind kind = info->operands[k];
        size_t n = operand_width(kind);
        uint32_t v = 0;
        for (size_t b = 0; b < n; ++b) v |= uint32_t(bytes_[p + b]) << (8 * b);
        p += n;
        if (kind == OperandKind::Target) {
            // The stored byte offset must be an exact instruction start; it is turned back into an
            // index.
            std::optional<uint32_t> target = instruction_at_offset(v);
            if (!target) fatal("jump into the middle of an instruction");
            v = *target;
        }
        inst.operands[k] = v;
    }
    return inst;
}

std::optional<uint32_t> ByteCode::instruction_at_offset(size_t offset) const {
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
    if (it == offsets_.end() || *it != offset) return std::nullopt;
    return uint32_t(it - offsets_.begin());
}

uint32_t ByteCode::instruction_before(size_t ip) const {
    if (ip == 0 || offsets_.size() < 2) return 0;
    // Searching without the end offset keeps the result a real instruction. With offsets 0, 3, 5,
    // 8, ip 5 gives 1 and ip 8 gives 2: the instruction whose last byte lies just before ip.
    auto it = std::upper_bound(offsets_.begin(), offsets_.end() - 1, ip - 1);
    return uint32_t(it - offsets_.begin()) - 1;
}

}  // namespace anvil::vm
