/*
 * Checks the base64 codec against fixed vectors, random round trips of every length below 200, a
 * table of rejected inputs with their exact messages, the trimming decoder, and decoding into a
 * caller's buffer. Text goes in through span_of, and decoded bytes come back through text_of so
 * they compare as strings.
 */
#include "kiln/kla/base64.hpp"

#include <random>

#include <gtest/gtest.h>

namespace kiln::kla {
namespace {

// Turns decoded bytes into a string so results compare directly with string literals.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
// Views the characters of s as unsigned bytes without copying, so the span is valid only while s
// is.
std::span<const std::uint8_t> span_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // Lengths 0 to 6 cover every remainder modulo 3, so both padding forms and no padding appear;
    // the last two rows reach the '/' and '+' symbols.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : rows) {
        EXPECT_EQ(base64_encode(span_of(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(text_of(*decoded), plain);
    }
}

TEST(Base64, RoundTripsEveryLength) {
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 200; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64_encode(bytes);
        // Padding is always written, so even n = 1 gives four symbols.
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, bytes);
    }
}

TEST(Base64, RefusesEveryNonCanonicalFormWithItsText) {
    struct Row {
        std::string_view text;
        std::string_view message;
    };
    // A symbol error gives the byte's decimal value and offset, e.g. '!' is 33; a length error
    // gives the whole length; a last-symbol error names a final data symbol whose unused low bits
    // are not zero, as in "Zh==" against the valid "Zg==".
    const Row rows[] = {
        {"Zg", "Invalid padding"},                      // padding missing
        {"Zg=", "Invalid padding"},                     // one "=" short
        {"Zm9vYg", "Invalid padding"},
        {"Zg===", "Invalid symbol 61, offset 2."},     // "=" inside a whole quad
        {"Zm9v====", "Invalid symbol 61, offset 4."},  // padding after no symbol
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"=Zm9", "Invalid symbol 61, offset 0."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zm=v", "Invalid symbol 61, offset 2."},       // a symbol after padding names the padding
        {"Zm!v", "Invalid symbol 33, offset 2."},
        {"Zm9vZm9v!m9v", "Invalid symbol 33, offset 8."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},    // a stray line end
        {"A!AAAAAA#", "Invalid symbol 35, offset 8."}, // the lone trailing byte is named first
        {"Zm9vY", "Invalid input length: 5"},
        {"Y", "Invalid input length: 1"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vYmF=", "Invalid last symbol 70, offset 6."},
        {"Zm-v", "Invalid symbol 45, offset 2."},       // the URL-safe alphabet is not taken
    };
    for (const Row& row : rows) {
        auto decoded = base64_decode(row.text);
        ASSERT_FALSE(decoded) << row.text;
        EXPECT_EQ(decoded.error().message(), row.message) << row.text;
    }
}

TEST(Base64, TrimsUnicodeWhiteSpaceAndCountsOffsetsInTheTrimmedText) {
    // Leading and trailing line ends, tabs and spaces are stripped before decoding.
    auto decoded = base64_decode_trimmed("\n\t  Zm9v \r\n");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text_of(*decoded), "foo");
    // U+3000 and U+00A0 are white space too.
    decoded = base64_decode_trimmed("\u3000\u00a0Zm9vYg==\u2029");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text_of(*decoded), "foob");

    auto bad = base64_decode_trimmed("\u3000 Zm!v ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (Base64Error{Base64Error::Kind::InvalidSymbol, 2, '!', 0}));
    bad = base64_decode_trimmed("  Zm9vY  ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid input length: 5");
    // White space inside the text is not skipped.
    bad = base64_decode_trimmed("Zm9v\nZm9v");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Invalid symbol 10, offset 4.");
}

TEST(Base64, DecodingIntoReusesTheBuffer) {
    // Starting from 100 bytes of 7 shows the decoded bytes replace the contents instead of being
    // appended, while the capacity is kept.
    std::vector<std::uint8_t> out(100, 7);
    ASSERT_TRUE(base64_decode_into("Zm9v", out));
    EXPECT_EQ(text_of(out), "foo");
    EXPECT_GE(out.capacity(), 100u);
}

}  // namespace
}  // namespace kiln::kla
