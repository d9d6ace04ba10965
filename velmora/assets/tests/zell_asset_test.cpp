/*
 * Loads the zell fixture folders through a file-system loader and an asset database whose registry
 * holds the engine's kinds plus the zell kind, then checks each parsed tree as compact JSON text.
 * Single assets are also run straight through load_zell_kind from their meta record, so a failing
 * read hands its error to the test instead of only leaving that asset out of the database. A
 * syntax error is checked in a death test, because it ends the whole process rather than failing
 * one asset.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "velmora/assets/zell_asset.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::AssetDatabase;
using kiln::kla::FileSystemLoader;

const std::string kFixtures = "tests/fixtures/zell";
const std::string kBrokenFixtures = "tests/fixtures/zell_broken";

// Metas are read before the loader is moved into the database, since `source` is empty after the
// move; load_all is expected to succeed even though two fixture assets fail on their own.
AssetDatabase load_folder(const std::string& root) {
    auto source = std::make_unique<FileSystemLoader>(root);
    AssetDatabase db = source->create_database(kiln::kla::kStartupLoadFlags);
    kiln::kla::AssetKindRegistry registry = kiln::kla::AssetKindRegistry::with_engine_kinds();
    register_zell_kind(registry);
    db.set_registry(std::move(registry));
    const auto metas = source->load_metas();
    db.set_loader(std::move(source));
    EXPECT_TRUE(db.load_all(metas, kiln::kla::kStartupLoadFlags).has_value());
    return db;
}

// Asset name → the compact JSON text of its tree.
std::map<std::string, std::string> trees(const AssetDatabase& db) {
    std::map<std::string, std::string> out;
    db.container<Zell>().for_each([&](const kiln::kla::AssetEntry<Zell>& entry) {
        // Keyed by the bare asset name, so the asset at "quests/intro" is found below as "intro".
        out[std::string(entry.meta_path.asset_name())] = anvil::stdlib::to_json_text(*entry.payload.tree);
    });
    return out;
}

TEST(ZellAsset, AFolderOfZellAssetsLoadsIntoTrees) {
    AssetDatabase db = load_folder(kFixtures);
    const auto loaded = trees(db);
    // The asset without a source file and the one that is not UTF-8 fail alone.
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded.at("empty"), "[]");
    EXPECT_EQ(loaded.at("comments"), "[]");
    const std::string& intro = loaded.at("intro");
    // rfind with a start of 0 can only match at position 0, so this checks that the text begins
    // with the prefix.
    EXPECT_EQ(intro.rfind(R"([{"body":{"stmt_type":"Block","stmts":[{"condition":{"args":[)", 0), 0u) << intro;
    EXPECT_NE(intro.find(R"("resolve":{"stmt_type":"Block","stmts":[{"stmt":)"), std::string::npos);
    EXPECT_NE(intro.find(R"("params":[{"default_value":null,"token_type":"Identifier","value":"npc"},)"
                         R"({"default_value":{"expr_type":"Literal","value":{"token_type":"String","value":"apple"}},)"),
              std::string::npos);
    // The id is looked up by the asset's path under the fixture root, without an extension.
    EXPECT_EQ(db.id_for_path(kFixtures + "/quests/intro"), kiln::kla::AssetId{0x2a01});
}

kiln::kla::KlaResult<std::unique_ptr<kiln::kla::ErasedAssetEntry>> load_one(const std::string& root,
                                                                           const std::string& name) {
    FileSystemLoader source(root);
    // The meta file sits beside its source as "<name>.meta.toml"; make's result is dereferenced
    // unchecked, so the path must be one it accepts.
    auto record = source.load_meta_path_data(*kiln::kla::MetaPath::make(root + "/" + name + ".meta.toml"));
    EXPECT_TRUE(record.has_value());
    return load_zell_kind(source.binary_reader(), record->meta, record->text, record->meta_path,
                          kiln::kla::kStartupLoadFlags);
}

TEST(ZellAsset, ReadErrorsAreTheLoadsErrors) {
    auto missing = load_one(kFixtures, "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().render().find("path is `" + kFixtures + "/missing.zell`"), std::string::npos)
        << missing.error().render();

    auto latin1 = load_one(kFixtures, "latin1");
    ASSERT_FALSE(latin1.has_value());
    EXPECT_NE(latin1.error().render().find("utf-8"), std::string::npos) << latin1.error().render();
}

TEST(ZellAsset, KeepsTheSourceFileWhenAsked) {
    FileSystemLoader source(kFixtures);
    auto record = source.load_meta_path_data(*kiln::kla::MetaPath::make(kFixtures + "/empty.meta.toml"));
    ASSERT_TRUE(record.has_value());
    // KEEP_SOURCE_FILES in place of the startup flags is what makes the entry list the .zell file
    // it read.
    auto entry = load_zell_kind(source.binary_reader(), record->meta, record->text, record->meta_path,
                                kiln::kla::KEEP_SOURCE_FILES);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)->source_files, std::vector<std::string>{kFixtures + "/empty.zell"});
}

TEST(ZellAssetDeathTest, ASyntaxErrorStopsTheLoadWithItsDiagnostic) {
    // The parse runs on a loading thread of the pool; the whole process ends there with exit
    // code 1 after the report, naming the zell file by its path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression: " *" allows any gutter width, and "|", "+" and
    // "^" are escaped so they match literally.
    EXPECT_EXIT(load_folder(kBrokenFixtures), ::testing::ExitedWithCode(1),
                "error: Unexpected token\n"
                " *--> tests/fixtures/zell_broken/quests/bad.zell:3:21\n"
                " *\\|\n"
                "3 \\| var total = reward \\+;\n"
                " *\\| +\\^ this token is not valid in this poisition\n");
}

}  // namespace
}  // namespace velmora::assets
