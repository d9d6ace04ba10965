#pragma once
// The one bounded inflater: zlib (RFC 1950), gzip (RFC 1952), raw deflate (RFC 1951) and zstd
// streams, read from memory or from a source of chunks, into one growing buffer that never passes
// a given limit. Headers and trailing checksums are checked; reading stops at the end of the first
// stream or frame, and bytes after it are never looked at.
//
// The buffer grows by doubling from a small start, so a stream that claims much and holds little
// costs little, and a stream that passes the limit costs at most the limit in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"

namespace kiln::kla {

enum class Compression : std::uint8_t { Zlib, Gzip, RawDeflate, Zstd };

struct InflateLimit {
    // What to do with output beyond `max_bytes`.
    enum class Past : std::uint8_t {
        Fail,    // TooLarge
        Ignore,  // dropped; the rest of the stream is still checked
    };
    std::uint64_t max_bytes = 0;
    Past past = Past::Fail;
    // A stream whose input ends early yields what was inflated up to there instead of failing.
    bool keep_truncated = false;
};

struct InflateError {
    enum class Kind : std::uint8_t {
        Read,       // the source could not be read (`os_error`)
        Corrupt,    // a wrong header, damaged data or a wrong checksum
        Truncated,  // the input ended inside the stream
        TooLarge,   // the output passed the limit (`limit`)
    };
    Kind kind = Kind::Corrupt;
    int os_error = 0;
    std::uint64_t limit = 0;
    // "corrupt deflate stream", "unexpected end of the deflate stream", "inflated data is over the
    // limit of 16 bytes", or the system's text of `os_error`.
    std::string message() const;
    bool operator==(const InflateError&) const = default;
};

// The size of the chunks read from a source and of each inflate step.
inline constexpr std::size_t kInflateStep = 32 * 1024;

// Hands out the compressed input one chunk at a time; an empty chunk ends the input. A chunk stays
// valid until the next call.
class InflateSource {
public:
    virtual ~InflateSource() = default;
    virtual anvil::Result<std::span<const std::uint8_t>, InflateError> next() = 0;
};

// Inflates into `out`, replacing its contents and reusing its storage.
anvil::Result<void, InflateError> inflate_bounded_into(std::span<const std::uint8_t> input, Compression compression,
                                                       InflateLimit limit, std::vector<std::uint8_t>& out);
anvil::Result<void, InflateError> inflate_bounded_from(InflateSource& source, Compression compression,
                                                       InflateLimit limit, std::vector<std::uint8_t>& out);
anvil::Result<std::vector<std::uint8_t>, InflateError> inflate_bounded(std::span<const std::uint8_t> input,
                                                                       Compression compression, InflateLimit limit);

// One zlib stream of `bytes` at compression `level` (0 to 9), window 2^15, memory level 8 and
// the default strategy; a failure of the compressor stops the program.
std::vector<std::uint8_t> compress_zlib(std::span<const std::uint8_t> bytes, int level);
// The same into `out` (its contents replaced, its storage reused); false, `out` emptied, when the
// compressor fails (it cannot get memory).
bool try_compress_zlib_into(std::span<const std::uint8_t> bytes, int level, std::vector<std::uint8_t>& out);

}  // namespace kiln::kla
