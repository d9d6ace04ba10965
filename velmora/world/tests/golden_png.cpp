/*
 * Checks RGBA pixel buffers against PNG golden files, decoding with libspng. When
 * VELMORA_UPDATE_GOLDEN is exactly "1", it writes the pixels as the new golden file instead of
 * comparing. `expect_golden_png` reads the file, decodes it through `decode_png` and fails on a
 * missing file, unreadable bytes or a size mismatch before counting differing pixels.
 */
#include "velmora/world/tests/golden_png.hpp"

#include <gtest/gtest.h>

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "anvil/util/fatal.hpp"
#include "velmora/world/png_image.hpp"

namespace velmora::world::testing {

bool decode_png(const std::vector<std::uint8_t>& png, std::uint32_t& width, std::uint32_t& height,
                std::vector<std::uint8_t>& rgba) {
    // The context is freed through the unique_ptr on every return path, including the early
    // `false` ones.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return false;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return false;
    // For 8-bit RGBA the decoded size is width × height × 4, so a 2×3 image gives 24 bytes.
    rgba.resize(size);
    if (spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return false;
    width = ihdr.width;
    height = ihdr.height;
    return true;
}

void expect_golden_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                       const std::vector<std::uint8_t>& rgba) {
    // In update mode nothing is compared; a failed encode stops the program.
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        const auto encoded = encode_png(width, height, rgba);
        if (!encoded) anvil::fatal("PNG encoding failed");
        const std::vector<std::uint8_t>& png = *encoded;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << path;
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(decode_png(png, w, h, expected)) << "unreadable golden file " << path;
    // Equal width and height mean both buffers hold width × height × 4 bytes, so the loop below
    // can index `rgba` by `expected`'s size.
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    std::size_t differing = 0;
    // Counts whole pixels, four bytes at a time; one differing channel makes the pixel count as
    // differing.
    for (std::size_t i = 0; i < expected.size(); i += 4)
        if (!std::equal(expected.begin() + i, expected.begin() + i + 4, rgba.begin() + i)) ++differing;
    EXPECT_EQ(differing, 0u) << "pixels differ from golden file " << path;
}

}  // namespace velmora::world::testing
