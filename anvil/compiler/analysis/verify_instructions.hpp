#pragma once
// Structural checks of a function, run before the liveness-based ones: every id the blocks and
// instructions name is live in the right map, every successor exists, and every operand of an
// instruction or exit is an instruction that yields a value.

#include <cstdint>
#include <string>
#include <variant>

#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::compiler::analysis {

struct InstructionReferenceError {
    enum class Kind : uint8_t {
        InvalidInstruction,     // id: the listed instruction
        InvalidSuccessor,       // successor: the missing block; location.block_id: the jumping block
        InvalidSource,          // id: the operand
        InvalidVariable,        // var
        InvalidShadowVariable,  // shadow
        InvalidThisScope,       // this_scope
        InvalidSubFunction,     // func
    };
    Kind kind;
    ir::InstLocation location;  // for an exit operand the index is the block's instruction count
    ir::InstId id;
    ir::BlockId successor;
    ir::VarId var;
    ir::ShadowVar shadow;
    ir::ThisScope this_scope;
    ir::FuncId func;

    // "instruction B0:3 references invalid source", "B2 successor is invalid".
    std::string to_string() const;
};
std::ostream& operator<<(std::ostream& os, const InstructionReferenceError& e);

Result<void, InstructionReferenceError> verify_instructions(const ir::Function& f);

}  // namespace anvil::compiler::analysis
