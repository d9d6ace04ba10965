// Loading the dialogue end to end: the fixture content through the real asset database and the
// compiler, the collection flag, the compile failures, and the content that ends the load.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "anvil/util/testing/golden.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "t2/compiler/compiler.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/tests/asset_test_support.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"
#include "velmora/static_world/t2_asset/tests/content.hpp"

namespace velmora::static_world::t2_asset {
namespace {

namespace fs = std::filesystem;
using testing::Content;
using testing::LoaderLog;

// The checked-in fixture tree; ContentFolder copies it so a test can change files without touching
// the source tree.
fs::path fixture_root() {
    return fs::path(anvil::test_support::source_dir()) / "velmora/assets/tests/fixtures/t2_content";
}

// The rooms as the static world data build makes them: every map read and built into the
// container of built rooms.
void add_built_rooms(kiln::kla::AssetDatabase& db) {
    // The map container comes out of the database as an owned pointer, and its loading is
    // completed here before the tiled data of each map is read.
    std::unique_ptr<assets::VelmoraRoomContainer> maps = assets::take_velmora_room_container(db);
    ASSERT_NE(maps, nullptr);
    // Room loading has to finish first, because the loop below dereferences each map's tiled data.
    auto read = assets::complete_room_loading(*maps, db.loader());
    ASSERT_TRUE(read.has_value()) << read.error().render();
    assets::GmRoomContainer* rooms = assets::gm_room_container(db);
    ASSERT_NE(rooms, nullptr);
    // Each read map is built into a room and stored in the built-room container under the map's
    // own meta and path. An ASSERT inside the lambda returns only from the lambda, so a map that
    // fails to build is skipped and the remaining maps are still visited.
    maps->for_each([&](const kiln::kla::AssetEntry<assets::VelmoraRoom>& map) {
        auto room = assets::build_gm_room(*map.payload.room->tiled, db, map.meta_path.path());
        ASSERT_TRUE(room.has_value()) << room.error().render();
        rooms->put_unregistered(std::make_unique<kiln::kla::AssetEntry<assets::GmRoomAsset>>(
            map.meta, map.meta_path, std::vector<std::string>{},
            assets::GmRoomAsset{std::make_shared<assets::GmRoom>(std::move(*room))}));
    });
}

// Opens the asset folder (or its archive), builds the rooms and loads the dialogue.
LoadResult<t2::CompiledFolder> load_assets(const std::string& root, std::string* capture) {
    // The same call serves both the plain folder and the archive test below, which passes the
    // folder path after writing a .zip beside it.
    auto db = assets::open_asset_source(root);
    // The ternary calls error() only when there is no value, so the message is built only on
    // failure.
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().render());
    add_built_rooms(*db);
    auto values = fiddle::load_fiddle(*db);
    EXPECT_TRUE(values.has_value()) << (values ? "" : values.error().render());
    // The compiler's error emitter slot is reset just before the load, so every load in the
    // process starts from the same emitter state.
    t2::test_support::reset_error_emitter_slot();
    // capture may be null, as several tests pass. When it is set, it receives the compiler
    // diagnostics that the tests search for file names.
    return load_t2_asset(*db, *values, LoadT2Options{capture});
}

// The fixture copied into a folder of its own, to change before it loads.
class ContentFolder {
public:
    // The copy goes to the "assets" folder inside the temporary directory. Each ContentFolder
    // therefore owns a separate copy that is gone when the TempDir is destroyed.
    ContentFolder() { fs::copy(fixture_root(), root(), fs::copy_options::recursive); }
    std::string root() const { return dir_.path("assets"); }
    // Paths are relative to the copied assets root. An existing file is replaced and a new one is
    // added.
    void write(const std::string& path, const std::string& text) const { dir_.text("assets/" + path, text); }
    // remove_all takes out a whole folder, so remove("t2") deletes the entire dialogue asset.
    void remove(const std::string& path) const { fs::remove_all(fs::path(root()) / path); }
    LoadResult<t2::CompiledFolder> load(std::string* capture) const { return load_assets(root(), capture); }

private:
    kiln::kla::testing::TempDir dir_;
};

// The shipped example game must load with no logged warnings. Only the logger is checked for
// silence, not the compiler diagnostics.
TEST(LoadT2Asset, TheExampleGameCompiles) {
    const fs::path example = fs::path(anvil::test_support::source_dir()) / "examples/meadow/assets";
    std::string diagnostics;
    LoaderLog log;
    auto loaded = load_assets(example.string(), &diagnostics);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().render() << "\n" << diagnostics;
    // LoaderLog records logged warnings for its lifetime, so an empty text means the load logged
    // nothing.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(loaded->program.zones.at("meadow/pond"), "meadow/water");
    EXPECT_EQ(loaded->dialogue.conversations.size(), 3u);
    EXPECT_TRUE(loaded->dialogue.conversations.at("everyone/basement").requirements.empty());
    EXPECT_TRUE(loaded->dialogue.schedules.contains("wren"));
}

// The unmodified fixture must load with no compiler diagnostics and no logged warnings. The checks
// below then sample each table of the compiled program.
TEST(LoadT2Asset, TheFixtureCompilesIntoAProgram) {
    ContentFolder folder;
    std::string diagnostics;
    LoaderLog log;
    auto loaded = folder.load(&diagnostics);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().render() << "\n" << diagnostics;
    EXPECT_EQ(diagnostics, "");
    EXPECT_EQ(log.text(), "");

    const t2::Program& program = loaded->program;
    EXPECT_EQ(program.npcs.names.at("mr_pellara"), "pellara");
    EXPECT_EQ(program.npcs.names.at("MIRA"), "mira");
    EXPECT_TRUE(program.speakers.names.contains("crow"));
    EXPECT_EQ(program.locations.by_id.at("bakery").room_name, "rm_bakery");
    EXPECT_TRUE(program.locations.by_id.at("bakery").prop_points.contains("oven"));
    EXPECT_TRUE(program.locations.points.contains("bakery/door/left"));
    EXPECT_TRUE(program.locations.points.contains("town/square"));
    EXPECT_EQ(program.zones.at("bakery/door"), "bakery/counter");
    // time_of_day is indexed by hour; hours 6, 12 and 29 sample three different spans of the
    // fixture's hour table.
    EXPECT_EQ(program.time_of_day[6], "morning");
    EXPECT_EQ(program.time_of_day[12], "afternoon");
    EXPECT_EQ(program.time_of_day[29], "night");
    EXPECT_TRUE(program.recipes.contains("bread"));
    EXPECT_FALSE(program.barks.contains("default"));
    EXPECT_EQ(program.weather.at("sun"), "other");
    EXPECT_EQ(program.line_text.constraints.max_width, 400u);
    EXPECT_EQ(program.char_widths.at(U'a'), 6u);
    EXPECT_EQ(program.init_facts.at("coins").priority_value, 3u);
    // The same birthday value is checked in seconds by birthday_seconds in the NPC test.
    EXPECT_EQ(*program.init_facts.at("pellara_birthday").value.if_i64(), 21'600);
    EXPECT_EQ(*program.init_facts.at("summer_fair_festival_date").value.if_i64(), 2'592'000);
    EXPECT_TRUE(program.init_facts.contains("hoe_sold"));
    EXPECT_EQ(program.init_facts.at("favourite_spot").validator, t2::ValidatorKind::Location);

    // Both compiled conversations in the fixture are pellara's, which the name check on each key
    // confirms.
    EXPECT_EQ(loaded->dialogue.conversations.size(), 2u);
    for (const auto& entry : loaded->dialogue.conversations) EXPECT_NE(entry.first.find("pellara_"), std::string::npos) << entry.first;
    ASSERT_TRUE(loaded->dialogue.schedules.contains("pellara"));
}

TEST(LoadT2Asset, WithoutADialogueAsset) {
    ContentFolder folder;
    // With the t2 folder gone, no dialogue asset remains and the load fails outright instead of
    // warning.
    folder.remove("t2");
    auto loaded = folder.load(nullptr);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().render(), "no t2 file found");
}

TEST(LoadT2Asset, OfSeveralDialogueAssetsTheFirstPathIsUsed) {
    ContentFolder folder;
    // A second meta file of asset kind T2 under t3. The loader keeps the one at the first path,
    // t2, and logs a warning that names both paths.
    folder.write("t3/t3.meta.toml", "[meta_properties]\nid = \"5303\"\nasset_kind = \"T2\"\n[asset_properties]\n"
                                    "initial_data = {}\n[asset_properties.auto_generated]\nsingle_npc_data = {}\n"
                                    "museum_set_data = {}\nmuseum_item_data = {}\nperk_data = {}\nquests = {}\n"
                                    "cutscene = {}\nfestivals = {}\nall_items = {}\n");
    // A source file beside the second meta. The conversation count stays at two, so its entry is
    // not compiled into the chosen asset.
    folder.write("t3/other.c.toml", "[other]\nrefresh = \"1d\"\nlocal = 5\n");
    LoaderLog log;
    std::string diagnostics;
    auto loaded = folder.load(&diagnostics);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().render() << diagnostics;
    EXPECT_EQ(loaded->dialogue.conversations.size(), 2u);
    const std::string expected = fmt::format("warning several dialogue assets: using {}/t2/t2.meta.toml, not {}/t3/t3.meta.toml\n",
                                             folder.root(), folder.root());
    EXPECT_EQ(log.text(), expected);
}

// The two problems are in different files. Both are logged before the load gives up with one
// general message, so a single run reports every content problem.
TEST(LoadT2Asset, ContentProblemsAreAllLoggedBeforeTheLoadFails) {
    ContentFolder folder;
    // mira asks for a portrait `sad` that the fixture's portrait fallback data lacks.
    folder.write("fiddle/npcs/mira.toml",
                 "name = \"Mira\"\nbirthday = { season = \"winter\", day = 28 }\nportraits = { sad = [] }\ntags = []\n");
    // The zone refers to point attic, which room bakery does not have.
    folder.write("fiddle/t2_location_descriptions.toml", "allowed_overlaps = []\n[zones.bakery]\ncounter = [\"attic\"]\n");
    std::string diagnostics;
    LoaderLog log;
    auto loaded = folder.load(&diagnostics);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().render(), "failed to collect t2 data");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning error: missing portrait `sad` in fallback data (from npc `mira`)",
                               "warning error: point `attic` does not exist in room `bakery`, but we are referencing "
                               "it in t2_location_descriptions.toml",
                           }));
    // Collection fails before compilation, so no compiler diagnostics are captured.
    EXPECT_EQ(diagnostics, "") << "the compiler does not run";
}

