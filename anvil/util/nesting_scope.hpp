#pragma once
// Counts one level of a recursion that input drives (a parser's nested rules) while alive, so
// the caller can refuse input beyond its depth limit before it exhausts the native stack.

#include <cstdint>

namespace anvil {

class NestingScope {
public:
    explicit NestingScope(uint32_t& depth) : depth_(depth) { ++depth_; }
    ~NestingScope() { --depth_; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    uint32_t& depth_;
};

}  // namespace anvil
