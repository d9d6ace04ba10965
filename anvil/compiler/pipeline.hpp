#pragma once
// The per-function pipeline every exported function and every chunk's top level goes through:
// optional verification, the optimisation rounds, verification again, and code generation. A
// failure anywhere in it is a fault of the compiler, never of the script: it stops the process with
// a message naming the stage and the function's IR text.

#include <cstdint>
#include <string>

#include "anvil/compiler/code_gen/generate.hpp"
#include "anvil/compiler/lowering/ir.hpp"
#include "anvil/util/result.hpp"

namespace anvil::vm {
class MagicSet;
}

namespace anvil::compiler {

// Bits 0..31: the IR-generation flag word; bit 32: verify; bits 40..47: optimisation rounds.
struct PipelineWord {
    uint64_t bits = 0;

    bool verify() const { return (bits >> 32) & 1; }
    uint8_t rounds() const { return uint8_t(bits >> 40); }
    uint32_t ir_flags() const { return uint32_t(bits); }
};

struct IrVerificationError {
    enum class Kind : uint8_t {
        Instructions,
        Arguments,
        UpperVariables,
        InstructionUses,
        Shadows,
        Variables,
        ThisScopeNesting,
        CallScopeNesting,
    };
    Kind kind;
    std::string message;  // the carried error's own text

    const std::string& to_string() const { return message; }
};

// Runs every structural check over the function and all its nested functions; the first failure.
Result<void, IrVerificationError> verify_ir(const ir::Function& f);

// One optimisation round (nested functions first).
void optimize(ir::Function& f);

// Verifies (when asked), optimises, verifies again (when asked and any round ran) and generates
// the function's code; `f` is left in its optimised form for the caller. A code-generation limit
// the script reached (too many registers, constants, ...) is returned; a compiler fault stops.
Result<code_gen::GeneratedFunction, code_gen::CodegenError> optimize_and_generate(PipelineWord word, ir::Function& f,
                                                                                  const vm::MagicSet& magic);

}  // namespace anvil::compiler
