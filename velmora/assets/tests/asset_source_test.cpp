// The fixture tree, one asset per kind, loaded through `open_asset_source` as a folder and as a
// zip archive, and the choice between the two.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/data_files.hpp"
#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/tests/asset_test_support.hpp"
#include "velmora/assets/translation_table.hpp"
#include "velmora/assets/zell_asset.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::AssetDatabase;
using kiln::kla::AssetEntry;
namespace fs = std::filesystem;

// A relative path, so it resolves from the working directory the tests run in. It is also the
// database root of the folder loads below, which `Description` strips from paths.
const std::string kGame = "tests/fixtures/game";

// What a database holds, one line per asset, with every path made relative to the asset root.
class Description {
public:
    // An empty root, as in the archive case, builds no prefix and strips nothing; otherwise the
    // root plus "/" is cut from paths that start with it. Each `add` appends one line per asset of
    // its kind in container order, so the lines come out grouped by kind.
    explicit Description(const AssetDatabase& db) : root_(db.root().empty() ? "" : db.root() + "/") {
        add<Gml>(db, [&](const Gml& p) { return files(*p.files); });
        // Building the string from a byte range keeps embedded zero bytes, which the blob line's
        // expectation relies on.
        add<GmDataFile>(db, [](const GmDataFile& p) { return std::string(p.bytes->begin(), p.bytes->end()); });
        // The expected fixture line shows "no map": `tiled` is filled only under LOAD_DATA_NOW or
        // by `complete_room_loading`.
        add<VelmoraRoom>(db, [](const VelmoraRoom& p) { return std::string(p.room->tiled ? "map" : "no map"); });
        add<GmRoomAsset>(db, [](const GmRoomAsset&) { return std::string(); });
        // Cuts the JSON text to its first 40 characters, which is all the expected Zell line
        // holds.
        add<Zell>(db, [](const Zell& p) { return anvil::stdlib::to_json_text(*p.tree).substr(0, 40); });
        add<GmTilesetAsset>(db, [](const GmTilesetAsset& p) {
            // The tileset's size, then its target animation id in hex, as in "16 1f3a".
            return fmt::format("{} {}", p.tileset->size, kiln::kla::to_hex(p.tileset->target_animation));
        });
        add<T2>(db, [&](const T2& p) {
            // Counts only the `initial_data` facts, not the template tables, then lists the
            // sources with their sizes.
            return fmt::format("{} facts; {}", p.asset->initial_data.entries.size(), files(p.sources));
        });
        add<Fiddle>(db, [&](const Fiddle& p) { return files(*p.files); });
        add<L10n>(db, [](const L10n& p) {
            std::string out;
            for (const auto& [key, name] : p.data->fiddle_renames) out += key + "=" + name + " ";
            // Renames come first, then languages, both in stored order, each followed by a space;
            // that is why the expected L10n line ends with one.
            for (const auto& [code, lang] : p.data->languages.entries) out += code + ":" + lang.display_name + " ";
            return out;
        });
        add<L10nTarget>(db, [](const L10nTarget& p) { return fmt::format("{} texts", p.table->entries.size()); });
        add<MagicEnums>(db, [](const MagicEnums& p) {
            std::string out;
            // Each `enum_to_string` entry shows its three names; `Crop` gives
            // `Crop/Crop_to_string/string_to_Crop`.
            for (const auto& n : p.data->names) out += n.name + "/" + n.to_string_name + "/" + n.string_to_name + " ";
            for (const auto& e : p.data->enums_to_generate) out += e.name + "@" + e.path + " ";
            return out;
        });
        add<L10nSourceCache>(db, [](const L10nSourceCache&) { return std::string(); });
    }

    const std::vector<std::string>& lines() const { return lines_; }

private:
    // Paths outside the root are kept whole.
    std::string relative(const std::string& path) const {
        return path.starts_with(root_) ? path.substr(root_.size()) : path;
    }

    // Each file is shown as its relative path and its byte length in parentheses, with a space
    // after.
    std::string files(const SourceFiles& list) const {
        std::string out;
        for (const SourceFile& f : list) out += relative(f.path) + "(" + std::to_string(f.text.size()) + ") ";
        return out;
    }

