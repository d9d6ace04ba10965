#pragma once
// Where a UTF-8 text may be broken: the line-break opportunities of the Unicode line breaking
// algorithm and the boundaries between grapheme clusters, found by ICU's break iterators.

#include <cstdint>
#include <string_view>
#include <vector>

struct UBreakIterator;

namespace kiln::kle {

enum BreakFlags : std::uint8_t {
    kLineBreakBefore = 1,  // a line may start at this byte
    kGraphemeBefore = 2,   // a grapheme cluster starts at this byte
};

class BreakFinder {
public:
    BreakFinder();
    ~BreakFinder();
    BreakFinder(const BreakFinder&) = delete;
    BreakFinder& operator=(const BreakFinder&) = delete;

    // `flags` gets text.size() + 1 entries, one per byte offset, of `BreakFlags` bits.
    void find(std::string_view text, std::vector<std::uint8_t>& flags);

private:
    UBreakIterator* line_ = nullptr;
    UBreakIterator* grapheme_ = nullptr;
};

}  // namespace kiln::kle
