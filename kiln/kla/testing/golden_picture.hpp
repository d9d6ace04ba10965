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
#include <string>
#include <vector>

#include "kiln/kla/png_codec.hpp"

namespace kiln::kla::testing {

// Eight-bit RGBA pixels, top row first; to and from PNG bytes with `encode_png` and `decode_png`.
using Picture = RgbaImage;

// None for a file that cannot be read or is not a PNG.
std::optional<Picture> read_png_file(const std::string& path);
// False for a picture whose pixels do not match its size, or a file that cannot be written.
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

}  // namespace kiln::kla::testing
