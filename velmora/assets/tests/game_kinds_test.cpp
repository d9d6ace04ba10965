// The load callbacks of the twelve game kinds, one asset at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "anvil/util/testing/fifo.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/log.hpp"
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

using kiln::kla::AssetEntry;
using kiln::kla::LoadAssetFn;
using kiln::kla::MetaPath;
namespace fs = std::filesystem;

// Builds a meta file with the given asset_properties text first, then a fixed id and the kind. The
// default is an empty table header. A caller can pass inline properties such as "asset_properties
// = {}", or text that leaves the table out or gives it a non-table value, as the
// malformed-properties test does.
std::string meta(const std::string& kind, const std::string& props = "[asset_properties]") {
    return props + "\n[meta_properties]\nid = \"77\"\nasset_kind = \"" + kind + "\"\n";
}

// A folder with the given files, whose meta file is loaded by the kind's callback.
class OneAsset {
public:
    // Members are built in declaration order, so dir_ exists before the body sets root_ to its
    // "assets" folder. write_file creates parent folders, so names such as "data/both.json" land
    // in subfolders.
    explicit OneAsset(const std::vector<std::pair<std::string, std::string>>& files) {
        root_ = (dir_.path() / "assets").native();
        for (const auto& [name, bytes] : files) testing::write_file(fs::path(root_) / name, bytes);
    }

    // Reads the meta file's record through a loader rooted at the folder and finds the callback
    // registered for its asset_kind. It then calls that callback with a counting wrapper around
    // the loader's binary reader. The checks use EXPECT, so a missing record or kind is reported
    // while the test goes on.
    LoadedEntry load(const std::string& meta_name, kiln::kla::LoadFlags flags = kiln::kla::kStartupLoadFlags) {
        kiln::kla::FileSystemLoader source(root_);
        auto record = source.load_meta_path_data(*MetaPath::make(root_ + "/" + meta_name));
        EXPECT_TRUE(record.has_value()) << meta_name;
        const LoadAssetFn fn = registry_.find_kind(record->meta.asset_kind);
        EXPECT_NE(fn, nullptr);
        *reads_ = 0;
        // The counter is shared by every load of this object and was just zeroed, so reads()
        // counts the latest load() alone. The wrapper holds its own handle on the counter, so the
        // count stays readable after the callback has taken and dropped the reader.
        auto reader = std::make_unique<testing::CountingReader>(source.binary_reader(), reads_);
        // The callback owns the reader from here on. The result is either the entry or the load's
        // error.
        return fn(std::move(reader), record->meta, record->text, record->meta_path, flags);
    }

    // A loader that takes the folder reader as it is (folder kinds ask the reader for its type).
    LoadedEntry load_plain(const std::string& meta_name, kiln::kla::LoadFlags flags = kiln::kla::kStartupLoadFlags) {
        kiln::kla::FileSystemLoader source(root_);
        auto record = source.load_meta_path_data(*MetaPath::make(root_ + "/" + meta_name));
        EXPECT_TRUE(record.has_value()) << meta_name;
        // No counter is involved, so reads() still shows the last load() call.
        return registry_.find_kind(record->meta.asset_kind)(source.binary_reader(), record->meta, record->text,
                                                              record->meta_path, flags);
    }

    int reads() const { return *reads_; }
    const std::string& root() const { return root_; }

private:
    kiln::kla::testing::TempDir dir_;
    std::string root_;
    // Each OneAsset has its own registry holding the engine kinds and the twelve game kinds, as
    // the registration test lists them.
    kiln::kla::AssetKindRegistry registry_ = register_game_asset_kinds();
    std::shared_ptr<std::atomic<int>> reads_ = std::make_shared<std::atomic<int>>(0);
};

