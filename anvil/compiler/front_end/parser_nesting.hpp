#pragma once
// The parser's recursion guard, shared by the statement and expression halves of the parser.

#include "anvil/util/nesting_scope.hpp"

// Fails with `TooDeep` at the next token once the parser is `kMaxParseDepth` calls deep;
// otherwise counts this call until the enclosing function returns.
#define ANVIL_PARSER_NEST(parser)                                          \
    if ((parser).depth_ >= ::anvil::compiler::kMaxParseDepth)              \
        return (parser).too_deep((parser).peek().span);                    \
    ::anvil::NestingScope anvil_nesting_scope_((parser).depth_)
