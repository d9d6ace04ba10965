// The reading rules every game kind's record follows, shown on the container, `NoAssetProperties`
// and `GmTileset`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/tests/record_test_support.hpp"
#include "velmora/assets/translation_table.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::AssetId;
using kiln::kla::NoAssetProperties;
using testing::expect_error;
using testing::read_props;

// Each record type gets the same body without an `asset_properties` key, and each must report the
// same message, key path and position.
TEST(MetaPropContainer, EveryGameRecordRequiresAssetProperties) {
    const std::string body = "[other]\nx = 1";
    const testing::ExpectedError want{"missing field `asset_properties`", "", 1, 1};
    expect_error<NoAssetProperties>(body, want);
    expect_error<GmTileset>(body, want);
    expect_error<l10n::L10nMetaData>(body, want);
    expect_error<T2Asset>(body, want);
    expect_error<MagicEnumMetaData>(body, want);
    expect_error<TranslationTable>(body, want);
}

TEST(MetaPropContainer, ASyntaxErrorFailsTheReadWithItsPosition) {
    auto r = read_props<NoAssetProperties>("[asset_properties]\nx = = 1");
    ASSERT_FALSE(r.has_value());
    // cause looks through the report for the TOML error; a null result means the failure came from
    // somewhere other than TOML.
    const kiln::kla::TomlError* toml = r.error().cause<kiln::kla::TomlError>();
    ASSERT_NE(toml, nullptr);
    EXPECT_TRUE(toml->is_syntax_error());
    EXPECT_EQ(toml->position().line, 6u);
    EXPECT_NE(r.error().render().find("6 | x = = 1"), std::string::npos) << r.error().render();
}

// Only the value's shape is checked. A table with any keys, an array of any elements and a
// date-time are all taken, while every scalar is refused.
TEST(NoAssetProperties, AcceptsTablesArraysAndDateTimesOnly) {
    for (const char* ok : {"[asset_properties]", "asset_properties = {}", "asset_properties = []",
                           "asset_properties = [1, \"two\", {}]", "[asset_properties]\nanything = [1, { b = 2 }]",
                           "asset_properties = 1979-05-27T07:32:00Z"})
        EXPECT_TRUE(read_props<NoAssetProperties>(ok).has_value()) << ok;
    struct Case {
        const char* body;
        const char* message;
    };
    for (const Case& c : {
             Case{"asset_properties = \"x\"", "invalid type: string \"x\", expected struct NoAssetProperties"},
             Case{"asset_properties = 5", "invalid type: integer `5`, expected struct NoAssetProperties"},
             Case{"asset_properties = 1.5", "invalid type: floating point `1.5`, expected struct NoAssetProperties"},
             Case{"asset_properties = true", "invalid type: boolean `true`, expected struct NoAssetProperties"},
         })
        expect_error<NoAssetProperties>(c.body, {c.message, "asset_properties", 5, 20});
}

// A failed read is recorded with its rendering and a default GmTileset is returned, so the
// equality check that follows fails readably instead of crashing.
GmTileset tileset(const std::string& body) {
    auto r = read_props<GmTileset>(body);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : r.error().render());
    return r ? *r : GmTileset{};
}

// target_animation is read as hex digits however it is written. It may be a string with an
// optional `+` and digits of either case, or a TOML integer whose decimal digits are read as hex,
// so 1234 becomes 0x1234. size takes the whole u32 range from 0 to 4294967295, and the id takes
// the whole 64-bit range.
TEST(GmTilesetRecord, ReadsTheSizeAndTheAnimationIdInEveryNotation) {
    struct Case {
        const char* body;
        GmTileset want;
    };
    for (const Case& c : {
             Case{"[asset_properties]\nsize = 16\ntarget_animation = \"1f3a\"", {16, AssetId{0x1F3A}}},
             Case{"[asset_properties]\nsize = 16\ntarget_animation = \"+1F3A\"", {16, AssetId{0x1F3A}}},
             Case{"[asset_properties]\nsize = 16\ntarget_animation = 1234", {16, AssetId{0x1234}}},
             // The TOML integer 0x10 is the number 16, whose digits read as the id 0x16.
             Case{"[asset_properties]\nsize = 16\ntarget_animation = 0x10", {16, AssetId{0x16}}},
             Case{"[asset_properties]\nsize = 0\ntarget_animation = \"0\"", {0, AssetId{0}}},
             Case{"[asset_properties]\nsize = 4294967295\ntarget_animation = \"ffffffffffffffff\"",
                  {4294967295u, AssetId{0xFFFFFFFFFFFFFFFF}}},
             // Other keys, in the record and beside it, are skipped.
             Case{"[asset_properties]\nSize = 3\nsize = 8\ntarget_animation = \"a\"\nnote = [1]\n[extra]\nx = 1",
                  {8, AssetId{0xA}}},
             // The array form; elements past the second are ignored.
             Case{"asset_properties = [16, \"1f3a\"]", {16, AssetId{0x1F3A}}},
             Case{"asset_properties = [16, \"1f3a\", 3]", {16, AssetId{0x1F3A}}},
         })
        EXPECT_EQ(tileset(c.body), c.want) << c.body;
}

