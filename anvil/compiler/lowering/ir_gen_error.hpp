#pragma once
// The error of lowering a syntax tree to the intermediate form: the rule broken and the span of
// the offending construct. The compile wraps it with its chunk and line.

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/util/span.hpp"

namespace anvil::compiler {

enum class IrGenErrorKind : uint8_t {
    MisplacedExport = 0,
    ConstructorsNotAllowed,
    TryCatchNotAllowed,
    DeclarationNotPermitted,
    ReadOnlyMagic,
    ConstructorStaticNotTopLevel,
    ConstructorStaticNotInitialized,
    ConstructorStaticNotUnique,
    BadVariableRedeclaration,
    CannotReturnValue,
    BreakWithNoTarget,
    ContinueWithNoTarget,  // 11
    // Without block scoping, a `var`, `catch` name or nested function in a constructor bearing
    // the name of one of its statics.
    ConstructorStaticRedeclared,
};

// The kind's text, e.g. "break statement with no target".
std::string_view ir_gen_error_text(IrGenErrorKind kind);
std::string_view ir_gen_error_name(IrGenErrorKind kind);

struct IrGenError {
    IrGenErrorKind kind;
    util::Span span;

    // The kind's text alone; the position is the caller's to print.
    std::string display() const { return std::string(ir_gen_error_text(kind)); }
    std::string debug() const;
    friend bool operator==(const IrGenError&, const IrGenError&) = default;
};

}  // namespace anvil::compiler
