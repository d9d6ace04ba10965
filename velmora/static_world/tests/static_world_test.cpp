/*
 * Tests build_world_static_data against a hand-made asset database and four fake build steps.
 * Fixture copies Tiled maps from a fixtures folder into a temporary folder or a zip archive. It
 * then inserts room, animation, tileset and data-file entries whose meta paths point into that
 * tree. FakeSteps records the order the dialogue, text macro, runtime and route graph steps run
 * in, and fails whichever step it is told to. Each parameterised case runs once on a folder and
 * once on an archive, and it checks the installed room records, the tiled cache, the parsed data
 * files and where a failure stops the build. The last tests check the trace-only timing log and
 * run the example game through the real steps.
 */
#include "velmora/static_world/static_world.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/golden.hpp"
#include "kiln/kla/file_system_loader.hpp"
#include "kiln/kla/tests/zip_writer.hpp"
#include "kiln/kla/zip_loader.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "t2/runtime/loaded_program.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"

namespace velmora::static_world {
namespace {

namespace kla = kiln::kla;
using kla::AssetId;

std::string file_text(const std::string& path) {
    // Reading through rdbuf leaves the state of in untouched, so only a failed open clears good()
    // here; the expectation then names the path and the returned text is empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << path;
    return s.str();
}

enum class Source { Folder, Zip };

// Hands out readers of one asset tree, kept in a folder or an archive.
class FixtureLoader final : public kla::AssetLoader {
public:
    // Any folder left by an earlier run is removed before the files are written. Only the folder
    // case sets folder_, so the destructor deletes nothing for an archive.
    FixtureLoader(Source source, const std::map<std::string, std::string>& files, const std::string& folder) {
        if (source == Source::Folder) {
            std::filesystem::remove_all(folder);
            for (const auto& [name, text] : files) {
                const std::filesystem::path path = std::filesystem::path(folder) / name;
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << text;
            }
            folder_ = folder;
        } else {
            kla::testing::ZipBuilder zip;
            for (const auto& [name, text] : files) zip.add(name, text, true);
            // The archive is built in memory, and value() requires that its bytes read back as a
            // zip.
            archive_ = kla::ZipArchiveData::from_bytes(zip.build()).value();
        }
    }
    ~FixtureLoader() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    std::type_index type_id() const override { return typeid(FixtureLoader); }
    // There are no meta files to scan: every entry comes from Fixture::insert, so the database
    // only needs this loader to read the maps, tilesets and templates those entries refer to.
    kla::AssetDatabase create_database(kla::LoadFlags flags) const override { return kla::AssetDatabase("", flags); }
    std::vector<kla::MetaPathData> load_metas() const override { return {}; }
    kla::KlaResult<kla::MetaPathData> load_meta_path_data(kla::MetaPath) const override {
        return anvil::unexpected(anvil::util::ErrorReport("no meta files here"));
    }
    std::unique_ptr<kla::BinaryReader> binary_reader() const override {
        // An archive, when present, wins; otherwise reads resolve under folder_.
        if (archive_) return std::make_unique<kla::ZipBinaryReader>(archive_);
        return std::make_unique<kla::FileSystemBinaryReader>(folder_);
    }

private:
    std::string folder_;
    std::shared_ptr<const kla::ZipArchiveData> archive_;
};

std::string source_name(Source s) { return s == Source::Folder ? "folder" : "zip"; }

// The asset tree: Tiled maps with their tileset and template, animations and a tileset by hand,
// and data files.
struct Fixture {
    // Relative path to file text; open() hands the whole map to the loader, so later edits are not
    // seen.
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::uint64_t, std::string>> rooms;  // id, name (rooms/<name>.tmx)
    // Only the rooms in this list get entries; a room whose map is not in files has an entry and
    // no map.
    kla::AssetDatabase db{"", kla::kStartupLoadFlags};
    // This member, finder, data_files and localizer start empty and are filled by the build
    // through world().
    std::shared_ptr<t2::T2Runtime> runtime;
    std::shared_ptr<hyperpath::MapFinder> finder;
    assets::DataFiles data_files;
    localizer::Localizer localizer;
    fiddle::FiddleValues values;
    // False leaves out tileset 0xb2, which the maps need, to make the build fail on it.
    bool with_tileset = true;
    std::string prefix;  // of every meta path: the folder, none in an archive

