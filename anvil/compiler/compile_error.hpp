#pragma once
// CompileError: every failure of a compile, as what went wrong (the failing step's own error), in
// which chunk and on which line. The compile stops at the first error.

#include <cstdint>
#include <string>
#include <variant>

#include "anvil/compiler/code_gen/codegen_error.hpp"
#include "anvil/compiler/front_end/enums.hpp"
#include "anvil/compiler/front_end/exports.hpp"
#include "anvil/compiler/lowering/ir_gen_error.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/macros.hpp"
#include "anvil/compiler/front_end/parse_error.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::compiler {

// An enum or export that takes a name the host or an earlier compile already owns.
struct ShadowsSpecialError {
    std::string name;
    Span span;

    std::string display() const;
    std::string debug() const;
};

// One alternative per failing step, in this order: `Lexing` (a chunk that failed to lex, reported
// by the bootstrap; the compile itself gets chunks already lexed), `Macro`, `RecursiveMacro`,
// `Parsing`, `Enum`, `EnumResolution`, `EnumEvaluation`, `DuplicateExport`, `ShadowsSpecial`,
// `IrGen`, `Codegen` (a function past a code-generation limit: too many registers, constants, ...).
using CompileErrorKind = std::variant<LexError, MacroError, RecursiveMacro, ParseError, EnumError, EnumResolutionError,
                                      EnumEvaluationError, DuplicateExportError, ShadowsSpecialError, IrGenError,
                                      code_gen::CodegenError>;

// "macro error: ...", "parse error: ...", "enum error: ..." and so on.
std::string compile_error_kind_display(const CompileErrorKind& kind);
// The variant name with the inner error's debug form: "Parsing(ParseError { ... })".
std::string compile_error_kind_debug(const CompileErrorKind& kind);

struct CompileError {
    CompileErrorKind kind;
    vm::BytesRef chunk_name;  // a counted reference: the error may outlive the heap
    uint64_t line_number;     // 0-based

    // "{kind} at {chunk}:{line}" with the line 1-based.
    std::string display() const;
    std::string debug() const;
};

struct ChunkLexError;

// The compile error the bootstrap reports for a chunk that failed to lex when it was added.
CompileError lexing_error(const ChunkLexError& error);

}  // namespace anvil::compiler