// Checks that the load succeeded and that the entry's dynamic type is exactly AssetEntry<T>, then
// casts down to it. The error is rendered only when the load failed.
template <class T>
const AssetEntry<T>& as(const LoadedEntry& loaded) {
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().render());
    EXPECT_EQ(loaded.value()->type_id(), typeid(AssetEntry<T>));
    return static_cast<const AssetEntry<T>&>(*loaded.value());
}

// Built from the byte range, so embedded zero bytes stay: the two bytes \0 and \xff give a
// two-character string.
std::string text_of(const kiln::kla::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// containers() yields the kinds in registration order: the seven engine kinds, then the twelve
// game kinds. Comparing the whole vector checks both the order and that nothing else is
// registered. The loop then checks that each name also has a load callback.
TEST(GameKinds, RegistersTheEngineKindsThenTheTwelveInOrder) {
    const kiln::kla::AssetKindRegistry registry = register_game_asset_kinds();
    std::vector<std::string_view> kinds;
    for (const auto& c : registry.containers()) kinds.push_back(c->kind_name());
    const std::vector<std::string_view> want = {
        "Animation", "TextureAtlas", "Font",       "Shape",      "AudioBank",  "AudioStrings",   "Config",
        "Gml",       "GmDataFile",   "VelmoraRoom", "__NeverMade__", "Zell", "GmTileset",    "T2",
        "Fiddle",    "L10n",         "L10nTarget", "MagicEnums", "L10nSourceCache"};
    EXPECT_EQ(kinds, want);
    for (std::string_view kind : want) EXPECT_NE(registry.find_kind(kind), nullptr) << kind;
}

// For each of the twelve game kinds and three bad forms of asset_properties, the load must fail
// with a TOML error and read no file. This holds even though data files sit beside the meta file
// and the flags ask for data to be loaded now.
TEST(GameKinds, AMalformedAssetPropertiesTableReadsNoDataFile) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"Gml", "gml"},          {"GmDataFile", "json"}, {"VelmoraRoom", "tmx"}, {"__NeverMade__", "x"},
        {"Zell", "zell"},        {"GmTileset", "x"},     {"T2", "c.toml"},       {"Fiddle", "toml"},
        {"L10n", "x"},           {"L10nTarget", "x"},    {"MagicEnums", "x"},    {"L10nSourceCache", "x"},
    };
    for (const auto& [kind, ext] : kinds) {
        // The empty string leaves the asset_properties table out. The other two give it a string
        // and an integer where a table is expected.
        for (const char* props : {"", "asset_properties = \"x\"", "asset_properties = 5"}) {
            OneAsset asset({{"a.meta.toml", meta(kind, props)}, {"a." + ext, "data"}, {"a.bin", "data"}});
            const LoadedEntry loaded = asset.load("a.meta.toml", kiln::kla::KEEP_SOURCE_FILES | kiln::kla::LOAD_DATA_NOW);
            ASSERT_FALSE(loaded.has_value()) << kind << " " << props;
            // The error must carry a TomlError cause, not just any failure.
            EXPECT_NE(loaded.error().cause<kiln::kla::TomlError>(), nullptr) << kind << ": " << loaded.error().render();
            EXPECT_EQ(asset.reads(), 0) << kind << " " << props;
        }
    }
}

