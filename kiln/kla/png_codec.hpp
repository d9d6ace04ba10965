#pragma once
// The one PNG codec of the tree (libspng): 8-bit RGBA pixels, top row first, to and from a PNG in
// memory. The asset loader's images (`load_png`), the game's screenshots and crash images and the
// tests' golden pictures all go through it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kiln/kla/kla_result.hpp"

struct spng_ctx;

namespace kiln::kla {

// The largest image side accepted, in pixels.
inline constexpr std::uint32_t kMaxImageSide = 16384;

// Eight-bit RGBA pixels, top row first.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const RgbaImage&) const = default;
};

// None when the pixels do not match the size (a side of 0 included) or the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba);

// Any PNG, expanded to RGBA (palettes, grey, other bit depths; transparency chunks applied).
// Errors: "png: <reason>" for bytes libspng refuses, and a side of 0 or over kMaxImageSide.
KlaResult<RgbaImage> decode_png(std::span<const std::uint8_t> png);

// A PNG whose header has been read and whose size is within the limit, before its pixels are
// decoded: callers that accept only some colour types check them between the two.
class PngReader {
public:
    static KlaResult<PngReader> open(std::span<const std::uint8_t> png);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The colour type the image decodes to with expansion on: "Rgb8", "Rgba8", "L8", "La16", ...
    std::string_view expanded_color_type() const { return color_type_; }

    // The pixels as RGBA8, top row first; an image without alpha gets an opaque one.
    KlaResult<std::vector<std::uint8_t>> decode_rgba8();

private:
    using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;
    explicit PngReader(Context context) : context_(std::move(context)) {}

    Context context_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::string_view color_type_;
};

}  // namespace kiln::kla
