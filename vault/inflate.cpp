#include "vault/inflate.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

#include <unistd.h>
#include <zlib.h>

#include "anvil/util/fatal.hpp"

namespace vault {

std::string InflateError::message() const {
    switch (kind) {
        case Kind::Read: return std::error_code(os_error, std::generic_category()).message();
        case Kind::Corrupt: return "corrupt deflate stream";
        case Kind::Truncated: return "unexpected end of the deflate stream";
        case Kind::TooLarge: return "inflated data is over the limit of " + std::to_string(limit) + " bytes";
    }
    return {};
}

namespace {

using Inflated = anvil::Result<std::vector<uint8_t>, InflateError>;

struct MemorySource {
    std::span<const uint8_t> rest;
    anvil::Result<std::span<const uint8_t>, InflateError> next() {
        const size_t n = std::min<size_t>(rest.size(), kInflateStep);
        auto chunk = rest.first(n);
        rest = rest.subspan(n);
        return chunk;
    }
};

struct FdSource {
    int fd;
    uint8_t buffer[kInflateStep];
    anvil::Result<std::span<const uint8_t>, InflateError> next() {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n >= 0) return std::span<const uint8_t>(buffer, static_cast<size_t>(n));
            if (errno != EINTR) return anvil::unexpected(InflateError{InflateError::Kind::Read, errno, 0});
        }
    }
};

struct ZStream {
    z_stream z{};
    ZStream() {
        if (inflateInit(&z) != Z_OK) anvil::fatal("zlib could not set up an inflater");
    }
    ~ZStream() { inflateEnd(&z); }
};

template <class Source>
anvil::Result<void, InflateError> inflate_from(Source& source, uint64_t max_bytes, std::vector<uint8_t>& out) {
    ZStream stream;
    z_stream& z = stream.z;
    // One byte of room beyond the limit tells a stream that passes it from one that ends on it.
    const uint64_t room_limit = max_bytes == std::numeric_limits<uint64_t>::max() ? max_bytes : max_bytes + 1;
    out.clear();
    size_t produced = 0;
    bool input_ended = false;
    for (;;) {
        if (z.avail_in == 0 && !input_ended) {
            auto chunk = source.next();
            if (!chunk) return anvil::unexpected(std::move(chunk).error());
            input_ended = chunk->empty();
            z.next_in = const_cast<Bytef*>(chunk->data());
            z.avail_in = static_cast<uInt>(chunk->size());
        }
        if (produced == out.size()) {
            if (produced >= room_limit) return anvil::unexpected(InflateError{InflateError::Kind::TooLarge, 0, max_bytes});
            // One step more. The storage doubles when full (storage already there from an earlier
            // use is taken first), but never beyond the limit's room, so a stream that passes the
            // limit costs at most the limit in memory.
            const uint64_t size = std::min<uint64_t>(out.size() + kInflateStep, room_limit);
            if (size > out.capacity())
                out.reserve(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(out.capacity() * 2, size), room_limit)));
            out.resize(static_cast<size_t>(size));
        }
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, kInflateStep));
        const uInt before_out = z.avail_out;
        const uInt before_in = z.avail_in;
        const int ret = inflate(&z, Z_NO_FLUSH);
        produced += before_out - z.avail_out;
        if (ret == Z_STREAM_END) break;
        if (ret == Z_BUF_ERROR || (ret == Z_OK && before_in == z.avail_in && before_out == z.avail_out)) {
            // No progress: zlib needs more input.
            if (input_ended) return anvil::unexpected(InflateError{InflateError::Kind::Truncated, 0, 0});
            continue;
        }
        if (ret != Z_OK) return anvil::unexpected(InflateError{InflateError::Kind::Corrupt, 0, 0});
        if (input_ended && z.avail_in == 0 && z.avail_out != 0)
            return anvil::unexpected(InflateError{InflateError::Kind::Truncated, 0, 0});
    }
    if (produced > max_bytes) return anvil::unexpected(InflateError{InflateError::Kind::TooLarge, 0, max_bytes});
    out.resize(produced);
    return {};
}

}  // namespace

anvil::Result<void, InflateError> inflate_zlib_into(std::span<const uint8_t> input, uint64_t max_bytes,
                                                    std::vector<uint8_t>& out) {
    MemorySource source{input};
    return inflate_from(source, max_bytes, out);
}

anvil::Result<void, InflateError> inflate_zlib_fd_into(int fd, uint64_t max_bytes, std::vector<uint8_t>& out) {
    auto source = std::make_unique<FdSource>();
    source->fd = fd;
    return inflate_from(*source, max_bytes, out);
}

Inflated inflate_zlib(std::span<const uint8_t> input, uint64_t max_bytes) {
    std::vector<uint8_t> out;
    ANVIL_TRY(inflate_zlib_into(input, max_bytes, out));
    return out;
}

Inflated inflate_zlib_fd(int fd, uint64_t max_bytes) {
    std::vector<uint8_t> out;
    ANVIL_TRY(inflate_zlib_fd_into(fd, max_bytes, out));
    return out;
}

}  // namespace vault
