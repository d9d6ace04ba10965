#pragma once
// Compressed bytes for tests and benchmarks of the readers that inflate them: deflate streams in
// any of zlib's wrappings, and zstd frames.

#include <cstdint>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace kiln::kla::testing {

// `data` deflated at level 6; `window_bits` picks the wrapping as zlib reads it: 15 for a zlib
// stream, 31 (15 + 16) for gzip, -15 for raw deflate.
inline std::vector<std::uint8_t> deflate_with(const std::vector<std::uint8_t>& data, int window_bits) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data) {
    return deflate_with(data, -MAX_WBITS);
}

// `data` as one zstd frame at level 3.
inline std::vector<std::uint8_t> zstd_of(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(data.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

}  // namespace kiln::kla::testing
