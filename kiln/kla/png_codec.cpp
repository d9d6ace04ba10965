/*
 * Wraps libspng to decode PNG bytes in memory to 8-bit RGBA and to encode RGBA back to PNG.
 * Decoding takes two steps through PngReader. open parses the header, enforces the size limit and
 * records the expanded colour type. decode_rgba8 then fills the pixel buffer from the same
 * context, so open must come first, and the reader owns the libspng context until it is destroyed.
 * decode_png chains the two steps, and encode_png uses an encoder context of its own.
 */
#include "kiln/kla/png_codec.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <spng.h>

namespace kiln::kla {

using anvil::util::ErrorReport;

namespace {

// The colour type a PNG decodes to with expansion on, and its name in messages.
std::string_view color_type_name(const spng_ihdr& ihdr, bool has_trns) {
    // Only a bit depth of 16 counts as wide, so depths 1, 2, 4 and 8 all name the 8-bit type; a
    // 4-bit grey image is "L8".
    const bool wide = ihdr.bit_depth == 16;
    switch (ihdr.color_type) {
        // A palette expands to RGB colours, and a tRNS chunk adds alpha to them, giving "Rgba8".
        case SPNG_COLOR_TYPE_INDEXED: return has_trns ? "Rgba8" : "Rgb8";
        case SPNG_COLOR_TYPE_GRAYSCALE:
            if (has_trns) return wide ? "La16" : "La8";
            return wide ? "L16" : "L8";
        case SPNG_COLOR_TYPE_TRUECOLOR:
            if (has_trns) return wide ? "Rgba16" : "Rgba8";
            return wide ? "Rgb16" : "Rgb8";
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return wide ? "La16" : "La8";
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return wide ? "Rgba16" : "Rgba8";
        default: return "Unknown";
    }
}

// The message is libspng's own text for the code, behind a "png: " prefix.
ErrorReport png_error(int code) { return ErrorReport(fmt::format("png: {}", spng_strerror(code))); }

}  // namespace

KlaResult<PngReader> PngReader::open(std::span<const std::uint8_t> png) {
    // Flags 0 make a decoding context, and the unique_ptr frees it with spng_ctx_free on every
    // return path, including the early error returns below.
    PngReader reader(Context(spng_ctx_new(0), &spng_ctx_free));
    spng_ctx* ctx = reader.context_.get();
    if (!ctx) return anvil::unexpected(ErrorReport("png: out of memory"));
    if (int e = spng_set_png_buffer(ctx, png.data(), png.size())) return anvil::unexpected(png_error(e));
    // Ancillary chunks (text, colour profiles) are never used; a file cannot make us hold more
    // than this of them.
    spng_set_chunk_limits(ctx, 1u << 24, 1u << 26);
    spng_ihdr ihdr{};
    // Parses the signature and the IHDR chunk; an error here means libspng does not accept the
    // bytes as a PNG.
    if (int e = spng_get_ihdr(ctx, &ihdr)) return anvil::unexpected(png_error(e));
    // This check runs before any pixel memory is allocated; for example, 20000 x 10 is refused
    // here.
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > kMaxImageSide || ihdr.height > kMaxImageSide)
        return anvil::unexpected(ErrorReport(fmt::format("image of {} x {} pixels is outside the limit of {} x {}",
                                                         ihdr.width, ihdr.height, kMaxImageSide, kMaxImageSide)));
    spng_trns trns{};
    // SPNG_ECHUNKAVAIL only means there is no tRNS chunk, which is not an error, while a zero
    // result means one is present and its transparency will be applied.
    const int trns_result = spng_get_trns(ctx, &trns);
    if (trns_result != 0 && trns_result != SPNG_ECHUNKAVAIL) return anvil::unexpected(png_error(trns_result));
    reader.width_ = ihdr.width;
    reader.height_ = ihdr.height;
    // The name points at a string literal, so the view stays valid after the reader is moved out.
    reader.color_type_ = color_type_name(ihdr, trns_result == 0);
    return reader;
}

KlaResult<std::vector<std::uint8_t>> PngReader::decode_rgba8() {
    // At most 16384 * 16384 * 4 bytes: the sides were checked on opening.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(std::uint64_t{width_} * height_ * 4));
    // SPNG_DECODE_TRNS applies the tRNS chunk's transparent colour or palette alphas to the RGBA8
    // output.
    if (int e = spng_decode_image(context_.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
        return anvil::unexpected(png_error(e));
    return pixels;
}

KlaResult<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
    auto reader = PngReader::open(png);
    if (!reader) return anvil::unexpected(std::move(reader).error());
    auto pixels = reader->decode_rgba8();
    if (!pixels) return anvil::unexpected(std::move(pixels).error());
    return RgbaImage{reader->width(), reader->height(), std::move(*pixels)};
}

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba) {
    // The 64-bit product keeps the check exact: 2 x 3 needs exactly 24 bytes, and a buffer of 23
    // or 25 gives none.
    if (width == 0 || height == 0 || std::uint64_t{width} * height * 4 != rgba.size()) return std::nullopt;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!ctx) return std::nullopt;
    // Makes libspng collect the encoded file in its own memory buffer, which is fetched below.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
    // SPNG_ENCODE_FINALIZE writes the closing chunk, so the buffer holds a complete file.
    if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t size = 0;
    int error = 0;
    // libspng hands this malloc-allocated buffer to the caller, so it is copied into the vector
    // and then released with std::free.
    void* data = spng_get_png_buffer(ctx.get(), &size, &error);
    if (data == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    std::free(data);
    return out;
}

}  // namespace kiln::kla