TEST(GmTilesetRecord, RefusedValuesNameTheTypeKeyPathAndPosition) {
    // A valid id, so the size cases fail on size alone.
    const std::string id = "\ntarget_animation = \"1\"";
    struct Case {
        std::string body;
        testing::ExpectedError want;
    };
    const std::vector<Case> cases = {
        {"[asset_properties]\nsize = 16.0" + id, {"invalid type: floating point `16.0`, expected u32", "asset_properties.size", 6, 8}},
        {"[asset_properties]\nsize = \"16\"" + id, {"invalid type: string \"16\", expected u32", "asset_properties.size", 6, 8}},
        {"[asset_properties]\nsize = -1" + id, {"invalid value: integer `-1`, expected u32", "asset_properties.size", 6, 8}},
        {"[asset_properties]\nsize = 4294967296" + id, {"invalid value: integer `4294967296`, expected u32", "asset_properties.size"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = -5", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation", 7, 20}},
        {"[asset_properties]\nsize = 1\ntarget_animation = \"\"", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = \"+\"", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = \"0x10\"", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = \"1g\"", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = 10000000000000000", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = 1.5", {"invalid type: floating point `1.5`, expected a hex-encoded integer", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = [1]", {"invalid type: sequence, expected a hex-encoded integer", "asset_properties.target_animation"}},
        {"[asset_properties]\nsize = 1\ntarget_animation = 1979-05-27", {"expected a hex-encoded integer between 0 and 2^64 - 1", "asset_properties.target_animation"}},
        // Missing fields are named after the table's last key, in declaration order.
        {"[asset_properties]\nnote = 1", {"missing field `size`", "asset_properties", 5, 1}},
        {"[asset_properties]\nsize = 16", {"missing field `target_animation`", "asset_properties"}},
        {"[asset_properties]\nSize = 16\ntarget_animation = \"1\"", {"missing field `size`", "asset_properties"}},
        {"asset_properties = [16]", {"invalid length 1, expected struct GmTileset with 2 elements", "asset_properties", 5, 20}},
        {"asset_properties = []", {"invalid length 0, expected struct GmTileset with 2 elements", "asset_properties"}},
        {"asset_properties = \"x\"", {"invalid type: string \"x\", expected struct GmTileset", "asset_properties"}},
        // A date-time is a table without known keys.
        {"asset_properties = 1979-05-27", {"missing field `size`", "asset_properties"}},
        {"[asset_properties]\nsize = 1\nsize = 2", {"", ""}},
    };
    for (const Case& c : cases) {
        // An empty message cannot be checked through expect_error, because every message contains
        // the empty string. It therefore marks the case whose only requirement is that TOML's own
        // syntax check fails.
        if (c.want.message.empty()) {
            // TOML itself refuses a repeated key.
            auto r = read_props<GmTileset>(c.body);
            ASSERT_FALSE(r.has_value());
            EXPECT_TRUE(r.error().cause<kiln::kla::TomlError>()->is_syntax_error());
            continue;
        }
        expect_error<GmTileset>(c.body, c.want);
    }
}

// The rendering is checked in full: a header with line and column, the source line behind a gutter
// showing its number, a caret under column 8 where `"16"` begins, and the message followed by its
// key path.
TEST(GmTilesetRecord, TheRenderingShowsTheLineTheKeyPathAndTheMessage) {
    auto r = read_props<GmTileset>("[asset_properties]\nsize = \"16\"\ntarget_animation = \"1\"");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().render(),
              "TOML parse error at line 6, column 8\n"
              "  |\n"
              "6 | size = \"16\"\n"
              "  |        ^\n"
              "invalid type: string \"16\", expected u32 for key `asset_properties.size`");
}

}  // namespace
}  // namespace velmora::assets
