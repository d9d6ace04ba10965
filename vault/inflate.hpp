#pragma once
// Streaming zlib inflation (RFC 1950 header and trailer expected) into one growing buffer, read in
// 32 KiB steps and bounded: the output may not pass a given number of bytes. Reading stops at the
// end of the zlib stream; bytes after it are never looked at.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"

namespace vault {

struct InflateError {
    enum class Kind : uint8_t {
        Read,       // the file could not be read
        Corrupt,    // a wrong header, bad deflate data or a wrong trailing checksum
        Truncated,  // the input ended inside the stream
        TooLarge,   // the output passed the limit
    };
    Kind kind;
    int os_error = 0;     // Read
    uint64_t limit = 0;   // TooLarge
    std::string message() const;
};

inline constexpr size_t kInflateStep = 32 * 1024;

anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib(std::span<const uint8_t> input, uint64_t max_bytes);
// Reads the file descriptor from its current position.
anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib_fd(int fd, uint64_t max_bytes);

// The same into `out`, replacing its contents and reusing its storage.
anvil::Result<void, InflateError> inflate_zlib_into(std::span<const uint8_t> input, uint64_t max_bytes,
                                                    std::vector<uint8_t>& out);
anvil::Result<void, InflateError> inflate_zlib_fd_into(int fd, uint64_t max_bytes, std::vector<uint8_t>& out);

}  // namespace vault
