#pragma once
// The date surface text: a surface's pixels as standard padded base64 of one zlib stream of its
// RGBA rows, top row first. Scripts keep it like any string (save games included), so the format
// is fixed byte for byte: the writer compresses at level 6 with a 2^15 window and memory level 8
// (its streams begin 0x78 0x9C); the reader takes any valid zlib stream.
//
// Pure functions, no GL: the surface builtins read the pixels back and upload them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"
#include "kiln/kla/base64.hpp"
#include "kiln/kla/bounded_inflate.hpp"

namespace velmora::runner::api {

struct DateSurfaceTextError {
    enum class Kind : std::uint8_t {
        Base64,       // `base64`
        Inflate,      // `inflate`
        ShortPixels,  // the stream holds `inflated` bytes, fewer than `expected`
    };
    Kind kind = Kind::Base64;
    kiln::kla::Base64Error base64;
    kiln::kla::InflateError inflate;
    std::uint64_t inflated = 0;
    std::uint64_t expected = 0;

    // The base64 decoder's texts, "corrupt deflate stream", or "date surface text holds {} bytes of
    // pixels, expected {}".
    std::string message() const;
};

// The payload size of a w × h surface, saturated (no surface comes near it).
std::uint64_t date_surface_payload_size(std::uint32_t width, std::uint32_t height);

// The text of `rgba` (rows top first, 4 bytes a pixel). None when the compressor fails.
std::optional<std::string> encode_date_surface_text(std::span<const std::uint8_t> rgba);

// Reusable buffers of the decoder.
struct DateSurfaceScratch {
    std::vector<std::uint8_t> stream;  // the decoded base64
};

// Reads `text` back into the pixels of a `width` × `height` surface, RGBA rows top first, into
// `pixels` (exactly w × h × 4 bytes on success; its storage reused). White space around the text
// is dropped; the base64 must be canonical. The stream is inflated into at most w × h × 4 bytes:
// anything beyond is inflated into a small scratch buffer and dropped (the checksum is still
// checked), so memory stays bounded whatever the text claims; a stream that stops early keeps
// what it gave.
anvil::Result<void, DateSurfaceTextError> decode_date_surface_text(std::string_view text, std::uint32_t width,
                                                                   std::uint32_t height, DateSurfaceScratch& scratch,
                                                                   std::vector<std::uint8_t>& pixels);

// Turns RGBA rows top first into what the texture upload takes, in place: rows bottom first,
// pixels B, G, R, A.
void flip_rows_swap_red_blue(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace velmora::runner::api
