/*
 * Encodes surface pixels as base64 of a zlib stream and decodes them back into a buffer of exactly
 * the expected size. It also provides the payload-size calculation and reorders rows and channels
 * for upload. Decoding runs base64 into the caller's scratch, then a bounded inflate into
 * `pixels`, then a length check. The first stage that fails is reported as a DateSurfaceTextError.
 */
#include "velmora/runner/api/date_surface_text.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace velmora::runner::api {

namespace kla = kiln::kla;

// Each kind reports from its own fields; a kind value outside the enumerators gives an empty
// string.
std::string DateSurfaceTextError::message() const {
    switch (kind) {
        case Kind::Base64: return base64.message();
        case Kind::Inflate: return inflate.message();
        case Kind::ShortPixels:
            return fmt::format("date surface text holds {} bytes of pixels, expected {}", inflated, expected);
    }
    return {};
}

std::uint64_t date_surface_payload_size(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;  // below 2^64
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturated rather than wrapped: 65536 × 65536 is 2^32 pixels and 2^34 bytes, but a product
    // over 2^62 pixels would overflow when multiplied by 4.
    return pixels > kMax / 4 ? kMax : pixels * 4;
}

std::optional<std::string> encode_date_surface_text(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> stream;
    // Compression level 6 is part of the fixed format; any failure of the compressor gives no
    // text.
    if (!kla::try_compress_zlib_into(rgba, 6, stream)) return std::nullopt;
    return kla::base64_encode(stream);
}

anvil::Result<void, DateSurfaceTextError> decode_date_surface_text(std::string_view text, std::uint32_t width,
                                                                   std::uint32_t height, DateSurfaceScratch& scratch,
                                                                   std::vector<std::uint8_t>& pixels) {
    if (auto decoded = kla::base64_decode_trimmed_into(text, scratch.stream); !decoded) {
        DateSurfaceTextError e;
        e.kind = DateSurfaceTextError::Kind::Base64;
        e.base64 = decoded.error();
        return anvil::unexpected(std::move(e));
    }
    const std::uint64_t expected = date_surface_payload_size(width, height);
    // The limit is the exact payload size. Bytes past it are ignored and an early stop keeps its
    // partial output, so the size check below decides that case.
    const kla::InflateLimit limit{expected, kla::InflateLimit::Past::Ignore, /*keep_truncated=*/true};
    if (auto inflated = kla::inflate_bounded_into(scratch.stream, kla::Compression::Zlib, limit, pixels); !inflated) {
        DateSurfaceTextError e;
        e.kind = DateSurfaceTextError::Kind::Inflate;
        e.inflate = inflated.error();
        return anvil::unexpected(std::move(e));
    }
    // A stream that inflates to fewer than w × h × 4 bytes is an error carrying both counts.
    if (pixels.size() < expected) {
        DateSurfaceTextError e;
        e.kind = DateSurfaceTextError::Kind::ShortPixels;
        e.inflated = pixels.size();
        e.expected = expected;
        return anvil::unexpected(std::move(e));
    }
    return {};
}

void flip_rows_swap_red_blue(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    const std::size_t row = std::size_t{width} * 4;
    // A buffer that is too short is left unchanged rather than read past its end.
    if (pixels.size() < row * height) return;  // not a w × h picture: left as it is
    auto swap_red_blue = [](std::uint8_t* p, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; i += 4) std::swap(p[i], p[i + 2]);
    };
    // Rows are swapped in pairs from the outside in, and each pair then has red and blue
    // exchanged. With height 3, rows 0 and 2 swap and row 1 is handled after the loop.
    for (std::uint32_t r = 0; r < height / 2; ++r) {
        std::uint8_t* top = pixels.data() + row * r;
        std::uint8_t* bottom = pixels.data() + row * (height - 1 - r);
        std::swap_ranges(top, top + row, bottom);
        swap_red_blue(top, row);
        swap_red_blue(bottom, row);
    }
    // The middle row of an odd height stays in place but still needs its channels swapped; a
    // height of 1 takes only this step.
    if (height % 2 == 1) swap_red_blue(pixels.data() + row * (height / 2), row);
}

}  // namespace velmora::runner::api
