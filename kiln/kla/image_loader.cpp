#include "kiln/kla/image_loader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace kiln::kla {

using anvil::util::ErrorReport;

KlaResult<AnimationBin> load_image(DataFileContext& context) {
    // A KTX2 file that exists decides, even a damaged or unreadable one: the PNG is only the
    // fallback for a missing KTX2.
    auto ktx2 = read_data_file(context, "ktx2");
    if (ktx2) return load_ktx2(*ktx2);
    if (!is_missing_file(ktx2.error())) return anvil::unexpected(std::move(ktx2).error());
    auto png = read_data_file(context, "png");
    if (!png) return anvil::unexpected(std::move(png).error());
    return load_png(*png, context.meta_path);
}

// ---------------------------------------------------------------------------------------------
// PNG

KlaResult<AnimationBin> load_png(std::span<const std::uint8_t> bytes, const MetaPath& meta_path) {
    auto reader = PngReader::open(bytes);
    if (!reader) return anvil::unexpected(std::move(reader).error());
    const std::string_view color = reader->expanded_color_type();
    if (color != "Rgb8" && color != "Rgba8")
        return anvil::unexpected(ErrorReport(
            fmt::format("unexpected color-type: `{}` in `{}`. We only support {}", color, meta_path.debug(), "Rgba8")));

    // Both accepted types decode straight to four bytes per pixel: RGB gets an opaque alpha.
    auto decoded = reader->decode_rgba8();
    if (!decoded) return anvil::unexpected(std::move(decoded).error());
    std::vector<std::uint8_t> pixels = std::move(*decoded);
    const std::uint64_t width = reader->width(), height = reader->height();
    const std::uint64_t row = width * 4;

    // Bottom row first, B and R swapped: rows i and h-1-i trade places in one pass.
    auto swap_red_blue = [](std::uint8_t* p, std::uint64_t n) {
        for (std::uint64_t k = 0; k < n; k += 4) std::swap(p[k], p[k + 2]);
    };
    std::uint8_t* data = pixels.data();
    for (std::uint64_t i = 0; i < height / 2; ++i) {
        std::uint8_t* a = data + i * row;
        std::uint8_t* b = data + (height - 1 - i) * row;
        std::swap_ranges(a, a + row, b);
        swap_red_blue(a, row);
        swap_red_blue(b, row);
    }
    if (height % 2 == 1) swap_red_blue(data + (height / 2) * row, row);

    AnimationBin bin;
    bin.levels.push_back(std::move(pixels));
    bin.dimensions = UVec2{reader->width(), reader->height()};
    return bin;
}

// ---------------------------------------------------------------------------------------------
// KTX2

namespace {

constexpr std::array<std::uint8_t, 12> kKtx2Identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                       0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kKtx2HeaderSize = 80;
constexpr std::size_t kKtx2LevelEntrySize = 24;
constexpr std::uint32_t kVkFormatR8G8B8A8Srgb = 43;
constexpr std::uint32_t kMaxKtx2Levels = 32;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

struct Ktx2Level {
    std::uint64_t offset, length, uncompressed_length;
};

std::string supercompression_name(std::uint32_t scheme) {
    switch (scheme) {
        case 1: return "BasisLZ";
        case 3: return "ZLIB";
        default: return std::to_string(scheme);
    }
}

}  // namespace

KlaResult<AnimationBin> load_ktx2(std::span<const std::uint8_t> bytes) {
    // The container: header and level index, every level inside the file.
    if (bytes.size() < kKtx2HeaderSize)
        return anvil::unexpected(ErrorReport(fmt::format("ktx2: file of {} bytes is shorter than the header", bytes.size())));
    if (!std::equal(kKtx2Identifier.begin(), kKtx2Identifier.end(), bytes.begin()))
        return anvil::unexpected(ErrorReport("ktx2: wrong file identifier"));
    const std::uint32_t vk_format = le32(bytes, 12);
    const std::uint32_t width = le32(bytes, 20);
    const std::uint32_t height = le32(bytes, 24);
    const std::uint32_t level_count = std::max<std::uint32_t>(le32(bytes, 40), 1);
    const std::uint32_t scheme = le32(bytes, 44);
    if (level_count > kMaxKtx2Levels)
        return anvil::unexpected(ErrorReport(fmt::format("ktx2: {} levels, more than {}", level_count, kMaxKtx2Levels)));
    if (kKtx2HeaderSize + static_cast<std::uint64_t>(level_count) * kKtx2LevelEntrySize > bytes.size())
        return anvil::unexpected(ErrorReport("ktx2: level index runs past the end of the file"));
    std::vector<Ktx2Level> levels(level_count);
    for (std::uint32_t i = 0; i < level_count; ++i) {
        const std::size_t at = kKtx2HeaderSize + i * kKtx2LevelEntrySize;
        levels[i] = Ktx2Level{le64(bytes, at), le64(bytes, at + 8), le64(bytes, at + 16)};
        if (levels[i].offset > bytes.size() || levels[i].length > bytes.size() - levels[i].offset)
            return anvil::unexpected(ErrorReport(fmt::format("ktx2: level {} lies outside the file", i)));
    }

    if (vk_format != kVkFormatR8G8B8A8Srgb) return anvil::unexpected(ErrorReport("ktx2 image is not in sRGB format -- it must be"));
    if (scheme != 0 && scheme != 2)
        return anvil::unexpected(ErrorReport(fmt::format(
            "ktx2 supercompression `{}` is not supported. only zstd is supported", supercompression_name(scheme))));
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return anvil::unexpected(ErrorReport(fmt::format("image of {} x {} pixels is outside the limit of {} x {}", width,
                                                         height, kMaxImageSide, kMaxImageSide)));

    AnimationBin bin;
    bin.dimensions = UVec2{width, height};
    for (std::uint32_t i = 0; i < level_count; ++i) {
        const std::uint64_t w = std::max<std::uint32_t>(width >> i, 1);
        const std::uint64_t h = std::max<std::uint32_t>(height >> i, 1);
        const std::uint64_t expected = w * h * 4;  // at most 16384 * 16384 * 4
        const auto stored = bytes.subspan(static_cast<std::size_t>(levels[i].offset), static_cast<std::size_t>(levels[i].length));
        std::vector<std::uint8_t> level;
        if (scheme == 2) {
            // Decompressing into room for the expected size bounds what a lying file can cost;
            // a level that needs more room is of the wrong size either way.
            level.resize(static_cast<std::size_t>(expected));
            const std::size_t got = ZSTD_decompress(level.data(), level.size(), stored.data(), stored.size());
            if (ZSTD_isError(got)) {
                if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall)
                    return anvil::unexpected(ErrorReport("mismatched byte_length after decoding"));
                return anvil::unexpected(ErrorReport(
                    fmt::format("error: failed to decompress level {} because {}", i, ZSTD_getErrorName(got))));
            }
            if (got != levels[i].uncompressed_length) return anvil::unexpected(ErrorReport("mismatched byte_length after decoding"));
            level.resize(got);
        } else {
            level.assign(stored.begin(), stored.end());
        }
        if (level.size() != expected) return anvil::unexpected(ErrorReport("mismatched byte_length after decoding"));
        level.shrink_to_fit();
        bin.levels.push_back(std::move(level));
    }
    return bin;
}

}  // namespace kiln::kla
