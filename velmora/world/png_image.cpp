/*
 * Encodes RGBA8 pixels to an in-memory PNG with libspng and copies the encoder's buffer into a
 * vector.
 */
#include "velmora/world/png_image.hpp"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace velmora::world {

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba) {
    // The product is taken in 64 bits, so a large width times height cannot wrap around and pass
    // the size check by accident.
    if (width == 0 || height == 0 || uint64_t(width) * height * 4 != rgba.size()) return std::nullopt;
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!ctx) return std::nullopt;
    // Buffer mode keeps the encoded PNG inside the context, where spng_get_png_buffer can hand it
    // back.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
    if (spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        return std::nullopt;
    std::size_t size = 0;
    int error = 0;
    void* data = spng_get_png_buffer(ctx.get(), &size, &error);
    if (data == nullptr) return std::nullopt;
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    // The caller owns the buffer that spng_get_png_buffer returns, so it is freed here once it has
    // been copied.
    std::free(data);
    return out;
}

}  // namespace velmora::world