TEST(LoadT2Asset, CompileErrorsAreCounted) {
    struct Case {
        std::string_view what, source, message;
    };
    // Each table in the broken source yields one compile error, so one table gives the singular
    // message and three tables give the counted one.
    const Case cases[] = {
        {"one", "[broken]\nrefresh = \"1d\"\nlocal = 5\n", "error: could not compile due to previous error"},
        {"three", "[a]\nrefresh = \"1d\"\nlocal = 5\n[b]\nrefresh = \"1d\"\nlocal = 6\n[c]\nrefresh = \"1d\"\nlocal = 7\n",
         "error: could not compile due to 3 previous errors"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh copy so the cases do not see each other's broken file.
        ContentFolder folder;
        folder.write("t2/broken.c.toml", std::string(c.source));
        std::string diagnostics;
        auto loaded = folder.load(&diagnostics);
        ASSERT_FALSE(loaded.has_value()) << c.what;
        EXPECT_EQ(loaded.error().render(), c.message) << c.what;
        // The captured diagnostics must name the offending file.
        EXPECT_NE(diagnostics.find("broken.c.toml"), std::string::npos) << diagnostics;
    }
}

// In the archive paths are relative to its root, so a dialogue asset there has no folder.
TEST(LoadT2Asset, TheArchiveAndADialogueAssetAtItsRoot) {
    ContentFolder folder;
    // The archive is written beside the folder under the folder's name plus .zip, and load() is
    // still given the folder path.
    const std::string zip = folder.root() + ".zip";
    assets::testing::write_bytes(zip, assets::testing::zip_of_tree(folder.root()));
    std::string diagnostics;
    auto from_archive = folder.load(&diagnostics);
    ASSERT_TRUE(from_archive.has_value()) << from_archive.error().render() << diagnostics;
    EXPECT_EQ(from_archive->dialogue.conversations.size(), 2u);

    // Moving the meta file to the top of the tree and rebuilding the archive puts the dialogue
    // asset at the archive root. The load refuses that and names the path.
    fs::rename(fs::path(folder.root()) / "t2/t2.meta.toml", fs::path(folder.root()) / "t2.meta.toml");
    assets::testing::write_bytes(zip, assets::testing::zip_of_tree(folder.root()));
    auto loaded = folder.load(nullptr);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().render(), "t2 singleton was root: t2.meta.toml");
}

