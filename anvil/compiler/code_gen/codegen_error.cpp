/*
 * Turns a CodegenError into text. to_string gives the message shown to a user; for a ByteCode
 * error it passes on the encoder's own text. debug gives a struct-like form that names the kind,
 * and for ByteCode it embeds that message instead. Both fall back to "?" when the kind is outside
 * the enum.
 */
#include "anvil/compiler/code_gen/codegen_error.hpp"

namespace anvil::compiler::code_gen {

std::string CodegenError::to_string() const {
    switch (kind) {
        case Kind::ByteCode: return bytecode.to_string();
        case Kind::TooManyRegisters: return "too many registers used";
        case Kind::TooManyHeapVariables: return "too many heap variables used";
        case Kind::TooManyConstants: return "too many constants used";
        case Kind::TooManySubFunctions: return "too many sub-functions";
        case Kind::MissingMagic: return "missing magic value";
        case Kind::MagicIndexTooLarge: return "magic value index too large";
    }
    // Only reached when `kind` holds a value that no enumerator names, since every enumerator
    // returns above.
    return "?";
}

std::string CodegenError::debug() const {
    const char* name = "?";
    switch (kind) {
        // ByteCode returns at once because its description is the encoder's message and not a
        // fixed name.
        case Kind::ByteCode: return "CodegenError { kind: ByteCode(" + to_string() + ") }";
        case Kind::TooManyRegisters: name = "TooManyRegisters"; break;
        case Kind::TooManyHeapVariables: name = "TooManyHeapVariables"; break;
        case Kind::TooManyConstants: name = "TooManyConstants"; break;
        case Kind::TooManySubFunctions: name = "TooManySubFunctions"; break;
        case Kind::MissingMagic: name = "MissingMagic"; break;
        case Kind::MagicIndexTooLarge: name = "MagicIndexTooLarge"; break;
    }
    return std::string("CodegenError { kind: ") + name + " }";
}

}  // namespace anvil::compiler::code_gen