// The kind takes name.json when present and name.bin otherwise, failing only when neither exists.
// The JSON is not parsed, so broken or empty text is kept as the payload. "asset_properties = {}"
// works like the empty table header.
TEST(GmDataFileKind, TheJsonFileElseTheBinaryFile) {
    OneAsset asset({{"data/both.meta.toml", meta("GmDataFile")},
                    {"data/both.json", "{\"a\": 1}"},
                    {"data/both.bin", "BIN"},
                    {"data/bin.meta.toml", meta("GmDataFile", "asset_properties = {}")},
                    {"data/bin.bin", std::string("\0\xff", 2)},
                    {"data/none.meta.toml", meta("GmDataFile")},
                    {"data/broken.meta.toml", meta("GmDataFile")},
                    {"data/broken.json", "{not json \xe9"},
                    {"data/empty.meta.toml", meta("GmDataFile")},
                    {"data/empty.json", ""}});
    const LoadedEntry both = asset.load("data/both.meta.toml");
    EXPECT_EQ(text_of(*as<GmDataFile>(both).payload.bytes), "{\"a\": 1}");
    EXPECT_EQ(asset.reads(), 1);  // the binary file is never opened
    // The default startup flags leave source_files empty. With KEEP_SOURCE_FILES the full path of
    // the file that was read is recorded, as the next load shows.
    EXPECT_TRUE(as<GmDataFile>(both).source_files.empty());

    const LoadedEntry bin = asset.load("data/bin.meta.toml", kiln::kla::KEEP_SOURCE_FILES);
    EXPECT_EQ(text_of(*as<GmDataFile>(bin).payload.bytes), std::string("\0\xff", 2));
    EXPECT_EQ(as<GmDataFile>(bin).source_files, std::vector<std::string>{asset.root() + "/data/bin.bin"});

    const LoadedEntry none = asset.load("data/none.meta.toml", kiln::kla::KEEP_SOURCE_FILES);
    ASSERT_FALSE(none.has_value());
    // The message names both files by their bare names, not their paths.
    EXPECT_EQ(none.error().message(), "No file \"none.json\"or \"none.bin\"");

    EXPECT_EQ(text_of(*as<GmDataFile>(asset.load("data/broken.meta.toml")).payload.bytes), "{not json \xe9");
    // An empty JSON file still counts as present, so its zero bytes become the payload instead of
    // falling back to .bin or failing.
    EXPECT_TRUE(as<GmDataFile>(asset.load("data/empty.meta.toml")).payload.bytes->empty());
}

// A data file that is there but cannot be read is said with its path and the system's reason:
// passed over for the binary file with a warning, or as the error when there is no other file,
// never waited on (a FIFO) nor taken for a missing one.
TEST(GmDataFileKind, AFileThatExistsButCannotBeReadIsReportedAsItIs) {
    // Three setups: doors.json is a folder with doors.bin as a fallback. gate.json is a FIFO with
    // no .bin. well has no .json and a folder named well.bin.
    OneAsset asset({{"data/doors.meta.toml", meta("GmDataFile")},
                    {"data/doors.bin", "BIN"},
                    {"data/gate.meta.toml", meta("GmDataFile")},
                    {"data/well.meta.toml", meta("GmDataFile")}});
    fs::create_directory(asset.root() + "/data/doors.json");
    const std::string fifo = anvil::test_support::make_fifo(asset.root() + "/data/gate.json");
    fs::create_directory(asset.root() + "/data/well.bin");
    struct Case {
        std::string asset;
        std::string file;
        std::string cause;
    };
    const Case cases[] = {
        {"gate", "gate.json", "it is a FIFO, not a regular file"},
        {"well", "well.bin", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset);
        // The wrapper's result is empty when the load waited on the FIFO. Otherwise it holds the
        // LoadedEntry, hence the loaded-> access below.
        auto loaded =
            anvil::test_support::call_beside_fifo(fifo, [&] { return asset.load("data/" + c.asset + ".meta.toml"); });
        ASSERT_TRUE(loaded.has_value()) << "the load waited on a FIFO";
        ASSERT_FALSE(loaded->has_value());
        // The chain runs from the path context to the cause. The FIFO's reason is the kind's own
        // wording; the folder's is the system message.
        EXPECT_EQ(loaded->error().chain(),
                  (std::vector<std::string>{"path is `" + asset.root() + "/data/" + c.file + "`", c.cause}));
    }
    // The capture starts after the two failing loads, so the expected lines hold only the doors
    // warning.
    anvil::test_support::LogCapture log(assets_log());
    const LoadedEntry loaded = asset.load("data/doors.meta.toml");
    const GmDataFile& doors = as<GmDataFile>(loaded).payload;
    EXPECT_EQ(text_of(*doors.bytes), "BIN");
    // from_json is false because the bytes came from doors.bin after doors.json could not be read.
    EXPECT_FALSE(doors.from_json);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning path is `" + asset.root() +
                                                     "/data/doors.json`: Is a directory (os error 21); \"doors.bin\" is "
                                                     "used instead"}));
}

