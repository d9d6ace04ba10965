#pragma once
// The limits of code generation. A script can reach every one of them except a missing magic
// value (a fault of the compiler, which the pipeline turns into an internal-error stop printing the
// function's IR); the compile reports the others as a compile error at the line they arose on.

#include <cstdint>
#include <string>

#include "anvil/util/span.hpp"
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
    // Where the limit was reached: the value that found no register, else the start of the
    // function being generated. Null until known.
    util::Span span{};

    static CodegenError of(Kind k) { return CodegenError{k, {}, {}}; }
    static CodegenError at(Kind k, util::Span s) { return CodegenError{k, {}, s}; }

    // True for the limits a script can reach; false for a fault of the compiler.
    bool is_script_limit() const { return kind != Kind::MissingMagic; }

    // "too many registers used", "missing magic value", or the encoder's own text.
    std::string to_string() const;
    // "CodegenError { kind: TooManyRegisters }".
    std::string debug() const;
    friend bool operator==(const CodegenError&, const CodegenError&) = default;
};

}  // namespace anvil::compiler::code_gen
