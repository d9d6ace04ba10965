/*
 * Tests of the text and TOML forms of AssetId and TextureId. read_id wraps a value in a one-key
 * TOML document and reads it with read_toml<AssetId>, so every case is parsed as TOML first. A
 * TOML string is read as hex, and a TOML integer is read through its decimal digits as if they
 * were hex. Every failure must carry the reader's message and the position of the value.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/texture_id.hpp"

using namespace kiln::kla;

namespace {

// Reads the value of `id = <value>` as an AssetId.
TomlResult<AssetId> read_id(const std::string& value) {
    auto doc = parse_toml("id = " + value);
    EXPECT_TRUE(doc.has_value()) << value;
    return read_toml<AssetId>(*doc->find("id"));
}

struct IdCase {
    const char* toml;
    std::uint64_t id;
};

struct IdFailure {
    const char* toml;
    const char* message;
};

}  // namespace

TEST(AssetIdNotation, AcceptsHexStringsAndIntegersReadThroughTheirDigits) {
    // Integers are read through their decimal digits as hex. 1234 gives 0x1234, "0x10" is the TOML
    // integer 16 and gives 0x16, and 1_0 is the integer 10 and gives 0x10. A string may have a
    // leading plus, mixed case and any number of leading zeros.
    const IdCase cases[] = {
        {R"("1234")", 0x1234},
        {"1234", 0x1234},
        {R"("+ff")", 0xff},
        {R"("FFffFFffFFffFFff")", UINT64_MAX},
        {R"("000000000000000000001")", 1},
        {"0", 0},
        {"9999999999999999", 0x9999999999999999ull},
        {"0x10", 0x16},  // the TOML value 16, read through its decimal digits
        {"1_0", 0x10},
    };
    for (const auto& c : cases) {
        auto r = read_id(c.toml);
        ASSERT_TRUE(r.has_value()) << c.toml << ": " << r.error().message();
        EXPECT_EQ(to_u64(*r), c.id) << c.toml;
    }
}

TEST(AssetIdNotation, RejectsEverythingElseWithTheReadersMessage) {
    // Strings are refused with a 0x prefix, when empty, as a lone plus, when negative, with a
    // space or underscore, or with 17 significant digits. Integers are refused when negative or
    // too long. Other TOML types name their type; the date reads as a map.
    const IdFailure cases[] = {
        {R"("0xff")", R"(invalid value: string "0xff", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"("")", R"(invalid value: string "", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"("+")", R"(invalid value: string "+", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"("-1")", R"(invalid value: string "-1", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"(" 1")", R"(invalid value: string " 1", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"("1_0")", R"(invalid value: string "1_0", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {R"("10000000000000000")",
         R"(invalid value: string "10000000000000000", expected a hex-encoded integer between 0 and 2^64 - 1)"},
        {"-1", "invalid value: integer `-1`, expected a hex-encoded integer between 0 and 2^64 - 1"},
        {"10000000000000000",
         "invalid value: integer `10000000000000000`, expected a hex-encoded integer between 0 and 2^64 - 1"},
        {"1.5", "invalid type: floating point `1.5`, expected a hex-encoded integer between 0 and 2^64 - 1"},
        {"true", "invalid type: boolean `true`, expected a hex-encoded integer between 0 and 2^64 - 1"},
        {"[1]", "invalid type: sequence, expected a hex-encoded integer between 0 and 2^64 - 1"},
        {"1979-05-27", "invalid type: map, expected a hex-encoded integer between 0 and 2^64 - 1"},
    };
    for (const auto& c : cases) {
        auto r = read_id(c.toml);
        ASSERT_FALSE(r.has_value()) << c.toml;
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(r.error().position(), (TomlPosition{1, 6})) << c.toml;
    }
}

TEST(AssetIdNotation, PrintsLowerCaseHexWithoutPrefixOrLeadingZeros) {
    // Hex is lower case, with no prefix and no leading zeros, and zero prints as "0".
    EXPECT_EQ(to_hex(AssetId{0x1F3A}), "1f3a");
    EXPECT_EQ(to_hex(AssetId{0}), "0");
    EXPECT_EQ(to_hex(AssetId{UINT64_MAX}), "ffffffffffffffff");
}

TEST(TextureIdText, ParsesIdAndFrame) {
    // The text form is a hex id, then "::", then a decimal frame. A leading plus and leading zeros
    // are accepted, and the frame may go up to UINT32_MAX.
    const struct {
        const char* text;
        std::uint64_t id;
        std::uint32_t frame;
    } cases[] = {
        {"1f3a::0", 0x1f3a, 0},
        {"1F3A::+7", 0x1f3a, 7},
        {"ffffffffffffffff::4294967295", UINT64_MAX, 4294967295u},
        {"00001f3a::0007", 0x1f3a, 7},
    };
    for (const auto& c : cases) {
        auto r = TextureId::parse(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, (TextureId{AssetId{c.id}, c.frame})) << c.text;
        // The text form reads back to the same value.
        EXPECT_EQ(TextureId::parse(r->to_string()).value(), *r);
    }
}

TEST(TextureIdText, RejectsMalformedTextsNamingTheWholeText) {
    // A text without "::" has its own message.
    EXPECT_EQ(TextureId::parse("1f3a:0").error().message(), "no `::` found in TextureId");
    // Every other malformed text gets one message quoting the whole text. That covers an empty id
    // or frame, a second "::", a 0x prefix, a minus sign, a lone plus, an id over 64 bits and a
    // frame over 32 bits.
    for (const char* text : {"::0", "1f3a::", "1f3a::0::1", "0x1f::0", "-1::0", "10000000000000000::0",
                             "1f3a::4294967296", "1f3a::-1", "+::0"}) {
        auto r = TextureId::parse(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_EQ(r.error().message(),
                  std::string("invalid value: string \"") + text + "\", expected a string with a :: in it");
    }
}

TEST(TextureIdText, ReadsOnlyFromTomlStrings) {
    auto doc = parse_toml("a = \"1f3a::2\"\nb = 12");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(read_toml<TextureId>(*doc->find("a")).value(), (TextureId{AssetId{0x1f3a}, 2}));
    // Only TOML strings are read, so an integer is refused by its type.
    EXPECT_EQ(read_toml<TextureId>(*doc->find("b")).error().message(),
              "invalid type: integer `12`, expected a string with a :: in it");
}

TEST(TextureIdText, DebugFormQuotesTheIdInHex) {
    // The debug form quotes the id as lower-case hex and prints the frame in decimal.
    EXPECT_EQ((TextureId{AssetId{0x1F3A}, 4}).debug(), R"(TextureId { animation: "1f3a", frame: 4 })");
}