    template <class T, class F>
    void add(const AssetDatabase& db, F&& payload) {
        // The line is the kind name, the meta path relative to the root, the id in hex and the
        // payload text; id 0x100 prints as `100`.
        db.container<T>().for_each([&](const AssetEntry<T>& e) {
            lines_.push_back(fmt::format("{} {} {}: {}", T::kind_name, relative(e.meta_path.path()),
                                         kiln::kla::to_hex(e.meta.id), payload(e.payload)));
        });
    }

    std::string root_;
    std::vector<std::string> lines_;
};

// Reports the rendered error when the source fails to open, then returns the database.
AssetDatabase open(const std::string& root) {
    auto db = open_asset_source(root);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().render());
    return std::move(*db);
}

TEST(AssetSource, TheFixtureTreeLoadsTheSameAsAFolderAndAsAnArchive) {
    anvil::test_support::LogCapture log(assets_log());
    const AssetDatabase folder = open(kGame);
    const std::vector<std::string> want = {
        "Gml gml/scripts.meta.toml 100: gml/a.gml(16) gml/sub/b.gml(16) gml/sub/notgml(31) ",
        "GmDataFile data/blob.meta.toml 201: " + std::string("\x00\x01\x02\xff", 4),
        "GmDataFile data/items.meta.toml 200: {\"apple\": 3}",
        "VelmoraRoom rooms/rm_menu.meta.toml 300: no map",
        "Zell zell/quest.meta.toml 500: [{\"body\":{\"stmt_type\":\"Block\",\"stmts\":[{",
        "GmTileset tilesets/forest.meta.toml 600: 16 1f3a",
        "T2 t2/t2.meta.toml 700: 4 facts; t2/items.toml(35) t2/npcs/ana.c.toml(12) t2/npcs/ana.s.toml(10) ",
        "Fiddle fiddle/fiddle.meta.toml 800: fiddle/crops.toml(18) fiddle/fiddle.meta.toml(71) fiddle/sub/fish.toml(27) ",
        "L10n l10n/l10n.meta.toml 900: zucchini=crops/squash zucchini=crops/marrow apple=crops/apple eng:English deu:Deutsch ",
        "L10nTarget l10n/deu.meta.toml 901: 2 texts",
        "MagicEnums magic_enums.meta.toml a00: Crop/Crop_to_string/string_to_Crop Fish/Fish_to_string/string_to_Fish "
        "Crop@crops.toml Fish@fish ",
        "L10nSourceCache l10n/cache.meta.toml 902: ",
    };
    // Both sides are sorted, so only the set of lines is compared, not kind or container order.
    std::vector<std::string> got = Description(folder).lines();
    std::sort(got.begin(), got.end());
    std::vector<std::string> sorted_want = want;
    std::sort(sorted_want.begin(), sorted_want.end());
    EXPECT_EQ(got, sorted_want);
    // The built-in assets are there.
    EXPECT_NE(folder.get<kiln::kla::AnimationAsset>(kiln::kla::kClearPixelId), nullptr);
    // The script that is not UTF-8 is kept aside, with its place, for the bootstrap to refuse.
    const auto* scripts = folder.get<Gml>(kiln::kla::AssetId{0x100});
    ASSERT_NE(scripts, nullptr);
    // The message gives the file with its root, then the line, the column and the byte index of
    // the bad sequence.
    EXPECT_EQ(scripts->payload.not_text,
              std::vector<std::string>{"`" + kGame + "/gml/latin1.gml` is not UTF-8 text: line 1, column 12: invalid utf-8 "
                                       "sequence of 1 bytes from index 11"});

    kiln::kla::testing::TempDir dir;
    testing::write_bytes(dir.path() / "assets.zip", testing::zip_of_tree(kGame));
    // The path `<tmp>/assets` does not exist; `assets.zip` beside it is what loads, and an archive
    // database has an empty root.
    const AssetDatabase archive = open((dir.path() / "assets").native());
    EXPECT_TRUE(archive.root().empty());
    std::vector<std::string> from_zip = Description(archive).lines();
    std::sort(from_zip.begin(), from_zip.end());
    // The archive must give exactly the folder's lines. The paths agree because the folder's root
    // is stripped and the archive has none.
    EXPECT_EQ(from_zip, got);
    // Ids resolve by path in both.
    EXPECT_EQ(folder.id_for_path(kGame + "/tilesets/forest"), kiln::kla::AssetId{0x600});
    EXPECT_EQ(archive.id_for_path("tilesets/forest"), kiln::kla::AssetId{0x600});
}

