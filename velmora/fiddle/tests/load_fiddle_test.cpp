// `load_fiddle` over real asset databases: a folder the test writes and the zip archive of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/tests/asset_test_support.hpp"
#include "velmora/fiddle/fiddle_values.hpp"

namespace velmora::fiddle {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A minimal meta file that marks its folder as a `Fiddle` asset. Each caller passes its own id.
std::string fiddle_meta(int id) {
    return "asset_properties = {}\n[meta_properties]\nid = \"" + std::to_string(id) + "\"\nasset_kind = \"Fiddle\"\n";
}

// data/readme.toml lies outside the asset folder and must not show up. The meta file also ends in
// .toml, so it becomes the key "Fiddle.meta".
const Files kTunables = {
    {"fiddle/Fiddle.meta.toml", fiddle_meta(800)},
    {"fiddle/combat/weapons.toml", "[sword]\ndamage = 12\n"},
    {"fiddle/combat/sub/armour.toml", "weight = 3.0\n"},
    {"fiddle/combat_extra/x.toml", "y = 1\n"},
    {"fiddle/a.toml", "[b]\nx = 1\n"},
    {"fiddle/a/b.toml", "x = 2\n"},
    {"data/readme.toml", "not = \"of the asset\"\n"},
};

// The files as an asset folder ("<temp>/folder/assets") and as its archive ("<temp>/zip/assets.zip").
class AssetTrees {
public:
    // Writes each file below the folder root and then zips that folder into zip/assets.zip. The
    // archive is opened through the root zip/assets.
    explicit AssetTrees(const Files& files) {
        for (const auto& [path, text] : files) assets::testing::write_file(folder_root() + "/" + path, text);
        assets::testing::write_bytes(dir_.path("zip/assets.zip"), assets::testing::zip_of_tree(folder_root()));
    }
    std::string folder_root() const { return dir_.path("folder/assets"); }
    std::string zip_root() const { return dir_.path("zip/assets"); }

private:
    kiln::kla::testing::TempDir dir_;
};

kiln::kla::AssetDatabase open(const std::string& root) {
    auto db = assets::open_asset_source(root);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().render());
    return std::move(*db);
}

TEST(LoadFiddle, FromTheFolderAndTheArchive) {
    AssetTrees trees(kTunables);
    // Both roots must give the same values and keys.
    for (const std::string& root : {trees.folder_root(), trees.zip_root()}) {
        SCOPED_TRACE(root);
        auto values = load_fiddle(open(root));
        ASSERT_TRUE(values.has_value()) << values.error().render();
        ASSERT_NE(values->lookup("combat/weapons/sword/damage"), nullptr);
        EXPECT_EQ(*values->lookup("combat/weapons/sword/damage"), JsonValue::integer(12));
        EXPECT_EQ(*values->lookup("a/b/x"), JsonValue::integer(1));  // a.toml shadows a/b.toml
        EXPECT_EQ(*values->lookup("combat/sub/armour/weight"), JsonValue::number(3.0));
        EXPECT_EQ(values->lookup("readme/not"), nullptr);
        std::string keys;
        // Each key is followed by a space, as the expected string shows.
        for (const auto& e : values->entries()) keys += e.key + " ";
        // The meta file is one of the asset's TOML files.
        EXPECT_EQ(keys, "Fiddle.meta a a/b combat/sub/armour combat/weapons combat_extra/x ");
    }
}

TEST(LoadFiddle, SyntaxErrorsNameTheFileInTheFolderOrTheArchive) {
    Files files = kTunables;
    // The broken file sorts among the valid ones, and its error ends loading.
    files["fiddle/combat/broken.toml"] = "damage = = 1\n";
    AssetTrees trees(files);
    auto folder = load_fiddle(open(trees.folder_root()));
    ASSERT_FALSE(folder.has_value());
    // The folder error names the root joined with the item path.
    EXPECT_EQ(folder.error().message(), "path " + trees.folder_root() + "/fiddle/combat/broken.toml");
    EXPECT_NE(folder.error().render().find("damage = = 1"), std::string::npos);
    auto archive = load_fiddle(open(trees.zip_root()));
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().message(), "subpath within assets.zip fiddle/combat/broken.toml");
}

// A file nested too deep on one line of 800 KB: the error quotes an excerpt of the line around
// the place, not the whole line.
TEST(LoadFiddle, ANestingErrorQuotesAnExcerptOfItsLine) {
    Files files = kTunables;
    // One line of 800,000 brackets plus "a = " and a newline, far deeper than the nesting limit.
    files["fiddle/deep.toml"] = "a = " + std::string(400'000, '[') + std::string(400'000, ']') + "\n";
    AssetTrees trees(files);
    auto values = load_fiddle(open(trees.folder_root()));
    ASSERT_FALSE(values.has_value());
    const std::string rendered = values.error().render();
    // "a = " fills columns 1 to 4, so the 33rd '[' sits at column 4 + 33 = 37, which is where 32
    // levels are exceeded; the caret line pads 36 spaces before '^'.
    for (const std::string& part : {std::string("TOML parse error at line 1, column 37\n"),
                                    "1 | a = " + std::string(156, '[') + "...\n", "| " + std::string(36, ' ') + "^\n",
                                    std::string("nesting deeper than 32 levels")})
        EXPECT_NE(rendered.find(part), std::string::npos) << part << "\n" << rendered.substr(0, 2000);
    // The whole report stays under 1000 bytes even though the line is 800 KB.
    EXPECT_LT(rendered.size(), 1000u);
}

TEST(LoadFiddle, NoAsset) {
    // A TOML file with no meta file, so the database holds no `Fiddle` asset.
    AssetTrees trees(Files{{"data/readme.toml", "x = 1\n"}});
    auto values = load_fiddle(open(trees.folder_root()));
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().message(), "no Fiddle.meta.toml file was found");
}

// Of several assets, the one whose meta path sorts first is used and the others are named.
TEST(LoadFiddle, SeveralAssets) {
    // tuning_a is written after tuning_b but is chosen because its meta path sorts first. tuning_c
    // has only its meta file.
    AssetTrees trees(Files{{"tuning_b/Fiddle.meta.toml", fiddle_meta(801)},
                      {"tuning_b/x.toml", "v = \"b\"\n"},
                      {"tuning_a/Fiddle.meta.toml", fiddle_meta(802)},
                      {"tuning_a/x.toml", "v = \"a\"\n"},
                      {"tuning_c/Fiddle.meta.toml", fiddle_meta(803)}});
    // The capture is installed before loading, so it sees the warning.
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::fiddle"));
    auto values = load_fiddle(open(trees.folder_root()));
    ASSERT_TRUE(values.has_value()) << values.error().render();
    EXPECT_EQ(*values->lookup("x/v"), JsonValue::string("a"));
    // The warning names meta paths that begin with the folder root.
    const std::string root = trees.folder_root() + "/";
    EXPECT_NE(log.text().find("3 Fiddle assets found: using " + root + "tuning_a/Fiddle.meta.toml, not " + root +
                              "tuning_b/Fiddle.meta.toml, " + root + "tuning_c/Fiddle.meta.toml"),
              std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace velmora::fiddle
