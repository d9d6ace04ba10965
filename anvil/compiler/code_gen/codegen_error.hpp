#pragma once
// The limits of code generation. A compile never returns one: the pipeline turns it into an
// internal-error stop that prints the function's IR, because a script that reaches a limit is
// reported as a fault of the compiler, not of the script.

#include <cstdint>
#include <string>

#include "anvil/vm/instructions/bytecode.hpp"

namespace anvil::compiler::code_gen {

struct CodegenError {
    enum class Kind : uint8_t {
        ByteCode,  // the encoder refused the instruction list (`bytecode` says why)
        TooManyRegisters,
        TooManyHeapVariables,
        TooManyConstants,
        TooManySubFunctions,
        MissingMagic,
        MagicIndexTooLarge,
    };
    Kind kind;
    vm::ByteCodeError bytecode{};

    static CodegenError of(Kind k) { return CodegenError{k, {}}; }

    // "too many registers used", "missing magic value", or the encoder's own text.
    std::string to_string() const;
    friend bool operator==(const CodegenError&, const CodegenError&) = default;
};

}  // namespace anvil::compiler::code_gen
