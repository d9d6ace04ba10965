#pragma once
// A source range in a script chunk, in characters (Unicode scalar values) from the chunk's start.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace anvil::util {

struct Span {
    uint64_t start = std::numeric_limits<uint64_t>::max();
    uint64_t end = 0;

    constexpr Span() = default;
    constexpr Span(uint64_t s, uint64_t e) : start(s), end(e) {}

    // The null span is neutral for `combine`.
    static constexpr Span null() { return Span(); }
    constexpr bool is_null() const { return start == std::numeric_limits<uint64_t>::max() && end == 0; }
    constexpr bool is_empty() const { return start == end; }
    constexpr Span combine(Span o) const { return Span(std::min(start, o.start), std::max(end, o.end)); }

    friend constexpr bool operator==(Span, Span) = default;
};

}  // namespace anvil::util
