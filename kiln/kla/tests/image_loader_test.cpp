/*
 * Checks the image loaders against files built in memory. load_png must turn 8-bit RGBA, RGB and
 * palette images, with their transparency, into bottom-up rows of B, G, R, A bytes, and refuse
 * other colour types with a message naming the meta path; a broken PNG gives the decoder's error
 * after "png: ". load_ktx2 must pass levels through unchanged, plain or zstd, and refuse other
 * formats, schemes, sizes and layouts with exact messages. load_image, given a meta path, reads
 * the .ktx2 beside it when present and falls back to the .png only when no .ktx2 exists, recording
 * the file it read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/image_loader.hpp"
#include "kiln/kla/tests/image_fixtures.hpp"
#include "kiln/kla/tests/temp_dir.hpp"

using namespace kiln::kla;
using namespace kiln::kla::testing;
namespace fs = std::filesystem;

namespace {

using Pixels = std::vector<std::uint8_t>;

// Every PNG case loads under this meta path, which the colour-type errors quote.
const MetaPath kMeta = MetaPath::make("sprites/hero.meta.toml").value();

// Goes through the real encoder, so each case is a whole PNG file.
KlaResult<AnimationBin> png(const PngSpec& spec) { return load_png(encode_png(spec), kMeta); }

// Four-byte pixels of an RGBA image, rows top to bottom.
Pixels rgba_rows(std::uint32_t width, std::uint32_t height) {
    // Channel values follow position: R = 10y + x, G = 100 + y, B = 200 + x, A = 50 + y, so pixel
    // (1, 2) is {21, 102, 201, 52}; at widths under 10 no two pixels share R, and the sizes used
    // keep every value under 256.
    Pixels out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            out.insert(out.end(), {static_cast<std::uint8_t>(10 * y + x), static_cast<std::uint8_t>(100 + y),
                                   static_cast<std::uint8_t>(200 + x), static_cast<std::uint8_t>(50 + y)});
    return out;
}

// What the loader hands on: bottom row first, bytes B, G, R, A.
Pixels bgra_bottom_up(const Pixels& rgba, std::uint32_t width, std::uint32_t height) {
    Pixels out;
    // `y-- > 0` walks y from height − 1 down to 0, which a `y >= 0` test on an unsigned y could
    // never end.
    for (std::uint32_t y = height; y-- > 0;)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[(y * width + x) * 4];
            // R and B swap places; G and A keep theirs.
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

}  // namespace

TEST(PngLoading, RgbaRowsComeOutBottomUpInBgrOrder) {
    // A single row, a single column and odd sizes, so a mix-up of width and height or of row order
    // fails at least one case.
    for (auto [w, h] : {std::pair{2u, 3u}, std::pair{3u, 1u}, std::pair{1u, 4u}, std::pair{5u, 5u}}) {
        const Pixels rgba = rgba_rows(w, h);
        auto bin = png(PngSpec{w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, rgba});
        // The streamed message, and with it bin.error(), is evaluated only when the assertion
        // fails.
        ASSERT_TRUE(bin.has_value()) << bin.error().render();
        EXPECT_EQ(bin->dimensions, (UVec2{w, h}));
        ASSERT_EQ(bin->levels.size(), 1u);
        EXPECT_EQ(bin->levels[0], bgra_bottom_up(rgba, w, h)) << w << "x" << h;
    }
}

TEST(PngLoading, ExpandsRgbPalettesAndTransparency) {
    // RGB: opaque alpha.
    auto rgb = png(PngSpec{2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 4, 5, 6}});
    ASSERT_TRUE(rgb.has_value()) << rgb.error().render();
    // RGB bytes 1, 2, 3 become 3, 2, 1 with alpha 255.
    EXPECT_EQ(rgb->levels[0], (Pixels{3, 2, 1, 255, 6, 5, 4, 255}));

    // A palette with and without its transparency chunk; 2-bit indices widen to 8.
    PngSpec palette{4, 1, SPNG_COLOR_TYPE_INDEXED, 2, false, {0b00011011}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}}};
    auto opaque = png(palette);
    ASSERT_TRUE(opaque.has_value()) << opaque.error().render();
    EXPECT_EQ(opaque->levels[0], (Pixels{30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 3, 2, 1, 255}));
    // Only the first two entries get an alpha; entries past the tRNS list stay at 255, as the next
    // check shows.
    palette.palette_alpha = Pixels{0, 128};
    auto transparent = png(palette);
    ASSERT_TRUE(transparent.has_value());
    EXPECT_EQ(transparent->levels[0], (Pixels{30, 20, 10, 0, 60, 50, 40, 128, 90, 80, 70, 255, 3, 2, 1, 255}));

    // An RGB colour key becomes alpha 0 for that colour.
    PngSpec keyed{2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 4, 5, 6}};
    keyed.transparent = std::array<std::uint16_t, 3>{4, 5, 6};
    // Only the second pixel matches the key {4, 5, 6}, so only its alpha drops to 0.
    EXPECT_EQ(png(keyed)->levels[0], (Pixels{3, 2, 1, 255, 6, 5, 4, 0}));

    // Interlaced images decode to the same pixels.
    const Pixels rgba = rgba_rows(9, 7);
    // 9 × 7 does not fill the 8 × 8 Adam7 pattern evenly, so the passes differ in size.
    auto interlaced = png(PngSpec{9, 7, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true, rgba});
    ASSERT_TRUE(interlaced.has_value()) << interlaced.error().render();
    EXPECT_EQ(interlaced->levels[0], bgra_bottom_up(rgba, 9, 7));
}

TEST(PngLoading, RefusesOtherColourTypesNamingTheAsset) {
    const struct {
        PngSpec spec;
        const char* type;
    } cases[] = {
        {PngSpec{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, {7}}, "L8"},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 4, false, {0x70}}, "L8"},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, {7, 8}}, "La8"},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, false, {0, 7}}, "L16"},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, false, {0, 1, 0, 2, 0, 3}}, "Rgb16"},
        {PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false, {0, 1, 0, 2, 0, 3, 0, 4}}, "Rgba16"},
    };
    // 4-bit grey is reported under the 8-bit name L8; each message quotes the type, the meta path
    // as MetaPath renders it, and the one supported type.
    for (const auto& c : cases) {
        auto r = png(c.spec);
        ASSERT_FALSE(r.has_value()) << c.type;
        EXPECT_EQ(r.error().message(), std::string("unexpected color-type: `") + c.type +
                                           "` in `MetaPath(\"sprites/hero.meta.toml\")`. We only support Rgba8");
    }
}

TEST(PngLoading, BrokenFilesGiveTheDecodersError) {
    const Pixels good = encode_png(PngSpec{4, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, rgba_rows(4, 4)});
    // Cuts at 0, at 8 (the signature alone), at 20 (inside IHDR), at 40 (just past it) and halfway
    // all fail with the decoder's message behind "png: ".
    for (std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{20}, std::size_t{40}, good.size() / 2}) {
        auto r = load_png(std::span(good.data(), cut), kMeta);
        ASSERT_FALSE(r.has_value()) << cut;
        EXPECT_TRUE(r.error().message().starts_with("png: ")) << r.error().message();
    }
    Pixels flipped = good;
    flipped[good.size() / 2] ^= 0xFF;  // inside the image data: its checksum no longer matches
    // Only failure is required here, not its message.
    EXPECT_FALSE(load_png(flipped, kMeta).has_value());
}

TEST(Ktx2Loading, LevelsPassThroughPlainOrZstd) {
    // Sizes follow the levels of a 5 × 3 image at four bytes a pixel: 5 × 3, 2 × 1 and 1 × 1, or
    // 60, 8 and 4 bytes.
    Pixels l0(5 * 3 * 4), l1(2 * 1 * 4), l2(4);
    for (std::size_t i = 0; i < l0.size(); ++i) l0[i] = static_cast<std::uint8_t>(i);
    l1.assign(l1.size(), 7);
    l2 = {1, 2, 3, 4};
    // Scheme 0 stores levels as they are and 2 compresses them with zstd; both must give back the
    // same bytes.
    for (std::uint32_t scheme : {0u, 2u}) {
        auto bin = load_ktx2(encode_ktx2(Ktx2Spec{5, 3, 43, scheme, 3, {l0, l1, l2}}));
        ASSERT_TRUE(bin.has_value()) << bin.error().render();
        EXPECT_EQ(bin->dimensions, (UVec2{5, 3}));
        EXPECT_EQ(bin->levels, (std::vector<Pixels>{l0, l1, l2})) << scheme;
    }
    // A level count of 0 means one level.
    auto single = load_ktx2(encode_ktx2(Ktx2Spec{1, 1, 43, 0, 0, {{9, 9, 9, 9}}}));
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->levels.size(), 1u);
}

TEST(Ktx2Loading, RefusesOtherFormatsAndBrokenFiles) {
    const Pixels pixel{1, 2, 3, 4};
    const struct {
        Pixels bytes;
        const char* message;
    } cases[] = {
        {encode_ktx2(Ktx2Spec{1, 1, 37, 0, 1, {pixel}}), "ktx2 image is not in sRGB format -- it must be"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 3, 1, {pixel}}),
         "ktx2 supercompression `ZLIB` is not supported. only zstd is supported"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 1, 1, {pixel}}),
         "ktx2 supercompression `BasisLZ` is not supported. only zstd is supported"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 7, 1, {pixel}}), "ktx2 supercompression `7` is not supported. only zstd is supported"},
        {encode_ktx2(Ktx2Spec{2, 1, 43, 0, 1, {pixel}}), "mismatched byte_length after decoding"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 2, 1, {pixel}, 5}), "mismatched byte_length after decoding"},
        {encode_ktx2(Ktx2Spec{2, 2, 43, 2, 1, {Pixels(32, 1)}}), "mismatched byte_length after decoding"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 0, 33, {}}), "ktx2: 33 levels, more than 32"},
        {encode_ktx2(Ktx2Spec{20000, 1, 43, 0, 1, {pixel}}), "image of 20000 x 1 pixels is outside the limit of 16384 x 16384"},
        {encode_ktx2(Ktx2Spec{1, 1, 43, 0, 2, {pixel}}), "ktx2: level index runs past the end of the file"},
        {Pixels(79, 0), "ktx2: file of 79 bytes is shorter than the header"},
        {Pixels(100, 0), "ktx2: wrong file identifier"},
    };
    // Several cases break more than one rule, so the messages also fix the order of the checks:
    // the 20000 × 1 file has the wrong byte length too but reports the size limit, and the
    // 33-level file has no index at all but reports the count. The two-level file is 80 + 24 + 4 =
    // 108 bytes, while a two-entry index needs 80 + 48 = 128.
    for (const auto& c : cases) {
        auto r = load_ktx2(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // A zstd level that does not decompress.
    Pixels corrupt = encode_ktx2(Ktx2Spec{1, 1, 43, 2, 1, {pixel}});
    // 80 header bytes plus one 24-byte index entry put the level's first byte here.
    corrupt[80 + 24] ^= 0xFF;  // the frame's magic number
    auto r = load_ktx2(corrupt);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message().starts_with("error: failed to decompress level 0 because ")) << r.error().message();
    // A level pointing past the file.
    Pixels short_file = encode_ktx2(Ktx2Spec{1, 1, 43, 0, 1, {pixel}});
    // The one level's four bytes now end a byte past the file.
    short_file.resize(short_file.size() - 1);
    EXPECT_EQ(load_ktx2(short_file).error().message(), "ktx2: level 0 lies outside the file");
}

TEST(ImageFiles, Ktx2WinsWhenReadableAndPngIsTheFallback) {
    TempDir temp;
    const fs::path& dir = temp.path();
    auto write = [&](const std::string& name, const Pixels& bytes) { temp.write(name, bytes); };
    // Every PNG holds the pixel 1, 2, 3, 4 and every KTX2 other bytes, so the result shows which
    // file was read.
    write("both.png", encode_png(PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {1, 2, 3, 4}}));
    write("both.ktx2", encode_ktx2(Ktx2Spec{1, 1, 43, 0, 1, {{9, 8, 7, 6}}}));
    write("only.png", encode_png(PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {1, 2, 3, 4}}));
    write("damaged.png", encode_png(PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {1, 2, 3, 4}}));
    // Ten bytes: a KTX2 that exists but is shorter than its header.
    write("damaged.ktx2", Pixels(10, 0));
    write("unreadable.png", encode_png(PngSpec{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {1, 2, 3, 4}}));
    // A directory under the KTX2 name makes reading it fail with an OS error instead of a missing
    // file.
    fs::create_directory(dir / "unreadable.ktx2");

    FileSystemLoader folder(dir.native());
    auto reader = folder.binary_reader();
    // Loads the image for name.meta.toml in the folder and returns it with the files the context
    // recorded as read.
    auto load = [&](const std::string& name) {
        const MetaPath meta = MetaPath::make((dir / (name + ".meta.toml")).native()).value();
        DataFileContext context(*reader, meta, true);
        auto bin = load_image(context);
        return std::pair{std::move(bin), context.take_read_files()};
    };
    auto [both, both_files] = load("both");
    ASSERT_TRUE(both.has_value());
    // KTX2 bytes come out as stored, with no channel swap, unlike the PNG's 1, 2, 3, 4 that
    // becomes 3, 2, 1, 4.
    EXPECT_EQ(both->levels[0], (Pixels{9, 8, 7, 6}));
    // Only the KTX2 is recorded; the PNG beside it is never read.
    EXPECT_EQ(both_files, (std::vector<std::string>{(dir / "both.ktx2").native()}));
    auto [only, only_files] = load("only");
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->levels[0], (Pixels{3, 2, 1, 4}));
    EXPECT_EQ(only_files, (std::vector<std::string>{(dir / "only.png").native()}));
    auto [damaged, damaged_files] = load("damaged");
    // The broken KTX2's own error comes back, not the valid PNG.
    EXPECT_EQ(damaged.error().message(), "ktx2: file of 10 bytes is shorter than the header");
    // A KTX2 that is there but cannot be read is no missing one: no fallback to the PNG.
    auto [unreadable, unreadable_files] = load("unreadable");
    ASSERT_FALSE(unreadable.has_value());
    // The chain holds the path context first, then the OS message.
    EXPECT_EQ(unreadable.error().chain(), (std::vector<std::string>{"path is `" + (dir / "unreadable.ktx2").native() + "`",
                                                                    "Is a directory (os error 21)"}));
    // A failed read records no file.
    EXPECT_TRUE(unreadable_files.empty());
    auto [missing, missing_files] = load("missing");
    // With neither file there, the error names the PNG path, the last one tried.
    EXPECT_EQ(missing.error().message(), "path is `" + (dir / "missing.png").native() + "`");
    EXPECT_TRUE(missing_files.empty());
}