// A tileset is made from its meta properties alone, so no file is read even with
// KEEP_SOURCE_FILES. The TOML integer 12 is expected as AssetId 0x12.
TEST(GmTilesetKind, KeepsTheRecordAndRefusesATileSizeOfZero) {
    OneAsset asset({{"t/forest.meta.toml", meta("GmTileset", "[asset_properties]\nsize = 16\ntarget_animation = 12")},
                    {"t/zero.meta.toml", meta("GmTileset", "[asset_properties]\nsize = 0\ntarget_animation = 12")}});
    const LoadedEntry forest = asset.load("t/forest.meta.toml", kiln::kla::KEEP_SOURCE_FILES);
    EXPECT_EQ(*as<GmTilesetAsset>(forest).payload.tileset, (GmTileset{16, kiln::kla::AssetId{0x12}}));
    EXPECT_TRUE(as<GmTilesetAsset>(forest).source_files.empty());
    EXPECT_EQ(asset.reads(), 0);

    const LoadedEntry zero = asset.load("t/zero.meta.toml");
    ASSERT_FALSE(zero.has_value());
    // The refusal names the meta file's full path.
    EXPECT_EQ(zero.error().message(), "tileset `" + asset.root() + "/t/zero.meta.toml` has a tile size of 0");
}

// Folder kinds gather files from their meta file's folder. Gml takes .gml files from subfolders
// too, Fiddle takes .toml files, and T2 takes only .c.toml files; each list is ordered by full
// path. T2 also needs initial_data and eight auto_generated tables in its properties.
TEST(FolderKinds, KeepTheirFilesSortedAndRecordWhatTheyRead) {
    OneAsset asset({{"gml/scripts.meta.toml", meta("Gml")},
                    {"gml/z.gml", "z"},
                    {"gml/a/b.gml", "b"},
                    {"fiddle/fiddle.meta.toml", meta("Fiddle")},
                    {"fiddle/crops.toml", "[crops]"},
                    {"t2/t2.meta.toml", meta("T2", "[asset_properties]\ninitial_data = { day = 1 }\nauto_generated = "
                                                   "[{}, {}, {}, {}, {}, {}, {}, {}]")},
                    {"t2/ana.c.toml", "c"},
                    {"t2/readme.toml", "r"},
                    {"empty/scripts.meta.toml", meta("Gml")}});
    const std::string r = asset.root();
    // Uses load_plain because these kinds look at the reader's type, and the counting wrapper
    // reports its own.
    const LoadedEntry gml = asset.load_plain("gml/scripts.meta.toml", kiln::kla::KEEP_SOURCE_FILES);
    // Sorted by full path: "/gml/a/b.gml" comes before "/gml/z.gml" because 'a' sorts before 'z',
    // even though b.gml sits one folder deeper.
    EXPECT_EQ(*as<Gml>(gml).payload.files, (SourceFiles{{r + "/gml/a/b.gml", "b"}, {r + "/gml/z.gml", "z"}}));
    EXPECT_EQ(as<Gml>(gml).source_files.size(), 2u);

    const LoadedEntry fiddle = asset.load_plain("fiddle/fiddle.meta.toml");
    EXPECT_EQ(as<Fiddle>(fiddle).payload.files->size(), 2u);  // the meta file is a TOML file too
    // Without KEEP_SOURCE_FILES nothing is recorded.
    EXPECT_TRUE(as<Fiddle>(fiddle).source_files.empty());

    const LoadedEntry t2 = asset.load_plain("t2/t2.meta.toml", kiln::kla::KEEP_SOURCE_FILES);
    // readme.toml and t2.meta.toml end in .toml but not .c.toml, so only ana.c.toml is gathered
    // and recorded.
    EXPECT_EQ(as<T2>(t2).payload.sources, (SourceFiles{{r + "/t2/ana.c.toml", "c"}}));
    EXPECT_EQ(as<T2>(t2).source_files, std::vector<std::string>{r + "/t2/ana.c.toml"});
    // initial_data keeps the key "day" from its inline table.
    EXPECT_EQ(as<T2>(t2).payload.asset->initial_data.entries.at(0).first, "day");

    // A folder holding only its meta file yields an empty list, not an error.
    EXPECT_TRUE(as<Gml>(asset.load_plain("empty/scripts.meta.toml")).payload.files->empty());
}

