// The date surface text codec: round trips, the writer's header, white space, every base64 and
// inflate failure, surplus and short payloads, and bounded memory for a stream that claims much.
#include "velmora/runner/api/date_surface_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "anvil/util/white_space.hpp"
#include "kiln/kla/base64.hpp"
#include "kiln/kla/bounded_inflate.hpp"
#include "velmora/runner/api/testing/varied_picture.hpp"

namespace velmora::runner::api {
namespace {

namespace kla = kiln::kla;

// The surface every decode expects: 226 × 166 pixels at 4 bytes each is 150064 bytes.
constexpr std::uint32_t kW = 226, kH = 166;
constexpr std::size_t kPayload = 150064;

using testing::varied_picture;

// Builds text the way the encoder does, from any payload, so tests can make payloads of the wrong
// length or content.
std::string text_of(std::span<const std::uint8_t> payload) {
    return kla::base64_encode(kla::compress_zlib(payload, 6));
}

// "ok" or the error's message, decoded with fresh buffers each call.
std::string decode_error(std::string_view text, std::uint32_t w = kW, std::uint32_t h = kH) {
    DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    auto r = decode_date_surface_text(text, w, h, scratch, pixels);
    return r ? "ok" : r.error().message();
}

TEST(DateSurfaceText, RoundTripsTheWholeSurfaceWithTheWritersHeader) {
    EXPECT_EQ(date_surface_payload_size(kW, kH), kPayload);
    const std::vector<std::uint8_t> picture = varied_picture();
    const std::optional<std::string> text = encode_date_surface_text(picture);
    ASSERT_TRUE(text.has_value());
    const auto stream = kla::base64_decode(*text);
    ASSERT_TRUE(stream.has_value());
    // 0x78 0x9C are the zlib header bytes for the default compression level.
    ASSERT_GE(stream->size(), 2u);
    EXPECT_EQ((*stream)[0], 0x78);
    EXPECT_EQ((*stream)[1], 0x9C);
    // The encoder writes no white space at all, so the text is a single line.
    EXPECT_EQ(text->find_first_of(" \n\r\t"), std::string::npos) << "one line";

    DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(decode_date_surface_text(*text, kW, kH, scratch, pixels).has_value());
    EXPECT_EQ(pixels, picture);
    // The buffers are reused by the next decode.
    ASSERT_TRUE(decode_date_surface_text(*text, kW, kH, scratch, pixels).has_value());
    // A second decode into the same scratch and pixels gives the same picture.
    EXPECT_EQ(pixels, picture);
}

TEST(DateSurfaceText, TransparentBlackInflatesToZeros) {
    const std::vector<std::uint8_t> black(kPayload, 0);
    const std::string text = *encode_date_surface_text(black);
    const auto stream = kla::base64_decode(text);
    // The encoder's stream inflates back to the zeros under a 1 MiB bound.
    const auto inflated = kla::inflate_bounded(*stream, kla::Compression::Zlib, {1 << 20});
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(*inflated, black);
}

TEST(DateSurfaceText, WhiteSpaceAroundTheTextIsDropped) {
    const std::vector<std::uint8_t> picture = varied_picture();
    const std::string text = text_of(picture);
    // Besides ASCII, the trim also drops the ideographic space, the no-break space and the
    // paragraph separator.
    for (const std::string& around : {std::string(" \n\t"), std::string("\r\n"), std::string("\u3000\u00a0\u2029")}) {
        DateSurfaceScratch scratch;
        std::vector<std::uint8_t> pixels;
        ASSERT_TRUE(decode_date_surface_text(around + text + around, kW, kH, scratch, pixels).has_value());
        EXPECT_EQ(pixels, picture);
    }
}

// Base64 is checked first, then the inflate, then the byte count. White space is trimmed only at
// the ends, so a newline inside the text is a bad symbol at its offset, and "  AQIDB\n" has length
// 5 after trimming. "AQIDBB==" has unused bits set in its last symbol. "AQIDBA==" is valid base64
// whose 4 bytes are not a zlib stream.
TEST(DateSurfaceText, EveryFailureHasItsText) {
    const std::string good = text_of(varied_picture());
    std::string broken_line = good;
    broken_line.insert(8, "\n");
    std::string url_safe = good;
    url_safe[4] = '-';
    std::string unpadded = kla::base64_encode(std::vector<std::uint8_t>{1, 2, 3, 4});  // "AQIDBA=="
    ASSERT_EQ(unpadded, "AQIDBA==");
    const struct {
        std::string text;
        std::string expected;
    } rows[] = {
        {broken_line, "Invalid symbol 10, offset 8."},
        {url_safe, "Invalid symbol 45, offset 4."},
        {"AQIDBA", "Invalid padding"},
        {"AQIDBAU", "Invalid padding"},
        {"AQIDBA=", "Invalid padding"},
        {"AQIDB", "Invalid input length: 5"},
        {"  AQIDB\n", "Invalid input length: 5"},
        {"A", "Invalid input length: 1"},
        {"AQIDBB==", "Invalid last symbol 66, offset 5."},
        {"AQ=DBA==", "Invalid symbol 61, offset 2."},
        {"AQIDBA==", "corrupt deflate stream"},
        {kla::base64_encode(std::vector<std::uint8_t>(10, 0)), "corrupt deflate stream"},
        {"", "date surface text holds 0 bytes of pixels, expected 150064"},
        {text_of(std::vector<std::uint8_t>(100, 7)), "date surface text holds 100 bytes of pixels, expected 150064"},
    };
    // Only the first 40 characters of a failing row are shown.
    for (const auto& row : rows) EXPECT_EQ(decode_error(row.text), row.expected) << row.text.substr(0, 40);
}

// Flipping a bit of the stream's last byte, inside its closing checksum, is caught. This shows the
// decoder reads to the end of the stream even though the surface ends halfway through.
TEST(DateSurfaceText, AWrongChecksumIsCorruptEvenPastThePayload) {
    std::vector<std::uint8_t> long_payload = varied_picture();
    long_payload.resize(kPayload * 2, 9);
    std::vector<std::uint8_t> stream = kla::compress_zlib(long_payload, 6);
    stream.back() ^= 1;
    EXPECT_EQ(decode_error(kla::base64_encode(stream)), "corrupt deflate stream");
}

// A payload longer than the surface gives just its first kPayload bytes.
TEST(DateSurfaceText, SurplusIsIgnoredAndAStreamThatStopsEarlyKeepsWhatItGave) {
    std::vector<std::uint8_t> picture = varied_picture();
    std::vector<std::uint8_t> long_payload = picture;
    long_payload.resize(kPayload + 5000, 42);
    DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(decode_date_surface_text(text_of(long_payload), kW, kH, scratch, pixels).has_value());
    EXPECT_EQ(pixels, picture);
    // Bytes after the end of the stream are never read.
    std::vector<std::uint8_t> stream = kla::compress_zlib(picture, 6);
    // Bytes after the zlib stream's end are not part of it and do not fail the decode.
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    ASSERT_TRUE(decode_date_surface_text(kla::base64_encode(stream), kW, kH, scratch, pixels).has_value());
    EXPECT_EQ(pixels, picture);

    // Stored (uncompressed) blocks make the cut point easy to place: the first block holds the
    // whole payload, and the stream is cut inside the second one.
    long_payload.assign(kPayload * 2, 0);
    for (std::size_t i = 0; i < kPayload; ++i) long_payload[i] = picture[i];
    std::vector<std::uint8_t> stored = kla::compress_zlib(long_payload, 0);
    // Three quarters of a stream holding about 2 × 150064 bytes still carries more than the
    // surface, so the decode succeeds.
    stored.resize(stored.size() * 3 / 4);
    ASSERT_TRUE(decode_date_surface_text(kla::base64_encode(stored), kW, kH, scratch, pixels).has_value());
    EXPECT_EQ(pixels, picture);
    // A third of that leaves about a quarter of the stream, fewer than kPayload bytes, so the
    // byte-count error follows.
    stored.resize(stored.size() / 3);
    EXPECT_TRUE(decode_error(kla::base64_encode(stored)).starts_with("date surface text holds "));
}

TEST(DateSurfaceText, AStreamThatClaimsMuchCostsOnlyTheSurface) {
    // 16 MiB of zeros in a small text.
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 24, 0);
    // Level 1 makes 16 MiB of zeros into a short text.
    const std::vector<std::uint8_t> stream = kla::compress_zlib(zeros, 1);
    DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(decode_date_surface_text(kla::base64_encode(stream), kW, kH, scratch, pixels).has_value());
    EXPECT_EQ(pixels.size(), kPayload);
    // The output is the surface's size and never grew past it, however much the stream claims.
    EXPECT_LE(pixels.capacity(), kPayload) << "never grown past the surface";
}

// The width and height are given in pixels of 4 bytes each; byte 0 and byte 2 of every pixel are
// exchanged.
TEST(FlipRowsSwapRedBlue, OddAndEvenHeights) {
    // 2 × 3: rows A, B, C become C, B, A with red and blue exchanged in every pixel.
    std::vector<std::uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8,  //
                                   11, 12, 13, 14, 15, 16, 17, 18,  //
                                   21, 22, 23, 24, 25, 26, 27, 28};
    flip_rows_swap_red_blue(p, 2, 3);
    EXPECT_EQ(p, (std::vector<std::uint8_t>{23, 22, 21, 24, 27, 26, 25, 28,  //
                                            13, 12, 11, 14, 17, 16, 15, 18,  //
                                            3, 2, 1, 4, 7, 6, 5, 8}));
    std::vector<std::uint8_t> q = {1, 2, 3, 4, 5, 6, 7, 8};
    // With 1 column and 2 rows, the two pixels trade places and each has its red and blue
    // exchanged.
    flip_rows_swap_red_blue(q, 1, 2);
    EXPECT_EQ(q, (std::vector<std::uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));
    std::vector<std::uint8_t> one = {1, 2, 3, 4};
    // A single row stays in place and only swaps red and blue.
    flip_rows_swap_red_blue(one, 1, 1);
    EXPECT_EQ(one, (std::vector<std::uint8_t>{3, 2, 1, 4}));
}

// Every code point is checked against ICU's White_Space property.
TEST(DateSurfaceText, TrimmedWhiteSpaceIsTheUnicodeProperty) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(anvil::util::is_white_space(static_cast<char32_t>(c)), bool(u_isUWhiteSpace(c))) << std::hex << c;
}

}  // namespace
}  // namespace velmora::runner::api
