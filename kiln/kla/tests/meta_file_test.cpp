/*
 * Checks how meta files are read. parse_meta_properties pulls the id, kind and required assets out
 * of the `meta_properties` value, which may be written as a table, dotted keys, an inline table or
 * a positional array. parse_asset_properties reads the `asset_properties` value into a kind's own
 * type and never looks at `meta_properties`. A failure comes back as a report whose TomlError
 * cause carries a message, a line and column, and a key path, and render() quotes the failing
 * line. The tests compare exact messages, so the reader's wording is part of what they pin down.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kla/meta_file.hpp"

using namespace kiln::kla;

namespace {

// The second required asset is written as a bare integer, and its digits are read as hex, so 4660
// gives 0x4660, the same as a string would.
constexpr const char* kWorkedExample = R"([meta_properties]
id = "3f9a0c5e71d24b68"
asset_kind = "Gml"
required_assets = ["1a2b3c4d5e6f7081", 4660]

[asset_properties]
)";

// Returns the cause's message, or "<ok>" when parsing succeeds, so a text that wrongly parses
// shows up as a plain mismatch and no error is read from a success.
std::string meta_error(const std::string& text) {
    auto r = parse_meta_properties(text);
    if (r) return "<ok>";
    return r.error().cause<TomlError>()->message();
}

}  // namespace

TEST(MetaFile, WorkedExampleParses) {
    auto meta = parse_meta_properties(kWorkedExample);
    ASSERT_TRUE(meta.has_value()) << meta.error().render();
    EXPECT_EQ(meta->id, AssetId{0x3f9a0c5e71d24b68});
    EXPECT_EQ(meta->asset_kind, "Gml");
    EXPECT_EQ(meta->required_assets, (std::vector<AssetId>{AssetId{0x1a2b3c4d5e6f7081}, AssetId{0x4660}}));
    EXPECT_TRUE(parse_asset_properties<NoAssetProperties>(kWorkedExample).has_value());

    // Without its last line the listing still reads it, but the kind's read fails.
    std::string without = kWorkedExample;
    // Resizing to the header's offset drops the header and everything after it but keeps the blank
    // line before it.
    without.resize(without.find("[asset_properties]"));
    EXPECT_TRUE(parse_meta_properties(without).has_value());
    auto props = parse_asset_properties<NoAssetProperties>(without);
    ASSERT_FALSE(props.has_value());
    EXPECT_EQ(props.error().cause<TomlError>()->message(), "missing field `asset_properties`");
}

TEST(MetaFile, MetaPropertiesForms) {
    // A positional array gives id, kind and required assets in that order: a missing third element
    // leaves the list empty, and a fourth is ignored. Unknown keys are skipped, including the
    // misspelt `required_asset` and the nested `extra` table. Integer ids are read as hex digits,
    // so 5 gives 0x5.
    const struct {
        const char* text;
        std::uint64_t id;
        const char* kind;
        std::size_t required;
    } cases[] = {
        {R"(meta_properties = ["1a", "Gml"])", 0x1a, "Gml", 0},
        {R"(meta_properties = ["1a", "Gml", ["2b"], "ignored"])", 0x1a, "Gml", 1},
        {"meta_properties = { id = 5, asset_kind = \"Font\", required_asset = [1] }", 0x5, "Font", 0},
        {"[meta_properties]\nid = 5\nasset_kind = \"Font\"\nrequired_assets = []\nextra = { x = 1 }", 0x5, "Font", 0},
        {"meta_properties.id = 7\nmeta_properties.asset_kind = \"Shape\"", 0x7, "Shape", 0},
    };
    for (const auto& c : cases) {
        auto r = parse_meta_properties(c.text);
        ASSERT_TRUE(r.has_value()) << c.text << "\n" << r.error().render();
        EXPECT_EQ(r->id, AssetId{c.id});
        EXPECT_EQ(r->asset_kind, c.kind);
        EXPECT_EQ(r->required_assets.size(), c.required);
    }
}

TEST(MetaFile, MetaPropertiesErrors) {
    // Missing fields are reported in declaration order, id before asset_kind, so a table with
    // neither names `id`. A date is read like a table with no fields, which also gives `missing
    // field id`. A short array reports its length against the three elements.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[other]\nx = 1", "missing field `meta_properties`"},
        {"[meta_properties]\nasset_kind = \"Gml\"", "missing field `id`"},
        {"[meta_properties]\nid = 1", "missing field `asset_kind`"},
        {"[meta_properties]\nname = 1", "missing field `id`"},
        {"meta_properties = 5", "invalid type: integer `5`, expected struct MetaProperties"},
        {"meta_properties = \"x\"", "invalid type: string \"x\", expected struct MetaProperties"},
        {"meta_properties = []", "invalid length 0, expected struct MetaProperties with 3 elements"},
        {"meta_properties = [\"1a\"]", "invalid length 1, expected struct MetaProperties with 3 elements"},
        {"meta_properties = 1979-05-27", "missing field `id`"},
        {"[meta_properties]\nid = 1\nasset_kind = 3", "invalid type: integer `3`, expected a string"},
        {"[meta_properties]\nid = 1\nasset_kind = \"Gml\"\nrequired_assets = \"1\"",
         "invalid type: string \"1\", expected a sequence"},
        {"[meta_properties]\nid = 1\nasset_kind = \"Gml\"\nrequired_assets = [1, 2.5]",
         "invalid type: floating point `2.5`, expected a hex-encoded integer between 0 and 2^64 - 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(meta_error(c.text), c.message) << c.text;
}

TEST(MetaFile, FirstFailureInDocumentOrderWithItsPosition) {
    // Both values are wrong; the one written first is reported, whatever the key names' order.
    const char* text = "[meta_properties]\nrequired_assets = [\"zz\"]\nasset_kind = 1\nid = 2\n";
    auto r = parse_meta_properties(text);
    ASSERT_FALSE(r.has_value());
    const TomlError& e = *r.error().cause<TomlError>();
    EXPECT_EQ(e.message(), R"(invalid value: string "zz", expected a hex-encoded integer between 0 and 2^64 - 1)");
    EXPECT_EQ(e.position(), (TomlPosition{2, 20}));
    // The key path names the table, the field and the array index, in the same form that render()
    // appends after `for key`.
    EXPECT_EQ(e.key_path_text(), "meta_properties.required_assets[0]");

    const char* swapped = "[meta_properties]\nasset_kind = 1\nrequired_assets = [\"zz\"]\nid = 2\n";
    EXPECT_EQ(meta_error(swapped), "invalid type: integer `1`, expected a string");

    // A missing field points at its table.
    auto missing = parse_meta_properties("\n\n[meta_properties]\nasset_kind = \"Gml\"\n");
    EXPECT_EQ(missing.error().cause<TomlError>()->position(), (TomlPosition{3, 1}));
}

TEST(MetaFile, ErrorRenderingQuotesTheLine) {
    // `id = ` is five characters long, so the float starts at column 6, where the caret is drawn;
    // the message ends with the dotted key path.
    auto r = parse_meta_properties("[meta_properties]\nid = 1.5\nasset_kind = \"Gml\"\n");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().render(),
              "TOML parse error at line 2, column 6\n"
              "  |\n"
              "2 | id = 1.5\n"
              "  |      ^\n"
              "invalid type: floating point `1.5`, expected a hex-encoded integer between 0 and 2^64 - 1"
              " for key `meta_properties.id`");
}

TEST(MetaFile, SyntaxErrorsKeepLineAndColumn) {
    auto r = parse_meta_properties("[meta_properties]\nid = \"1\"\nasset_kind = \n");
    ASSERT_FALSE(r.has_value());
    const TomlError& e = *r.error().cause<TomlError>();
    EXPECT_TRUE(e.is_syntax_error());
    EXPECT_EQ(e.position().line, 3u);
    EXPECT_TRUE(r.error().render().starts_with("TOML parse error at line 3, column ")) << r.error().render();
}

TEST(MetaFile, NoAssetPropertiesAcceptsTablesArraysAndDateTimes) {
    // The no-properties kind accepts any table, array or date, without checking its contents, and
    // refuses only scalars or a missing key. The last text shows that a malformed
    // `meta_properties` does not matter here.
    const char* accepted[] = {
        "[asset_properties]",
        "asset_properties = {}",
        "asset_properties = []",
        "asset_properties = [1, \"x\"]",
        "asset_properties = 1979-05-27",
        "[asset_properties]\nanything = { nested = [1, 2] }\nmore = true",
        "[meta_properties]\nbroken = \"meta_properties is never looked at here\"\n[asset_properties]",
    };
    for (const char* text : accepted)
        EXPECT_TRUE(parse_asset_properties<NoAssetProperties>(text).has_value()) << text;

    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"asset_properties = \"x\"", "invalid type: string \"x\", expected struct NoAssetProperties"},
        {"asset_properties = 1", "invalid type: integer `1`, expected struct NoAssetProperties"},
        {"asset_properties = 1.0", "invalid type: floating point `1.0`, expected struct NoAssetProperties"},
        {"asset_properties = false", "invalid type: boolean `false`, expected struct NoAssetProperties"},
        {"[meta_properties]\nid = 1", "missing field `asset_properties`"},
    };
    for (const auto& c : refused) {
        auto r = parse_asset_properties<NoAssetProperties>(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().cause<TomlError>()->message(), c.message);
    }
}

TEST(MetaFile, KindNamesAreKeptExactlyAsWritten) {
    // No case folding is done, so `gml` stays `gml`.
    auto r = parse_meta_properties("[meta_properties]\nid = 1\nasset_kind = \"gml\"");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->asset_kind, "gml");
}
