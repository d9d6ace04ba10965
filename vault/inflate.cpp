/*
 * Inflates zlib data under an output cap, either from an in-memory span or from a file descriptor.
 * For a descriptor, FdSource feeds the bounded inflater successive reads of up to kInflateStep
 * bytes. The vector-returning forms call the `_into` forms with a fresh vector.
 */
#include "vault/inflate.hpp"

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace vault {

namespace {

using kiln::kla::Compression;
using kiln::kla::InflateLimit;

struct FdSource final : kiln::kla::InflateSource {
    int fd = -1;
    uint8_t buffer[kInflateStep];
    anvil::Result<std::span<const uint8_t>, InflateError> next() override {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A zero-byte read at end of file is passed on as an empty span, not as an error.
            if (n >= 0) return std::span<const uint8_t>(buffer, static_cast<size_t>(n));
            // An interrupted read is retried; any other failure becomes a Read error that carries
            // errno.
            if (errno != EINTR) return anvil::unexpected(InflateError{InflateError::Kind::Read, errno, 0});
        }
    }
};

InflateLimit bounded(uint64_t max_bytes) { return InflateLimit{max_bytes, InflateLimit::Past::Fail, false}; }

}  // namespace

anvil::Result<void, InflateError> inflate_zlib_into(std::span<const uint8_t> input, uint64_t max_bytes,
                                                    std::vector<uint8_t>& out) {
    return kiln::kla::inflate_bounded_into(input, Compression::Zlib, bounded(max_bytes), out);
}

anvil::Result<void, InflateError> inflate_zlib_fd_into(int fd, uint64_t max_bytes, std::vector<uint8_t>& out) {
    // The source holds a kInflateStep-byte buffer, so it is placed on the heap rather than the
    // stack.
    auto source = std::make_unique<FdSource>();
    source->fd = fd;
    return kiln::kla::inflate_bounded_from(*source, Compression::Zlib, bounded(max_bytes), out);
}

anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib(std::span<const uint8_t> input, uint64_t max_bytes) {
    std::vector<uint8_t> out;
    // ANVIL_TRY returns the inflate error at once, so `out` is returned only on success.
    ANVIL_TRY(inflate_zlib_into(input, max_bytes, out));
    return out;
}

anvil::Result<std::vector<uint8_t>, InflateError> inflate_zlib_fd(int fd, uint64_t max_bytes) {
    std::vector<uint8_t> out;
    ANVIL_TRY(inflate_zlib_fd_into(fd, max_bytes, out));
    return out;
}

}  // namespace vault