// Loads a source with the database keeping source files: file → meta file, paths relative to root.
std::map<std::string, std::string> kept_sources(std::unique_ptr<kiln::kla::AssetLoader> source, const std::string& root) {
    // KEEP_SOURCE_FILES, added on top of the start-up flags, makes the database record which meta
    // file each file it reads belongs to.
    const kiln::kla::LoadFlags flags = kiln::kla::kStartupLoadFlags | kiln::kla::KEEP_SOURCE_FILES;
    AssetDatabase db = source->create_database(flags);
    db.set_registry(register_game_asset_kinds());
    // The metas are listed before `source` moves into the database, since the pointer is empty
    // afterwards.
    const auto metas = source->load_metas();
    db.set_loader(std::move(source));
    EXPECT_TRUE(db.load_all(metas, flags).has_value());
    std::map<std::string, std::string> out;
    // With the archive's empty root, nothing is stripped.
    const std::string prefix = root.empty() ? "" : root + "/";
    auto rel = [&](const std::string& p) { return p.starts_with(prefix) ? p.substr(prefix.size()) : p; };
    // Both keys and values are made relative, so the folder's map and the archive's map can
    // compare equal.
    for (const auto& [file, meta] : *db.source_files()) out[rel(file)] = rel(meta);
    return out;
}

TEST(AssetSource, KeepingSourceFilesRecordsEveryFileRead) {
    const auto folder = kept_sources(std::make_unique<kiln::kla::FileSystemLoader>(kGame), kGame);
    kiln::kla::testing::TempDir dir;
    testing::write_bytes(dir.path() / "assets.zip", testing::zip_of_tree(kGame));
    auto zip = kiln::kla::ZipFileLoader::open((dir.path() / "assets.zip").native());
    ASSERT_TRUE(zip.has_value());
    const auto archive = kept_sources(std::make_unique<kiln::kla::ZipFileLoader>(std::move(*zip)), "");
    // The folder and the archive must record the same files against the same meta files.
    EXPECT_EQ(folder, archive);
    const std::map<std::string, std::string> data_files = {
        {"gml/a.gml", "gml/scripts.meta.toml"},
        {"gml/latin1.gml", "gml/scripts.meta.toml"},  // read, then left out as not UTF-8
        {"gml/sub/b.gml", "gml/scripts.meta.toml"},
        {"gml/sub/notgml", "gml/scripts.meta.toml"},
        {"data/items.json", "data/items.meta.toml"},
        {"data/blob.bin", "data/blob.meta.toml"},
        {"zell/quest.zell", "zell/quest.meta.toml"},
        {"t2/items.toml", "t2/t2.meta.toml"},
        {"t2/npcs/ana.c.toml", "t2/t2.meta.toml"},
        {"t2/npcs/ana.s.toml", "t2/t2.meta.toml"},
        {"fiddle/crops.toml", "fiddle/fiddle.meta.toml"},
        {"fiddle/sub/fish.toml", "fiddle/fiddle.meta.toml"},
    };
    // Each data file must be recorded under its own asset's meta file.
    for (const auto& [file, meta] : data_files) {
        auto it = folder.find(file);
        ASSERT_NE(it, folder.end()) << file;
        EXPECT_EQ(it->second, meta) << file;
    }
    // Every other entry is a loaded meta file itself; nothing of the failed assets is there.
    for (const auto& [file, meta] : folder) {
        // `fiddle/fiddle.meta.toml` is left out of this check; it is also one of the Fiddle
        // asset's own source files.
        if (!data_files.contains(file) && file != "fiddle/fiddle.meta.toml") {
            EXPECT_EQ(file, meta);
        }
    }
    // None of these three paths may be recorded.
    EXPECT_FALSE(folder.contains("data/items.bin"));
    EXPECT_FALSE(folder.contains("broken/tileset.meta.toml"));
    EXPECT_FALSE(folder.contains("rooms/never.meta.toml"));
}