// Content that a start used to stop on ends the load with an error naming the file and entry.
TEST(LoadT2Asset, ContentStopsAreLoadErrors) {
    struct Case {
        std::string_view what, file, text, error;
    };
    const Case cases[] = {
        {"missing file", "barks", "", "no entry found for key `barks`"},
        {"zone at an unknown location", "t2_location_descriptions", "allowed_overlaps = []\nzones = { attic = {} }\n",
         "Zone lists `attic` as a location_id, but that doesn't exist in `t2_location_descriptions`"},
        {"point in two zones", "t2_location_descriptions",
         "allowed_overlaps = []\nzones = { bakery = { a = [\"door\"], b = [\"door\"] } }\n",
         "bakery/a is in zones in t2_location_descriptions.toml twice! in `t2_location_descriptions`"},
        {"overlap at an unknown point", "t2_location_descriptions", "allowed_overlaps = [\"town/well\"]\nzones = {}\n",
         "point `well` missing from `town` in `t2_location_descriptions`"},
        {"festival shape", "festivals", "[fair]\ndate = \"midsummer\"\n",
         "festival `fair` needs a `date` table with a text `season` and an integer `day` from 1 to 28 in `festivals`"},
        {"portrait fallback shape", "portrait_fallback", "happy = [\"x\"]\n",
         "unexpected Array([String(\"x\")]) in a portrait fallback file at `happy` in `portrait_fallback`"},
        {"weather shape", "weather", "rain = \"wet\"\n", "weather `rain` is not a table in `weather`"},
        {"quest file", "quests/story_quests", "", "no entry found for key `quests/story_quests`"},
        {"cameo", "cameos/owl", "outfits = []\n", "failed to parse cameo `owl`"},
        {"textbox width", "ui/misc", "textbox_pixel_width = 400.0\nprompt_pixel_width = 3\n",
         "`textbox_pixel_width` not u64 in `ui/misc`"},
    };
    // These cases use Content directly rather than the asset database. The first stop that
    // collect() meets comes back as its error message.
    for (const Case& c : cases) {
        Content content;
        // 14 is the length of "festivals = {}", which is replaced whole. If that text were absent,
        // find would return npos and replace would throw std::out_of_range.
        content.asset_text.replace(content.asset_text.find("festivals = {}"), 14,
                                   "festivals = { \"<festival>_festival_date\" = 0 }");
        // An empty text means the file is removed, so the "missing file" cases end on the lookup
        // of the missing key.
        if (c.text.empty())
            content.files.erase(std::string(c.file));
        else
            content.files[std::string(c.file)] = c.text;
        auto inputs = content.collect();
        ASSERT_FALSE(inputs.has_value()) << c.what;
        EXPECT_EQ(inputs.error().message(), c.error) << c.what;
    }

    // This case starts from kBaseAsset instead of the default asset text.
    Content validator;
    validator.asset_text = std::string(testing::kBaseAsset);
    // 16 is the length of "[auto_generated]". The new fact line goes just before that table, with
    // a validator name the loader does not accept.
    validator.asset_text.replace(validator.asset_text.find("[auto_generated]"), 16,
                                 "x = { value = 1, validator = \"colour\" }\n[auto_generated]");
    auto refused = validator.collect();
    ASSERT_FALSE(refused.has_value());
    // Only a fragment of the message is checked, since the full text also carries the rejected
    // value.
    EXPECT_NE(refused.error().message().find("unexpected validation"), std::string::npos) << refused.error().message();
}

}  // namespace
}  // namespace velmora::static_world::t2_asset
