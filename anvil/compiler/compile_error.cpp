/*
 * Renders compile errors as text in two forms. The display form puts a step label before the
 * failing step's own message. The debug form wraps the inner error's debug text in its variant
 * name. CompileError adds the chunk and line to either form, and lexing_error builds one from a
 * bootstrap lex failure.
 */
#include "anvil/compiler/compile_error.hpp"

#include "anvil/compiler/front_end/constant.hpp"
#include "anvil/compiler/front_end/overloaded.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"

namespace anvil::compiler {

// The name goes between backticks as it stands; only the debug form quotes it.
std::string ShadowsSpecialError::display() const {
    return "enum or export `" + name + "` conflicts with an existing special";
}

// The span is written as its raw start and end numbers, not as a line.
std::string ShadowsSpecialError::debug() const {
    return "ShadowsSpecialError { name: " + quote_text(name) + ", span: Span { start: " + std::to_string(span.start) +
           ", end: " + std::to_string(span.end) + " } }";
}

// std::visit needs a lambda for every alternative, so a new error kind only compiles once it gets
// one here and in the debug form. The three enum kinds share one label, so only the debug form
// tells them apart.
std::string compile_error_kind_display(const CompileErrorKind& kind) {
    return std::visit(Overloaded{
                          [](const LexError& e) { return "lex error: " + e.display(); },
                          [](const MacroError& e) { return "macro error: " + e.display(); },
                          [](const RecursiveMacro& e) { return "recursive macro: " + e.display(); },
                          [](const ParseError& e) { return "parse error: " + e.display(); },
                          [](const EnumError& e) { return "enum error: " + e.display(); },
                          [](const EnumResolutionError& e) { return "enum error: " + e.display(); },
                          [](const EnumEvaluationError& e) { return "enum error: " + e.display(); },
                          [](const DuplicateExportError& e) { return "duplicate export error: " + e.display(); },
                          [](const ShadowsSpecialError& e) { return "shadows special error: " + e.display(); },
                          [](const IrGenError& e) { return "IR gen error: " + e.display(); },
                          [](const code_gen::CodegenError& e) { return "codegen error: " + e.to_string(); },
                      },
                      kind);
}

// The labels differ from the display ones: a ParseError becomes "Parsing(...)", a LexError
// "Lexing(...)".
std::string compile_error_kind_debug(const CompileErrorKind& kind) {
    return std::visit(Overloaded{
                          [](const LexError& e) { return "Lexing(" + e.debug() + ")"; },
                          [](const MacroError& e) { return "Macro(" + e.debug() + ")"; },
                          [](const RecursiveMacro& e) { return "RecursiveMacro(" + e.debug() + ")"; },
                          [](const ParseError& e) { return "Parsing(" + e.debug() + ")"; },
                          [](const EnumError& e) { return "Enum(" + e.debug() + ")"; },
                          [](const EnumResolutionError& e) { return "EnumResolution(" + e.debug() + ")"; },
                          [](const EnumEvaluationError& e) { return "EnumEvaluation(" + e.debug() + ")"; },
                          [](const DuplicateExportError& e) { return "DuplicateExport(" + e.debug() + ")"; },
                          [](const ShadowsSpecialError& e) { return "ShadowsSpecial(" + e.debug() + ")"; },
                          [](const IrGenError& e) { return "IrGen(" + e.debug() + ")"; },
                          [](const code_gen::CodegenError& e) { return "Codegen(" + e.debug() + ")"; },
                      },
                      kind);
}

// The stored line is 0-based, so a parse error with line_number 4 in chunk main prints as "parse
// error: ... at main:5".
std::string CompileError::display() const {
    return compile_error_kind_display(kind) + " at " + std::string(chunk_name.view()) + ":" +
           std::to_string(line_number + 1);
}

// Unlike display, the line stays 0-based here.
std::string CompileError::debug() const {
    return "CompileError { kind: " + compile_error_kind_debug(kind) + ", chunk_name: " +
           quote_text(chunk_name.view()) + ", line_number: " + std::to_string(line_number) + " }";
}

// The lex error becomes the kind; chunk name and line are taken over with no shift.
CompileError lexing_error(const ChunkLexError& error) {
    return CompileError{error.error, error.chunk_name, error.line_number};
}

}  // namespace anvil::compiler