    // The fixture path is relative, so these tests depend on the working directory they are
    // started in.
    Fixture() {
        const std::string root = "../assets/tests/fixtures/tiled/";
        for (const char* name : {"tilesets/a.tsx", "templates/lamp.tx"}) files[name] = file_text(root + name);
        const std::string town = file_text(root + "rooms/town.tmx");
        files["rooms/town.tmx"] = town;
        // Yard gets town's text, so two rooms are built from one map and must come out equal.
        files["rooms/yard.tmx"] = town;
        files["rooms/big.tmx"] = file_text(root + "rooms/big.tmx");
        rooms = {{301, "town"}, {302, "big"}, {303, "yard"}};
    }

    // StaticWorld is handed the fixture's own members, so the tests read the build's results from
    // f.runtime, f.finder, f.data_files and f.localizer afterwards.
    StaticWorld world() { return StaticWorld{db, runtime, finder, data_files, localizer, values}; }

    // Call this after editing files, rooms or with_tileset: it copies them into the loader and
    // inserts the entries.
    void open(Source source) {
        db.set_registry(assets::register_game_asset_kinds());
        // One folder per process: CTest runs the tests of this program side by side.
        const std::string folder = ::testing::TempDir() + "velmora_static_world_" + source_name(source) + "_" +
                                   std::to_string(::getpid());
        // prefix must be set before the first insert, since every meta path is built from it.
        prefix = source == Source::Folder ? folder + "/" : "";
        db.set_loader(std::make_unique<FixtureLoader>(source, files, folder));
        add_animation(0xa1, 64, 48, {64, 48});
        add_animation(0xc3, 16, 16, {16, 16});
        if (with_tileset)
            insert(0xb2, "tilesets/t.meta.toml",
                   assets::GmTilesetAsset{std::make_shared<assets::GmTileset>(assets::GmTileset{16, AssetId{0xa1}})});
        for (const auto& [id, name] : rooms)
            insert(id, "rooms/" + name + ".meta.toml",
                   assets::VelmoraRoom{std::make_shared<assets::LoadingVelmoraRoom>()});
        add_data("locations", R"({"default": null})");
        add_data("doors", "{}");
        // Unterminated JSON; the first test expects this file to be left out of the parsed data
        // files.
        add_data("broken", "{\"a\": ");
        insert(0x702, "data/raw.meta.toml",
               assets::GmDataFile{std::make_shared<kla::Bytes>(kla::Bytes{'{', '}'}), false});
    }

    template <class Payload>
    void insert(std::uint64_t id, std::string path, Payload payload) {
        // The kind name comes from the payload type, so one template serves every kind inserted
        // here.
        auto entry = kla::make_entry(kla::MetaProperties{AssetId{id}, std::string(Payload::kind_name), {}},
                                     kla::MetaPath::make(prefix + path).value(), {}, std::move(payload));
        // A failed ASSERT only returns from this helper; the test goes on, so the failure is
        // recorded but later checks may run against a partial database.
        ASSERT_TRUE(db.insert_entry(std::move(entry), false).has_value());
    }
    void add_animation(std::uint64_t id, std::uint32_t w, std::uint32_t h, kla::UVec2 dimensions) {
        kla::Animation a;
        a.frame_size = {w, h};
        a.dimensions = dimensions;
        // The hex id names the file: 0xa1 gives sprites/aa1.meta.toml.
        insert(id, fmt::format("sprites/a{:x}.meta.toml", id),
               kla::AnimationAsset{std::nullopt, std::make_shared<kla::Animation>(std::move(a))});
    }
    void add_data(const std::string& name, std::string_view text) {
        // Shared by every Fixture in the process, so ids keep climbing from test to test (the
        // first open uses 0x710 to 0x712, the next 0x713 to 0x715) and stay clear of 0x702.
        static std::uint64_t next = 0x710;
        insert(next++, "data/" + name + ".meta.toml",
               assets::GmDataFile{std::make_shared<kla::Bytes>(text.begin(), text.end()), true});
    }
};

// Test doubles of the four builds: they record the order they ran in and what they were given,
// and fail where told.
struct FakeSteps final : StaticWorldSteps {
    // mutable because the step overrides are const.
    mutable std::vector<std::string> calls;
    // Room records the dialogue step could see, showing whether rooms were installed before it
    // ran.
    mutable std::size_t rooms_seen = 0;
    std::string fail;  // the step that fails