// Ids 0xb00 and 0xb01 fail while the rest of the tree loads. The GmRoom container stays empty
// because its meta files always fail, and only the forest tileset remains.
TEST(AssetSource, BadContentFailsOnlyItsAsset) {
    const AssetDatabase db = open(kGame);
    EXPECT_EQ(db.get<GmTilesetAsset>(kiln::kla::AssetId{0xb00}), nullptr);
    EXPECT_EQ(db.get<GmTilesetAsset>(kiln::kla::AssetId{0xb01}), nullptr);
    EXPECT_EQ(db.container<GmRoomAsset>().size(), 0u);
    EXPECT_EQ(db.container<GmTilesetAsset>().size(), 1u);
}

// Content that loads but cannot be used is named with its file, and its place where a reader
// gives one: a data file that is not JSON, a tileset without its image, a meta file left out.
TEST(AssetSource, UnusableContentIsNamedWithItsFile) {
    kiln::kla::testing::TempDir dir;
    const fs::path root = dir.path() / "assets";
    testing::write_file(root / "data/doors.meta.toml",
                        "[meta_properties]\nid = \"300\"\nasset_kind = \"GmDataFile\"\n[asset_properties]\n");
    testing::write_file(root / "data/doors.json", "{\n  \"a\": 1,\n  \"b\": \n}\n");
    // Target animation 999 names no loaded Animation, which the tileset check later warns about.
    testing::write_file(root / "tilesets/ts_a.meta.toml", "[meta_properties]\nid = \"301\"\nasset_kind = \"GmTileset\"\n"
                                                          "[asset_properties]\nsize = 16\ntarget_animation = \"999\"\n");
    // The `asset_kind` string never closes, so this meta file fails to parse and is left out.
    testing::write_file(root / "sprites/spr_b.meta.toml", "[meta_properties]\nid = \"302\"\nasset_kind = \"Animation\n");
    AssetDatabase db = open(root.native());
    // The capture starts after the open, so it sees only the two warnings checked below.
    anvil::test_support::LogCapture log(assets_log());
    const DataFiles files = read_data_files(db);
    EXPECT_FALSE(files.files.contains("doors"));
    warn_about_tilesets_without_images(db);
    const std::string r = root.native();
    EXPECT_EQ(log.text(), "warning the data file doors (" + r + "/data/doors.json) is not valid JSON and is left out: "
                          "expected value at line 4 column 1\n"
                          "warning the tileset " + r + "/tilesets/ts_a.meta.toml names the target animation 999, "
                          "which is no loaded Animation\n");
    // The broken meta file and the data file are left out; a failure that names either asset, by
    // its name or a long enough id, says so.
    ASSERT_EQ(db.left_out().size(), 2u);
    // The broken meta file is listed first, then the data file's meta file.
    EXPECT_EQ(db.left_out()[0].meta_path, r + "/sprites/spr_b.meta.toml");
    EXPECT_EQ(db.left_out()[1].meta_path, r + "/data/doors.meta.toml");
    // A failure that names `spr_b` in backticks matches the left-out asset by name and gets the
    // note with its stored reason.
    EXPECT_EQ(db.left_out_note("no such field `spr_b` in <object>"),
              "note: the meta file " + r + "/sprites/spr_b.meta.toml of `spr_b` was left out at start-up: " +
                  db.left_out()[0].reason);
    const std::string doors_note = "note: the meta file " + r + "/data/doors.meta.toml of `doors` was left out at "
                                   "start-up: " + r + "/data/doors.json is not valid JSON: expected value at line 4 "
                                   "column 1";
    // A quoted `doors` matches as well. Its note carries the JSON error together with the data
    // file's path.
    EXPECT_EQ(db.left_out_note("data file \"doors\": no entry found for key"), doors_note);
    // `spr_bc` and `doorstep` only contain a left-out name, so neither of them matches.
    EXPECT_EQ(db.left_out_note("no such field `spr_bc`"), std::nullopt);
    EXPECT_EQ(db.left_out_note("doorstep"), std::nullopt);
}

