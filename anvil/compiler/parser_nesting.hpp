#pragma once
// The parser's recursion guard, shared by the statement and expression halves of the parser.

#include <cstdint>

namespace anvil::compiler {

class NestingScope {
public:
    explicit NestingScope(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~NestingScope() { --depth_; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    uint32_t& depth_;
};

}  // namespace anvil::compiler

// Fails with `TooDeep` at the next token once the parser is `kMaxParseDepth` calls deep;
// otherwise counts this call until the enclosing function returns.
#define ANVIL_PARSER_NEST(parser)                                          \
    if ((parser).depth_ >= ::anvil::compiler::kMaxParseDepth)              \
        return (parser).too_deep((parser).peek().span);                    \
    ::anvil::compiler::NestingScope anvil_nesting_scope_((parser).depth_)
