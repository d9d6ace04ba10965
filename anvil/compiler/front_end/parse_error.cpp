/*
 * Renders a parse error two ways: display gives the message for the kind, filling in the
 * unexpected and expected texts where the kind uses them, and debug gives a structured dump of the
 * kind, those texts and the span.
 */
#include "anvil/compiler/front_end/parse_error.hpp"

#include "anvil/compiler/front_end/ast.hpp"

namespace anvil::compiler {

std::string ParseError::display() const {
    switch (kind) {
    case ParseErrorKind::Unexpected:
        return "found " + std::string(unexpected) + ", expected " + std::string(expected);
    case ParseErrorKind::EndOfStream: return "end of token stream, expected " + std::string(expected);
    case ParseErrorKind::BadNumber: return "invalid numeric literal";
    case ParseErrorKind::InheritWithoutConstructor:
        return "function declarations with inheritance must be annotated with `constructor`";
    case ParseErrorKind::NewDisallowed: return "parser settings forbid `new` on call expressions";
    case ParseErrorKind::AccessorsDisallowed: return "accessor indexing is disallowed";
    // The limit shown is the same kMaxTreeHeight bound the parser checks, so the message follows
    // any change to it.
    case ParseErrorKind::TooDeep:
        return "statements and expressions are nested too deeply (more than " +
               std::to_string(ast::kMaxTreeHeight) + " levels)";
    }
    // Reached only when kind holds a value outside the enumerators, since every listed case
    // returns; the message is then empty.
    return {};
}

std::string ParseError::debug() const {
    std::string k;
    switch (kind) {
    case ParseErrorKind::Unexpected:
        k = "Unexpected { unexpected: \"" + std::string(unexpected) + "\", expected: \"" + std::string(expected) + "\" }";
        break;
    case ParseErrorKind::EndOfStream: k = "EndOfStream { expected: \"" + std::string(expected) + "\" }"; break;
    case ParseErrorKind::BadNumber: k = "BadNumber"; break;
    case ParseErrorKind::InheritWithoutConstructor: k = "InheritWithoutConstructor"; break;
    case ParseErrorKind::NewDisallowed: k = "NewDisallowed"; break;
    case ParseErrorKind::AccessorsDisallowed: k = "AccessorsDisallowed"; break;
    case ParseErrorKind::TooDeep: k = "TooDeep"; break;
    }
    // Only Unexpected and EndOfStream print their texts; the span's start and end are printed for
    // every kind.
    return "ParseError { kind: " + k + ", span: Span { start: " + std::to_string(span.start) +
           ", end: " + std::to_string(span.end) + " } }";
}

}  // namespace anvil::compiler
