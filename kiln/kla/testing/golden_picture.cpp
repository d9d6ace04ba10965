/*
 * Checks a rendered picture against a golden PNG for tests and explains any difference.
 * golden_picture_mismatch reads the golden file, compares sizes, then asks compare_pictures for
 * per-pixel differences. On any mismatch it writes the actual picture into the output folder, adds
 * a difference picture when pixels differ, and returns a message naming them. An empty result
 * means the pictures agree. Setting VELMORA_UPDATE_GOLDEN to exactly "1" instead overwrites the
 * golden file with the actual picture.
 */
#include "kiln/kla/testing/golden_picture.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace kiln::kla::testing {

namespace {

bool sized(const Picture& p) {
    // True only when both sides are nonzero and the buffer holds exactly four bytes per pixel,
    // with the product taken in 64 bits.
    return p.width > 0 && p.height > 0 && std::uint64_t{p.width} * p.height * 4 == p.rgba.size();
}

std::string pixel_text(const std::uint8_t* p) {
    std::ostringstream out;
    // Channels are cast to int so they print as numbers; a uint8_t streamed directly would print
    // as a character.
    out << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]) << ',' << int(p[3]);
    return out.str();
}

// "golden/sprites.png" becomes "golden-sprites": distinct for goldens of the same name in
// different test folders.
std::string output_stem(const std::string& golden_path) {
    const std::filesystem::path path(golden_path);
    const std::string parent = path.parent_path().filename().string();
    const std::string stem = path.stem().string();
    // A golden path with no parent folder keeps just its stem.
    return parent.empty() ? stem : parent + "-" + stem;
}

}  // namespace

std::optional<Picture> read_png_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read as bytes, and a file that opens but does not decode also gives none.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = decode_png(bytes);
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

bool write_png_file(const std::string& path, const Picture& picture) {
    const auto png = encode_png(picture.width, picture.height, picture.rgba);
    if (!png) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // False when encoding fails or the stream cannot be opened or written.
    return bool(out);
}

PictureDifference compare_pictures(const Picture& expected, const Picture& actual, int tolerance) {
    PictureDifference d;
    d.picture = Picture{expected.width, expected.height, std::vector<std::uint8_t>(expected.rgba.size())};
    // Only the pixels both buffers hold are compared, so the caller checks sizes first.
    for (std::size_t i = 0; i + 4 <= expected.rgba.size() && i + 4 <= actual.rgba.size(); i += 4) {
        const std::uint8_t* e = &expected.rgba[i];
        const std::uint8_t* a = &actual.rgba[i];
        int worst = 0;
        // A pixel's difference is its largest single-channel difference, alpha included.
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(e[c]) - int(a[c])));
        d.largest = std::max(d.largest, worst);
        std::uint8_t* out = &d.picture.rgba[i];
        if (worst <= tolerance) {
            // The expected picture, faded towards white, so the differences stand out.
            const int grey = (int(e[0]) * 3 + int(e[1]) * 6 + int(e[2])) / 10;
            out[0] = out[1] = out[2] = static_cast<std::uint8_t>(192 + grey / 4);
            out[3] = 255;
            continue;
        }
        // A difference shows as red at least 128 bright, so a difference of 40 shows as 128 and
        // one of 200 as 200.
        out[0] = static_cast<std::uint8_t>(std::max(128, worst));
        out[1] = out[2] = 0;
        out[3] = 255;
        // Only the first five differing pixels are described, while the count below covers all of
        // them.
        if (d.first.size() < 5) {
            const std::size_t pixel = i / 4;
            std::ostringstream text;
            // The pixel index splits into column and row: index 10 in a picture 4 wide is (2, 2).
            text << '(' << pixel % expected.width << ", " << pixel / expected.width << ") expected "
                 << pixel_text(e) << ", got " << pixel_text(a);
            d.first.push_back(text.str());
        }
        ++d.differing;
    }
    return d;
}

std::string picture_output_dir() {
    const char* configured = std::getenv("VELMORA_PICTURE_OUT");
    const std::filesystem::path dir = configured && *configured
                                          ? std::filesystem::path(configured)
                                          : std::filesystem::temp_directory_path() / "velmora-pictures";
    std::error_code ec;
    // The error code keeps a failure to create the folder from throwing.
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

std::string golden_picture_mismatch(const std::string& golden_path, const Picture& actual, int tolerance) {
    if (!sized(actual)) return "the picture's pixels do not match its size";
    // Update mode replaces the golden file and passes without comparing.
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        if (!write_png_file(golden_path, actual)) return "cannot write golden picture " + golden_path;
        return "";
    }
    const std::string out = picture_output_dir() + "/" + output_stem(golden_path);
    const std::string actual_path = out + ".actual.png";
    const auto expected = read_png_file(golden_path);
    // Even with no readable golden file, the actual picture is saved and its path is reported.
    if (!expected) {
        write_png_file(actual_path, actual);
        return "missing or unreadable golden picture " + golden_path + "; the picture is in " + actual_path;
    }
    std::ostringstream text;
    // Sizes are compared first because compare_pictures finds coordinates using the golden
    // picture's width.
    if (expected->width != actual.width || expected->height != actual.height) {
        write_png_file(actual_path, actual);
        text << golden_path << " is " << expected->width << " x " << expected->height << ", the picture "
             << actual.width << " x " << actual.height << "; the picture is in " << actual_path;
        return text.str();
    }
    const PictureDifference d = compare_pictures(*expected, actual, tolerance);
    // A picture within tolerance writes no files.
    if (d.differing == 0) return "";
    const std::string diff_path = out + ".diff.png";
    write_png_file(actual_path, actual);
    write_png_file(diff_path, d.picture);
    text << d.differing << " pixels differ from " << golden_path << " by more than " << tolerance
         << " (at most " << d.largest << "); first:";
    for (const std::string& line : d.first) text << "\n  " << line;
    text << "\npicture: " << actual_path << "\ndifference: " << diff_path;
    return text.str();
}

}  // namespace kiln::kla::testing
