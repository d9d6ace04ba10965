/*
 * Maps each IrGenErrorKind to a readable message and to its enumerator name, and formats an
 * IrGenError for debugging from that name and the span's bounds. Both lookups index a fixed table
 * by the kind's numeric value, so the tables are positional: entry n belongs to the enumerator
 * whose value is n. A kind that is added to the enum or moved within it must be matched, at the
 * same position, in both arrays.
 */
#include "anvil/compiler/lowering/ir_gen_error.hpp"

#include <array>

namespace anvil::compiler {

std::string_view ir_gen_error_text(IrGenErrorKind kind) {
    // One entry per enumerator, 13 in all, in declaration order from MisplacedExport (0) to
    // ConstructorStaticRedeclared (12).
    static constexpr std::array<std::string_view, 13> kTexts = {
        "export statements are only allowed at the top-level",
        "constructor functions are not permitted",
        "try / catch blocks are not permitted",
        "declaration with the given name is not permitted",
        "assignment to read-only magic value",
        "static variables in constructors must be at the top-level of the function block",
        "static variables in constructors must be initialized",
        "static variable in constructor does not have a unique name",
        "block scoping is disabled and a variable is redeclared with an incompatible kind",
        "function not allowed to have a return statement with an argument",
        "break statement with no target",
        "continue statement with no target",
        "constructor static should not have the same name",
    };
    // The kind must be one of the declared enumerators. For example, BreakWithNoTarget has value
    // 10 and yields the eleventh entry, "break statement with no target".
    return kTexts[size_t(kind)];
}

std::string_view ir_gen_error_name(IrGenErrorKind kind) {
    // Spelled exactly as the enumerators, in the same order as kTexts.
    static constexpr std::array<std::string_view, 13> kNames = {
        "MisplacedExport",          "ConstructorsNotAllowed",       "TryCatchNotAllowed",
        "DeclarationNotPermitted",  "ReadOnlyMagic",                "ConstructorStaticNotTopLevel",
        "ConstructorStaticNotInitialized", "ConstructorStaticNotUnique", "BadVariableRedeclaration",
        "CannotReturnValue",        "BreakWithNoTarget",            "ContinueWithNoTarget",
        "ConstructorStaticRedeclared",
    };
    return kNames[size_t(kind)];
}

std::string IrGenError::debug() const {
    // For example, a BreakWithNoTarget error spanning 4 to 9 prints as IrGenError { kind:
    // BreakWithNoTarget, span: Span { start: 4, end: 9 } }.
    return "IrGenError { kind: " + std::string(ir_gen_error_name(kind)) + ", span: Span { start: " +
           std::to_string(span.start) + ", end: " + std::to_string(span.end) + " } }";
}

}  // namespace anvil::compiler
