#pragma once
// Where a value or a key of a dialogue source stands: the source file's id and a byte range of
// its text. Every dialogue diagnostic points at one.

#include <cstdint>
#include <limits>
#include <utility>

namespace t2 {

// The id the driver gives a registered source file; drawn at random, never `kReservedFileId`.
using FileId = uint64_t;
inline constexpr FileId kReservedFileId = std::numeric_limits<uint64_t>::max();

struct SourceSpan {
    FileId file = 0;
    uint64_t start = 0;  // offset of the first byte
    uint64_t end = 0;    // offset just past the last byte

    friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// A value read out of a source together with the span it came from.
template <class T>
struct Spanned {
    T value;
    SourceSpan span;

    friend bool operator==(const Spanned&, const Spanned&) = default;
};

}  // namespace t2
