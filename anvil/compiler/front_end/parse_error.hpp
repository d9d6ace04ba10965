#pragma once
// The parser's error: a kind with its fixed texts and the span of the offending input.

#include <string>
#include <string_view>

#include "anvil/util/span.hpp"

namespace anvil::compiler {

enum class ParseErrorKind : uint8_t {
    Unexpected,   // "found {unexpected}, expected {expected}"
    EndOfStream,  // "end of token stream, expected {expected}"
    BadNumber,
    InheritWithoutConstructor,
    NewDisallowed,
    AccessorsDisallowed,
    // The input nests statements, expressions or operator chains deeper than the tree may grow.
    TooDeep,
};

struct ParseError {
    ParseErrorKind kind;
    util::Span span;
    // Fixed texts: a token kind's display text or one of the parser's descriptions.
    std::string_view unexpected;
    std::string_view expected;

    // The kind's text alone; the caller adds the position.
    std::string display() const;
    std::string debug() const;
};

}  // namespace anvil::compiler
