// The PNG codec: what it encodes decodes to the same pixels, pixels that do not match their size
// are refused, and decoding takes any PNG (the loader's colour-type rule is the loader's own).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiln/kla/png_codec.hpp"
#include "kiln/kla/tests/image_fixtures.hpp"

namespace kiln::kla {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every pixel and channel different, so a swapped or flipped row shows.
RgbaImage gradient(std::uint32_t width, std::uint32_t height) {
    // Each channel is converted to uint8_t and so wraps modulo 256: at x = 7, y = 0 the red byte
    // is 280 - 256 = 24.
    RgbaImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.rgba.insert(image.rgba.end(), {std::uint8_t(x * 40 + y), std::uint8_t(100 + y), std::uint8_t(200 - x),
                                                 std::uint8_t(255 - 3 * y)});
    return image;
}

TEST(PngCodec, RoundTripKeepsEveryPixel) {
    // The sizes cover a single pixel, a single row, a single column, and an odd 33 x 17 image.
    for (auto [w, h] : {std::pair{1u, 1u}, std::pair{3u, 2u}, std::pair{1u, 5u}, std::pair{7u, 1u}, std::pair{33u, 17u}}) {
        const RgbaImage image = gradient(w, h);
        const auto png = encode_png(w, h, image.rgba);
        ASSERT_TRUE(png.has_value()) << w << "x" << h;
        const auto decoded = decode_png(*png);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(*decoded, image) << w << "x" << h;
    }
}

TEST(PngCodec, PixelsThatDoNotMatchTheSizeAreRefused) {
    // A 2 x 2 image needs exactly 16 bytes, four per pixel, so 15 and 17 fail. A zero side is
    // refused even when paired with the matching zero bytes, and a single pixel given three bytes
    // lacks its alpha.
    const struct {
        std::uint32_t width, height;
        std::size_t bytes;
    } cases[] = {{2, 2, 15}, {2, 2, 17}, {2, 2, 0}, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}, {1, 1, 3}};
    for (const auto& c : cases)
        EXPECT_FALSE(encode_png(c.width, c.height, Bytes(c.bytes)).has_value())
            << c.width << "x" << c.height << " with " << c.bytes << " bytes";
}

TEST(PngCodec, BytesThatAreNoPngGiveTheDecodersError) {
    const Bytes png = *encode_png(3, 2, gradient(3, 2).rgba);
    const Bytes not_png = {1, 2, 3, 4};
    // The three inputs are four bytes with no PNG signature, an empty span, and the first half of
    // a real file cut mid-stream; each must fail with the decoder's `png: ` prefix.
    for (std::span<const std::uint8_t> bytes : {std::span<const std::uint8_t>(not_png), std::span(png.data(), 0),
                                                std::span(png.data(), png.size() / 2)}) {
        const auto r = decode_png(bytes);
        ASSERT_FALSE(r.has_value()) << bytes.size();
        EXPECT_TRUE(r.error().message().starts_with("png: ")) << r.error().message();
    }
}

TEST(PngCodec, DecodesEveryColourTypeToRgba) {
    using testing::PngSpec;
    PngSpec palette{2, 1, SPNG_COLOR_TYPE_INDEXED, 8, false, {1, 0}, {{10, 20, 30}, {40, 50, 60}}};
    // Palette index 1 comes first in the pixels. The single transparency entry covers only index
    // 0, giving it alpha 0, while index 1 has no entry and decodes as opaque.
    palette.palette_alpha = Bytes{0};
    PngSpec keyed{2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 4, 5, 6}};
    // The key colour {4, 5, 6} matches only the second truecolour pixel, so only that pixel
    // decodes with alpha 0.
    keyed.transparent = std::array<std::uint16_t, 3>{4, 5, 6};
    const struct {
        PngSpec spec;
        Bytes rgba;
    } cases[] = {
        {PngSpec{2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {keyed, {1, 2, 3, 255, 4, 5, 6, 0}},
        {palette, {40, 50, 60, 255, 10, 20, 30, 0}},
        {PngSpec{2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, {7, 200}}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, {7, 8}}, {7, 7, 7, 8}},
        // Sixteen-bit samples of both bytes alike narrow to that byte, whatever the byte order.
        {PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false, {200, 200, 100, 100, 50, 50, 255, 255}},
         {200, 100, 50, 255}},
    };
    for (const auto& c : cases) {
        // The fixture encoder writes each colour type and bit depth directly, whereas the codec's
        // own encode_png takes width, height and RGBA bytes. Grey samples are copied into all
        // three colour channels.
        const auto decoded = decode_png(testing::encode_png(c.spec));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(decoded->width, c.spec.width);
        EXPECT_EQ(decoded->height, c.spec.height);
        EXPECT_EQ(decoded->rgba, c.rgba) << int(c.spec.color_type) << " of " << int(c.spec.bit_depth) << " bits";
    }
}

TEST(PngCodec, SidesOverTheLimitAreRefused) {
    // Encoding has no side limit, so a 16385-pixel row of zeroed RGBA is written; only decoding
    // checks the 16384 limit named in the message.
    const auto png = encode_png(kMaxImageSide + 1, 1, Bytes((kMaxImageSide + 1) * 4));
    ASSERT_TRUE(png.has_value());
    const auto r = decode_png(*png);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "image of 16385 x 1 pixels is outside the limit of 16384 x 16384");
}

}  // namespace
}  // namespace kiln::kla