    kla::KlaResult<t2::CompiledFolder> load_dialogue(const kla::AssetDatabase& db,
                                                    const fiddle::FiddleValues&) const override {
        calls.push_back("dialogue");
        // gm_room_container takes a non-const database.
        if (const assets::GmRoomContainer* rooms = assets::gm_room_container(const_cast<kla::AssetDatabase&>(db)))
            rooms_seen = rooms->size();
        if (fail == "dialogue") return anvil::unexpected(anvil::util::ErrorReport("the dialogue did not compile"));
        t2::CompiledFolder folder;
        // This one conversation must reach build_runtime through the macro step; its name is
        // checked there, and the macro step makes one text entry for it.
        folder.dialogue.conversations["hello/greeting"];
        return folder;
    }
    anvil::Result<localizer::TextTable, std::string> build_text_macros(fiddle::FiddleValues&,
                                                                      ConversationTable& conversations,
                                                                      const localizer::Localizer&) const override {
        calls.push_back("macros");
        // The build reports its own message instead of this one, as the failing-step table
        // expects.
        if (fail == "macros") return anvil::unexpected(std::string("failed to find file from pattern \"npcs\""));
        localizer::TextTable table;
        // One entry per conversation, so one conversation gives a source table of size 1.
        for (const auto& [name, conversation] : conversations) table.emplace(name, "text");
        return table;
    }
    kla::KlaResult<t2::T2Runtime> build_runtime(t2::Program, ConversationTable conversations,
                                               ScheduleTable) const override {
        calls.push_back("runtime");
        if (fail == "runtime") return anvil::unexpected(anvil::util::ErrorReport("ann has no basement"));
        // Fails if the conversation from load_dialogue did not pass through to this step.
        EXPECT_TRUE(conversations.contains("hello/greeting"));
        return t2::T2Runtime{};
    }
    kla::KlaResult<hyperpath::MapFinder> build_route_graph(const assets::DataFiles& files,
                                                          const assets::GmRoomContainer&,
                                                          const t2::T2Runtime&) const override {
        calls.push_back("route graph");
        // The data files must already be parsed when the route graph step runs.
        EXPECT_TRUE(files.find("locations"));
        if (fail == "route graph")
            return anvil::unexpected(anvil::util::ErrorReport("data file \"doors\": no entry found for key"));
        return hyperpath::MapFinder{};
    }
};

class StaticWorldBuild : public ::testing::TestWithParam<Source> {
protected:
    // The tiled cache is shared by the whole process, so it is emptied before each case to keep
    // counts from earlier tests out.
    void SetUp() override { ASSERT_TRUE(assets::tiled_cache().try_clear()); }
};

TEST_P(StaticWorldBuild, RoomsBecomeRoomRecordsUnderTheirIds) {
    Fixture f;
    f.open(GetParam());
    FakeSteps steps;
    auto built = build_world_static_data(f.world(), steps);
    ASSERT_TRUE(built) << built.error().render();

    // The steps run in a fixed order, each after the one before has succeeded.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"dialogue", "macros", "runtime", "route graph"}));
    EXPECT_EQ(steps.rooms_seen, 3u) << "the dialogue loader reads the installed rooms";
    // After a successful build the loading room kind has been taken out of the database.
    EXPECT_EQ(assets::take_velmora_room_container(f.db), nullptr) << "the VelmoraRoom kind is gone";
    // Tilesets and templates read for the maps are dropped from the cache once every room is
    // built.
    EXPECT_EQ(assets::tiled_cache().counts().tilesets, 0u);
    EXPECT_EQ(assets::tiled_cache().counts().templates, 0u);

    const assets::GmRoomContainer* rooms = assets::gm_room_container(f.db);
    ASSERT_NE(rooms, nullptr);
    ASSERT_EQ(rooms->size(), 3u);
    for (const auto& [id, name] : f.rooms) {
        const auto* entry = rooms->find(AssetId{id});
        ASSERT_NE(entry, nullptr) << name;
        // Room records are stored under this kind, with the same id and meta path as the room they
        // came from and no source files.
        EXPECT_EQ(entry->meta.asset_kind, "__NeverMade__");
        EXPECT_EQ(entry->meta_path.path(), f.prefix + "rooms/" + name + ".meta.toml");
        EXPECT_TRUE(entry->source_files.empty());
        ASSERT_TRUE(entry->payload.room);
        EXPECT_FALSE(entry->payload.room->layers.empty()) << name;
    }
    const auto* town = rooms->find(AssetId{301});
    const auto* yard = rooms->find(AssetId{303});
    EXPECT_TRUE(*town->payload.room == *yard->payload.room) << "one map read twice builds one record";

    ASSERT_TRUE(f.runtime);
    ASSERT_TRUE(f.finder);
    std::string scratch;
    EXPECT_EQ(f.localizer.source_table().size(), 1u);
    EXPECT_TRUE(f.data_files.find("locations"));
    EXPECT_TRUE(f.data_files.find("doors"));
    // The broken file is dropped from the data files, but the build still succeeds.
    EXPECT_FALSE(f.data_files.find("broken")) << "JSON that does not parse is left out";
    EXPECT_FALSE(f.data_files.find("raw")) << "data read from .bin stays bytes";
}

// An empty room list still installs a room container and lets every later step run.
TEST_P(StaticWorldBuild, NoRoomsGiveAnEmptyContainerAndTheLaterStepsStillRun) {
    Fixture f;
    f.rooms.clear();
    f.open(GetParam());
    FakeSteps steps;
    ASSERT_TRUE(build_world_static_data(f.world(), steps));
    EXPECT_EQ(steps.calls.size(), 4u);
    ASSERT_NE(assets::gm_room_container(f.db), nullptr);
    EXPECT_TRUE(assets::gm_room_container(f.db)->empty());
}

TEST_P(StaticWorldBuild, UnreadableMapsGiveOneErrorAndKeepTheCache) {
    Fixture f;
    f.files["rooms/bad1.tmx"] = "<map";
    // bad1 has a map that does not parse, and bad2 has an entry but no map.
    f.rooms = {{301, "town"}, {304, "bad1"}, {305, "bad2"}};  // bad2 has no map at all
    f.open(GetParam());
    FakeSteps steps;
    auto built = build_world_static_data(f.world(), steps);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().render().find("rooms/bad1.tmx"), std::string::npos) << built.error().render();
    // The report names bad1 and not bad2, so only one map error reaches the report.
    EXPECT_EQ(built.error().render().find("bad2"), std::string::npos) << "one error, the first room's";
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_GT(assets::tiled_cache().counts().tilesets, 0u) << "the cache is emptied only after every map was read";
    // On a map error the loading rooms are left in place and no step runs.
    EXPECT_NE(assets::take_velmora_room_container(f.db), nullptr) << "the rooms stay as they were";
}

TEST_P(StaticWorldBuild, AMissingTilesetFailsTheBuildNamingTheRoom) {
    Fixture f;
    f.with_tileset = false;
    f.open(GetParam());
    FakeSteps steps;
    auto built = build_world_static_data(f.world(), steps);
    ASSERT_FALSE(built);
    const std::string text = built.error().render();
    EXPECT_NE(text.find("asset does not exist"), std::string::npos) << text;
    // The error names the meta path of town, the first room in the list.
    EXPECT_NE(text.find("rooms/town.meta.toml"), std::string::npos) << text;
    EXPECT_TRUE(steps.calls.empty());
    // The room container exists but holds nothing, so no room is installed even partly.
    EXPECT_TRUE(assets::gm_room_container(f.db)->empty()) << "no room is installed";
}

INSTANTIATE_TEST_SUITE_P(Trees, StaticWorldBuild, ::testing::Values(Source::Folder, Source::Zip),
                         [](const auto& info) { return source_name(info.param); });

TEST(StaticWorldSteps, AFailingStepEndsTheBuildThere) {
    struct Case {
        const char* fail;
        std::vector<std::string> calls;
        const char* message;
        // True only where the runtime step succeeded before a later step failed.
        bool runtime_replaced;
    };
    const Case cases[] = {
        {"dialogue", {"dialogue"}, "the dialogue did not compile", false},
        {"macros", {"dialogue", "macros"}, "failed to build the text macros", false},
        {"runtime", {"dialogue", "macros", "runtime"}, "ann has no basement", false},
        {"route graph", {"dialogue", "macros", "runtime", "route graph"}, "data file \"doors\": no entry found for key",
         true},
    };
    for (const Case& c : cases) {
        Fixture f;
        // One room keeps each case small; it must stay installed whichever step fails.
        f.rooms = {{301, "town"}};
        f.open(Source::Folder);
        FakeSteps steps;
        steps.fail = c.fail;
        auto built = build_world_static_data(f.world(), steps);
        ASSERT_FALSE(built) << c.fail;
        EXPECT_EQ(built.error().message(), c.message);
        EXPECT_EQ(steps.calls, c.calls);
        EXPECT_EQ(f.runtime != nullptr, c.runtime_replaced) << c.fail;
        EXPECT_FALSE(f.finder) << c.fail;
        EXPECT_EQ(assets::gm_room_container(f.db)->size(), 1u) << "the room records stay installed";
    }
}

TEST(StaticWorldSteps, TheRouteGraphTimeIsLoggedAtTraceOnly) {
    spdlog::logger& log = anvil::named_logger("velmora::runner::pathfinding");
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The pattern prints only the message, so the whole output can be compared exactly.
    sink->set_pattern("%v");
    log.sinks().push_back(sink);
    const auto level = log.level();
    // The build runs once at info and once at trace; a single line in the output shows that only
    // the trace run logged the time.
    for (const auto trace : {false, true}) {
        log.set_level(trace ? spdlog::level::trace : spdlog::level::info);
        Fixture f;
        // With no rooms and the fake route graph returning at once, the elapsed time prints as
        // 0.00s.
        f.rooms.clear();
        f.open(Source::Folder);
        FakeSteps steps;
        ASSERT_TRUE(build_world_static_data(f.world(), steps));
    }
    // Level and sink are put back so the logger is left as this test found it.
    log.set_level(level);
    log.sinks().pop_back();
    EXPECT_EQ(out.str(), "created hyperpaths in 0.00s\n");
}

// The example game through the real builds: its rooms, dialogue, text macros and route graph.
TEST(StaticWorldGame, TheExampleGameBuildsWhole) {
    // This suite has no SetUp, so the shared cache is cleared here.
    ASSERT_TRUE(assets::tiled_cache().try_clear());
    const std::filesystem::path example = std::filesystem::path(anvil::test_support::source_dir()) / "examples/meadow/assets";
    auto db = assets::open_asset_source(std::filesystem::weakly_canonical(example).string());
    ASSERT_TRUE(db) << db.error().render();
    auto values = fiddle::load_fiddle(*db);
    ASSERT_TRUE(values) << values.error().render();
    std::shared_ptr<t2::T2Runtime> runtime;
    std::shared_ptr<hyperpath::MapFinder> finder;
    assets::DataFiles data_files;
    localizer::Localizer localizer;
    // No steps argument is passed here, unlike the other tests.
    auto built = build_world_static_data(StaticWorld{*db, runtime, finder, data_files, localizer, *values});
    ASSERT_TRUE(built) << built.error().render();

    EXPECT_FALSE(assets::gm_room_container(*db)->empty());
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->loaded.schedule_storage.contains("wren"));
    const auto& wren = runtime->loaded.normal.at("wren");
    // wren has three schedule entries, and the last one is everyone/basement.
    ASSERT_EQ(wren.size(), 3u);
    EXPECT_EQ(wren.back().name, "everyone/basement");
    EXPECT_FALSE(localizer.source_table().empty());
    ASSERT_TRUE(finder);
    const auto door = finder->points().find("menu/exit");
    ASSERT_NE(door, finder->points().end());
    // The door between menu/exit and meadow/gate joins at zero cost.
    EXPECT_EQ(door->second.neighbours.at("meadow/gate"), (hyperpath::PointLink{0, 0}));
}

}  // namespace
}  // namespace velmora::static_world
