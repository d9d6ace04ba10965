#pragma once
// Streaming zlib inflation (RFC 1950 header and trailer expected) of save files into one growing
// buffer, read in 32 KiB steps and bounded: the output may not pass a given number of bytes.
// Reading stops at the end of the zlib stream; bytes after it are never looked at. The inflater
// itself is the asset database's bounded one; this adds the file source.

#include <cstdint>
#include <span>
#include <vector>

#include "anvil/util/result.hpp"
#include "kiln/kla/bounded_inflate.hpp"

namespace vault {

using kiln::kla::InflateError;
using kiln::kla::kInflateStep;

anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib(std::span<const uint8_t> input, uint64_t max_bytes);
// Reads the file descriptor from its current position.
anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib_fd(int fd, uint64_t max_bytes);

// The same into `out`, replacing its contents and reusing its storage.
anvil::Result<void, InflateError> inflate_zlib_into(std::span<const uint8_t> input, uint64_t max_bytes,
                                                    std::vector<uint8_t>& out);
anvil::Result<void, InflateError> inflate_zlib_fd_into(int fd, uint64_t max_bytes, std::vector<uint8_t>& out);

}  // namespace vault
