#pragma once
// Golden pictures for tests: pictures read back from a GL target or from the X server, compared
// with PNG files kept beside the tests, each channel within a tolerance. A failed comparison
// leaves the picture it got and a difference picture in the picture output folder and names the
// first pixels that differ.
//
//   const Picture shot = ...;  // RGBA, top row first
//   const std::string mismatch = golden_picture_mismatch("tests/golden/sprites.png", shot, 2);
//   EXPECT_TRUE(mismatch.empty()) << mismatch;
//
// VELMORA_UPDATE_GOLDEN=1 writes the golden file instead of comparing. VELMORA_PICTURE_OUT names
// the output folder (the temporary folder when unset).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace anvil::test_support {

// Eight-bit RGBA pixels, top row first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const Picture&) const = default;
};

// None for bytes that are not a PNG.
std::optional<Picture> decode_png(std::span<const std::uint8_t> png);
// None for a picture whose pixels do not match its size.
std::optional<std::vector<std::uint8_t>> encode_png(const Picture& picture);
std::optional<Picture> read_png_file(const std::string& path);
bool write_png_file(const std::string& path, const Picture& picture);

// How two pictures of one size differ: pixels with a channel further apart than the tolerance.
struct PictureDifference {
    std::size_t differing = 0;
    int largest = 0;                             // the largest channel difference of all pixels
    std::vector<std::string> first;              // up to five, "(x, y) expected r,g,b,a, got r,g,b,a"
    Picture picture;                             // matching pixels faded, differing ones red
};
PictureDifference compare_pictures(const Picture& expected, const Picture& actual, int tolerance);

// Empty when `actual` matches the golden PNG at `golden_path` within `tolerance` in every channel
// of every pixel; otherwise what differs, with the paths of the pictures written for a look.
std::string golden_picture_mismatch(const std::string& golden_path, const Picture& actual, int tolerance);

// The folder that failed comparisons write into, created on first use.
std::string picture_output_dir();

}  // namespace anvil::test_support
