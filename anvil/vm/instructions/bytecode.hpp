#pragma once
// The encoded form of one compiled function: the byte stream the dispatch loop reads, the byte
// offset of every instruction, and one source span per instruction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/util/span.hpp"
#include "anvil/vm/instructions/instruction.hpp"

namespace anvil::vm {

struct ByteCodeError {
    enum class Kind : uint8_t { JumpOutOfRange, NoReturnOrJump };
    Kind kind;
    uint32_t target = 0;  // JumpOutOfRange: the instruction number jumped to

    // "jump target {} out of range" / "no return or jump as last instruction"
    std::string to_string() const;
    friend bool operator==(const ByteCodeError&, const ByteCodeError&) = default;
};

class ByteCode {
public:
    // Lays the instructions out, turning jump targets from instruction numbers into byte offsets.
    // Fails when the list does not end in `throw`, `jump` or `return`, and for a jump whose target
    // is not an instruction of the list (the instruction count included: falling off the end is
    // never a valid jump).
    static Result<ByteCode, ByteCodeError> encode(std::vector<std::pair<Instruction, util::Span>> code);

    size_t instruction_len() const { return spans_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // One entry per instruction (its opcode's offset), then the total length.
    const std::vector<uint32_t>& offsets() const { return offsets_; }
    const std::vector<util::Span>& spans() const { return spans_; }

    // Instruction `inst_index` in fixed form, jump targets as instruction numbers.
    Instruction decode(size_t inst_index) const;
    // The instruction whose opcode byte is at `offset`.
    Instruction decode_at(size_t offset) const;
    // The number of the instruction starting at `offset`, if one does.
    std::optional<uint32_t> instruction_at_offset(size_t offset) const;
    // The number of the instruction that contains the byte before `ip`: the instruction being
    // executed when the instruction pointer has already moved past it (0 at the start).
    uint32_t instruction_before(size_t ip) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> offsets_;
    std::vector<util::Span> spans_;
};

}  // namespace anvil::vm