// The last extension becomes `.zip`, so "a.b.c" gives "a.b.zip". A name that is only a leading dot
// keeps it and gains one, and a trailing dot is replaced. A dot in a parent folder is ignored, and
// "/", "" and ".." come back unchanged.
TEST(AssetSource, TheArchivePathReplacesTheExtension) {
    struct Case {
        const char* root;
        const char* archive;
    };
    for (const Case& c : {
             Case{"assets", "assets.zip"},
             Case{"data.old", "data.zip"},
             Case{"game/assets", "game/assets.zip"},
             Case{"/abs/a.b.c", "/abs/a.b.zip"},
             Case{".hidden", ".hidden.zip"},
             Case{"dots.", "dots.zip"},
             Case{"x.y/assets", "x.y/assets.zip"},
             Case{"/", "/"},
             Case{"", ""},
             Case{"..", ".."},
         })
        EXPECT_EQ(archive_path_for(c.root), c.archive) << c.root;
}

TEST(AssetSource, TheArchiveWinsWheneverSomethingIsAtItsPath) {
    kiln::kla::testing::TempDir dir;
    const fs::path root = dir.path() / "assets";
    // The folder holds id 1 and the archive id 2. Only 2 loads, so the archive replaces the folder
    // rather than adding to it.
    testing::write_file(root / "a.meta.toml", "[meta_properties]\nid = \"1\"\nasset_kind = \"L10nSourceCache\"\n[asset_properties]\n");
    kiln::kla::testing::ZipBuilder zip;
    zip.add("b.meta.toml", "[meta_properties]\nid = \"2\"\nasset_kind = \"L10nSourceCache\"\n[asset_properties]\n");
    testing::write_bytes(dir.path() / "assets.zip", zip.build());
    const AssetDatabase db = open(root.native());
    EXPECT_EQ(db.container<L10nSourceCache>().ids(), std::vector<kiln::kla::AssetId>{kiln::kla::AssetId{2}});

    // A folder named like the archive is chosen too, and fails as an archive.
    kiln::kla::testing::TempDir other;
    // A directory at `assets.zip` still counts as something at the archive path. Opening it as an
    // archive fails, with that path in the error.
    fs::create_directories(other.path() / "assets");
    fs::create_directories(other.path() / "assets.zip");
    auto failed = open_asset_source((other.path() / "assets").native());
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().render().find("assets.zip"), std::string::npos) << failed.error().render();

    // Without anything at the archive path the folder is read; a root "data.old" looks for "data.zip".
    kiln::kla::testing::TempDir third;
    testing::write_file(third.path() / "data.old/a.meta.toml",
                        "[meta_properties]\nid = \"3\"\nasset_kind = \"L10nSourceCache\"\n[asset_properties]\n");
    // Before data.zip exists, the folder's one asset loads; once it is written, the archive's id 2
    // replaces it.
    EXPECT_EQ(open((third.path() / "data.old").native()).container<L10nSourceCache>().size(), 1u);
    testing::write_bytes(third.path() / "data.zip", zip.build());
    EXPECT_EQ(open((third.path() / "data.old").native()).container<L10nSourceCache>().ids(),
              std::vector<kiln::kla::AssetId>{kiln::kla::AssetId{2}});
}

// The GmRoom container exists before the take. Taking removes both the kind and the container, so
// a second take returns null.
TEST(RoomContainers, TheRoomBuildTakesTheRoomsAndFillsTheGmRoomContainer) {
    AssetDatabase db = open(kGame);
    ASSERT_NE(gm_room_container(db), nullptr);
    std::unique_ptr<VelmoraRoomContainer> rooms = take_velmora_room_container(db);
    ASSERT_NE(rooms, nullptr);
    EXPECT_EQ(rooms->size(), 1u);
    EXPECT_EQ(db.registry().find_kind("VelmoraRoom"), nullptr);
    EXPECT_EQ(db.registry().find_container(typeid(VelmoraRoom)), nullptr);
    EXPECT_EQ(take_velmora_room_container(db), nullptr);
    // The other containers are untouched.
    EXPECT_EQ(gm_room_container(db), &db.container<GmRoomAsset>());
    EXPECT_EQ(db.container<GmTilesetAsset>().size(), 1u);
    EXPECT_EQ(db.get<GmTilesetAsset>(kiln::kla::AssetId{0x600})->payload.tileset->size, 16u);

    // A database given no `set_registry` call: both functions return null.
    AssetDatabase bare("", 0);
    EXPECT_EQ(gm_room_container(bare), nullptr);
    EXPECT_EQ(take_velmora_room_container(bare), nullptr);
}

}  // namespace
}  // namespace velmora::assets