// Each kind reads its files up to the limit of what they hold, refusing a larger one before any of
// it is read: a kind of one file fails to load, a folder kind leaves the file out with a warning;
// either names the file and the limit. The files are sparse, so refusing them costs nothing.
TEST(GameKinds, EachKindRefusesFilesOverItsLimitUnread) {
    // T2 needs these properties to be valid, so that its load reaches the size check instead of
    // failing on the properties.
    const std::string t2_props = "[asset_properties]\ninitial_data = {}\nauto_generated = [{}, {}, {}, {}, {}, {}, {}, {}]";
    const struct {
        std::string meta_name, kind, props, file;
        std::uint64_t limit;
    } cases[] = {
        {"z/world.meta.toml", "Zell", "[asset_properties]", "z/world.zell", kiln::kla::kMaxSourceFileSize},
        {"data/doors.meta.toml", "GmDataFile", "[asset_properties]", "data/doors.json", kiln::kla::kMaxJsonDataFileSize},
        {"gml/scripts.meta.toml", "Gml", "[asset_properties]", "gml/big.gml", kiln::kla::kMaxSourceFileSize},
        {"t2/t2.meta.toml", "T2", t2_props, "t2/big.c.toml", kiln::kla::kMaxSourceFileSize},
        {"fiddle/fiddle.meta.toml", "Fiddle", "[asset_properties]", "fiddle/big.toml", kiln::kla::kMaxTomlFileSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        OneAsset asset({{c.meta_name, meta(c.kind, c.props)}, {c.file, ""}});
        const std::string file = asset.root() + "/" + c.file;
        // Growing the empty file to limit + 1 bytes makes it one byte too large. With a limit of
        // N, the expected text reads "file of N+1 bytes is larger than the limit of N".
        fs::resize_file(file, c.limit + 1);
        anvil::test_support::LogCapture log(assets_log());
        const LoadedEntry loaded = asset.load_plain(c.meta_name);
        // A folder kind still loads and reports the refusal in the log. A kind of one file fails
        // and reports it in the error.
        const std::string said = loaded ? log.text() : loaded.error().one_line();
        EXPECT_NE(said.find("`" + file + "`"), std::string::npos) << said;
        EXPECT_NE(said.find(fmt::format("file of {} bytes is larger than the limit of {}", c.limit + 1, c.limit)),
                  std::string::npos)
            << said;
    }
}

// These kinds take everything from asset_properties and read no file.
TEST(MetaOnlyKinds, KeepTheirRecords) {
    OneAsset asset({{"l10n.meta.toml", meta("L10n", "[asset_properties]\nlanguages = {}\n"
                                                    "fiddle_renames = { b = [\"x\", \"y\"], a = [\"z\"] }")},
                    {"deu.meta.toml", meta("L10nTarget", "[asset_properties]\nhello = \"Hallo\"")},
                    {"enums.meta.toml", meta("MagicEnums", "[asset_properties]\nenum_to_string = [\"Crop\", \"Fish\"]\n"
                                                           "enums_to_generate = [[\"Crop\", \"crops.toml\"]]")},
                    {"none.meta.toml", meta("MagicEnums", "[asset_properties]\nenum_to_string = []\nenums_to_generate = []")},
                    {"cache.meta.toml", meta("L10nSourceCache")}});
    const LoadedEntry l10n_entry = asset.load("l10n.meta.toml");
    const L10nData& l10n = *as<L10n>(l10n_entry).payload.data;
    // The inline table is flattened into one pair per listed name. The written key order, b then
    // a, is kept rather than sorted.
    EXPECT_EQ(l10n.fiddle_renames, (std::vector<std::pair<std::string, std::string>>{{"b", "x"}, {"b", "y"}, {"a", "z"}}));
    EXPECT_TRUE(l10n.languages.entries.empty());

    const LoadedEntry deu_entry = asset.load("deu.meta.toml");
    const TranslationTable& deu = *as<L10nTarget>(deu_entry).payload.table;
    // Each key of the table becomes one entry, paired with its text.
    EXPECT_EQ(deu.entries, (std::vector<std::pair<std::string, std::string>>{{"hello", "Hallo"}}));

    const LoadedEntry enums_entry = asset.load("enums.meta.toml");
    const MagicEnumsData& enums = *as<MagicEnums>(enums_entry).payload.data;
    ASSERT_EQ(enums.names.size(), 2u);
    EXPECT_EQ(enums.names[0].name, "Crop");
    // Function names come from the enum name: Crop gives Crop_to_string and string_to_Crop.
    EXPECT_EQ(enums.names[0].to_string_name, "Crop_to_string");
    EXPECT_EQ(enums.names[0].string_to_name, "string_to_Crop");
    EXPECT_EQ(enums.names[1].to_string_name, "Fish_to_string");
    ASSERT_EQ(enums.enums_to_generate.size(), 1u);
    // Each pair in enums_to_generate lists the enum name first and the path second.
    EXPECT_EQ(enums.enums_to_generate[0].path, "crops.toml");
    // Empty arrays load as a record with no names.
    EXPECT_TRUE(as<MagicEnums>(asset.load("none.meta.toml")).payload.data->names.empty());

    // Even with an empty properties table, the payload holds an allocated record.
    EXPECT_NE(as<L10nSourceCache>(asset.load("cache.meta.toml")).payload.nothing, nullptr);
    // reads() counts only the last load, the cache's, because each earlier load reset it.
    EXPECT_EQ(asset.reads(), 0);
}

// A room loads from its meta file without reading its .tmx map, even with KEEP_SOURCE_FILES set.
// __NeverMade__ fails whatever its properties hold.
TEST(RoomKinds, RoomsAreRecordedWithoutTheirMapAndNeverMadeNeverLoads) {
    OneAsset asset({{"rooms/rm_menu.meta.toml", meta("VelmoraRoom")},
                    {"rooms/rm_menu.tmx", "<map/>"},
                    {"rooms/never.meta.toml", meta("__NeverMade__", "asset_properties = { whatever = 1 }")}});
    const LoadedEntry room_entry = asset.load("rooms/rm_menu.meta.toml", kiln::kla::KEEP_SOURCE_FILES | 0x03);
    const auto& room = as<VelmoraRoom>(room_entry);
    // The map stays empty at this stage; complete_room_loading fills it later, as the example-game
    // room test does.
    EXPECT_FALSE(room.payload.room->tiled.has_value());
    EXPECT_TRUE(room.source_files.empty());
    EXPECT_EQ(asset.reads(), 0);

    const LoadedEntry never = asset.load("rooms/never.meta.toml");
    ASSERT_FALSE(never.has_value());
    // The error names GmRoom, not the kind name __NeverMade__.
    EXPECT_EQ(never.error().message(), "GmRoom does not support being deserialized");
}

}  // namespace
}  // namespace velmora::assets
