// Gathering the dialogue content of a game-sized set (200 NPCs, 5,000 items, 100 rooms, 8 templates
// per table), and the whole load and compile of the test fixture through the asset database.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "anvil/util/spdlog.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/static_world/t2_asset/load_t2_asset.hpp"

namespace t2_asset_bench {

using anvil::stdlib::JsonMember;
using anvil::stdlib::JsonValue;
using velmora::fiddle::FiddleValues;
namespace t2a = velmora::static_world::t2_asset;

// Two hundred NPC entries, each with six portraits, a birthday, two outfits and one walk cycle.
constexpr int kNpcs = 200;
constexpr int kItems = 5000;
// The 5,000 items are split round-robin over this many files, so each file holds 250 of them.
constexpr int kItemFiles = 20;
constexpr int kRooms = 100;
// Each of the 100 rooms gets this many trellis points. Only some of them end up in its zone list
// (see the point loop).
constexpr int kPointsPerRoom = 12;
// Every table written into the asset text gets this many templates. With the 8 tables, that makes
// 64 templates in all.
constexpr int kTemplatesPerTable = 8;

JsonValue text(std::string s) { return JsonValue::string(std::move(s)); }
JsonValue object(std::vector<JsonMember> members) { return JsonValue::object(std::move(members)); }
// Builds an object of `count` empty members named prefix0 … prefix{count-1}. For example,
// ("barks_", 50) gives barks_0 through barks_49.
JsonValue names(std::string_view prefix, int count) {
    std::vector<JsonMember> members;
    for (int i = 0; i < count; ++i) members.emplace_back(std::string(prefix) + std::to_string(i), object({}));
    return object(std::move(members));
}

// Holds every input that collect_t2_data reads. `rooms` stores pointers into `points`, so `points`
// must keep its size once the constructor has filled `rooms`.
struct GameContent {
    std::vector<FiddleValues::Entry> entries;
    velmora::assets::T2Asset asset;
    std::vector<velmora::assets::TrellisPointTable> points;
    t2a::RoomTable rooms;

    // Each kind of content becomes a FiddleValues entry under a path key, such as npcs/npc_7 or
    // items/file_3. The T2 asset itself is parsed from TOML text that is built at the end.
    GameContent() {
        static constexpr const char* kSeasons[] = {"spring", "summer", "fall", "winter"};
        JsonValue::Object fallbacks;
        // NPC i gets season kSeasons[i % 4] and day 1 + i % 28. For example, NPC 30 has season
        // fall (30 % 4 = 2) and day 3 (1 + 30 % 28).
        for (int i = 0; i < kNpcs; ++i) {
            JsonValue::Object portraits;
            for (int p = 0; p < 6; ++p) portraits.emplace_back("portrait_" + std::to_string(p), JsonValue::array({text("a")}));
            entries.push_back({"npcs/npc_" + std::to_string(i),
                               object({{"name", text("Npc Number" + std::to_string(i))},
                                       {"birthday", object({{"season", text(kSeasons[i % 4])},
                                                            {"day", JsonValue::integer(1 + i % 28)}})},
                                       {"outfits", JsonValue::array({text("casual"), text("formal")})},
                                       {"cycles", object({{"walk", JsonValue::integer(1)}})},
                                       {"portraits", object(std::move(portraits))},
                                       {"tags", JsonValue::array({text("townsfolk")})}})});
        }
        // One fallback text per portrait slot, using the same six portrait_N keys that each NPC
        // carries.
        for (int p = 0; p < 6; ++p) fallbacks.emplace_back("portrait_" + std::to_string(p), text("neutral"));
        entries.push_back({"portrait_fallback", object(std::move(fallbacks))});

        for (int f = 0; f < kItemFiles; ++f) {
            JsonValue::Object items;
            // File f takes items f, f + 20, f + 40, and so on. Every item whose index is a
            // multiple of 3 gets a recipe. For example, file 3 holds item_3, which has a recipe,
            // then item_23, which has none, then item_43.
            for (int i = f; i < kItems; i += kItemFiles)
                items.emplace_back("item_" + std::to_string(i),
                                   i % 3 == 0 ? object({{"recipe", JsonValue::array({text("wood")})}}) : object({}));
            entries.push_back({"items/file_" + std::to_string(f), object(std::move(items))});
        }

        JsonValue::Object locations, zones;
        // Sized once before any pointer into it is taken at the rooms step, so those pointers
        // never move.
        points.resize(kRooms);
        for (int r = 0; r < kRooms; ++r) {
            const std::string name = "place_" + std::to_string(r);
            locations.emplace_back(name, object({{"building", text("house")}}));
            JsonValue::Array zone_points;
            for (int p = 0; p < kPointsPerRoom; ++p) {
                // The point index p and room index r go in as the last two values. This keeps each
                // point distinct across rooms.
                velmora::assets::TrellisPoint point{"Point", std::int32_t{3}, std::nullopt, p, r};
                // Points 3, 7 and 11 of each room carry a prop name.
                if (p % 4 == 3) point.prop_name = velmora::assets::TiledPropertyValue(std::string("prop"));
                points[r].insert_or_assign("point_" + std::to_string(p), point);
                // Only points below 6 that have no prop join the zone. That is points 0, 1, 2, 4
                // and 5, five per room.
                if (p % 4 != 3 && p < 6) zone_points.push_back(text("point_" + std::to_string(p)));
            }
            zones.emplace_back(name, object({{"inside", JsonValue::array(std::move(zone_points))}}));
        }
        // Room names take an rm_ prefix in front of the location name, so location place_4 pairs
        // with room rm_place_4.
        for (int r = 0; r < kRooms; ++r) rooms.emplace("rm_place_" + std::to_string(r), &points[r]);
        entries.push_back({"locations", object(std::move(locations))});
        // One overlap is allowed, place_0/point_0. It is written as location/point.
        entries.push_back({"t2_location_descriptions",
                           object({{"allowed_overlaps", JsonValue::array({text("place_0/point_0")})},
                                   {"zones", object(std::move(zones))}})});

        JsonValue::Object widths;
        // Gives every printable ASCII character from space (32) to tilde (126) the same width of
        // 6. That makes 95 entries.
        for (char c = 32; c < 127; ++c) widths.emplace_back(std::string(1, c), JsonValue::integer(6));
        entries.push_back({"fonts/text_widths", object(std::move(widths))});
        entries.push_back({"ui/misc", object({{"textbox_pixel_width", JsonValue::integer(400)},
                                              {"prompt_pixel_width", JsonValue::integer(300)}})});
        // Each of these 13 files gets 50 empty named members, so the dialogue data has names to
        // refer to.
        for (const char* file : {"barks", "cutscenes", "activities", "routines", "skills", "props", "ui/dialogue_effects",
                                 "perks", "quests/fetch_quests", "quests/heart_quests", "quests/story_quests",
                                 "quests/crown_quests", "quests/brem_challenges"})
            entries.push_back({file, names(std::string(file) + "_", 50)});
        entries.push_back({"ui/text_markers", object({{"special_characters", JsonValue::array({text("@")})},
                                                      {"markers", JsonValue::array({text("*")})},
                                                      {"estimated_player_name_length", JsonValue::integer(8)}})});
        entries.push_back({"weather", object({{"rain", object({{"descriptor", text("rainy")}})}, {"sun", object({})}})});
        entries.push_back({"festivals", object({{"fair", object({{"date", object({{"season", text("summer")},
                                                                                   {"day", JsonValue::integer(3)}})}})}})});
        // Four wings with 10 sets each. Each set holds two items, such as fish_a3 and fish_b3.
        for (const char* wing : {"archaeology", "fish", "flora", "insect"}) {
            JsonValue::Object sets;
            for (int s = 0; s < 10; ++s)
                sets.emplace_back(std::string(wing) + std::to_string(s),
                                  object({{"items", JsonValue::array({text(std::string(wing) + "_a" + std::to_string(s)),
                                                                      text(std::string(wing) + "_b" + std::to_string(s))})}}));
            entries.push_back({std::string("museum_wings/") + wing, object({{"sets", object(std::move(sets))}})});
        }
        entries.push_back({"time_of_day", object({{"morning", object({{"start", JsonValue::integer(6)},
                                                                      {"end", JsonValue::integer(12)}})}})});

        // The initial_data section comes first. Each table then becomes one inline-table line
        // under auto_generated.
        std::string asset_text = "[initial_data]\nstarted = true\n[auto_generated]\n";
        const std::pair<const char*, const char*> tables[] = {
            {"single_npc_data", "npc"},  {"museum_set_data", "set_name"}, {"museum_item_data", "item_name"},
            {"perk_data", "perk_name"}, {"quests", "quest_name"},        {"cutscene", "cutscene_name"},
            {"festivals", "festival"},   {"all_items", "item_name"},
        };
        for (const auto& [table, query] : tables) {
            asset_text += std::string(table) + " = { ";
            // Each line is written as `perk_data = { "<perk_name>_fact0" = 0, "<perk_name>_fact1"
            // = 1, … }`. The separator is left off before t = 0, and the value of each key equals
            // its index.
            for (int t = 0; t < kTemplatesPerTable; ++t)
                asset_text += (t ? ", " : "") + std::string("\"<") + query + ">_fact" + std::to_string(t) + "\" = " +
                              std::to_string(t);
            asset_text += " }\n";
        }
        // Building the content cannot go on without a parsed asset, so a parse failure ends the
        // process.
        auto read = kiln::kla::read_toml_document<velmora::assets::T2Asset>(asset_text);
        if (!read) std::abort();
        asset = std::move(*read);
        // Silences the T2 asset log, so logging is not part of the measured work.
        t2a::t2_asset_log().set_level(spdlog::level::off);
    }
};

void BM_CollectGameSizedContent(benchmark::State& state) {
    // Static, so the content is built once, on the first run, outside any timed loop. It is then
    // reused for every repetition.
    static const GameContent content;
    // Built from the entries once. Only collect_t2_data is timed.
    const FiddleValues values(content.entries);
    for (auto _ : state) {
        auto inputs = t2a::collect_t2_data(content.asset, content.rooms, values);
        if (!inputs) state.SkipWithError(inputs.error().render().c_str());
        benchmark::DoNotOptimize(inputs);
    }
    // The counter comes from one extra call made after the timed loop. It reports how many initial
    // facts the content yields.
    state.counters["init_facts"] = double(t2a::collect_t2_data(content.asset, content.rooms, values)->init_facts.size());
}
BENCHMARK(BM_CollectGameSizedContent)->Unit(benchmark::kMillisecond);

// Every map of the database read and built into the container of built rooms, as the static world
// data build leaves them.
bool add_built_rooms(kiln::kla::AssetDatabase& db) {
    // The room container is taken out of the database. Its rooms must finish loading before any of
    // them can be built.
    std::unique_ptr<velmora::assets::VelmoraRoomContainer> maps = velmora::assets::take_velmora_room_container(db);
    if (!maps || !velmora::assets::complete_room_loading(*maps, db.loader())) return false;
    velmora::assets::GmRoomContainer* rooms = velmora::assets::gm_room_container(db);
    // If the built-room container is missing, the result is false, even when every build succeeds.
    bool ok = rooms != nullptr;
    maps->for_each([&](const kiln::kla::AssetEntry<velmora::assets::VelmoraRoom>& map) {
        auto room = velmora::assets::build_gm_room(*map.payload.room->tiled, db, map.meta_path.path());
        // Once ok is false, each later map is still built but never stored.
        if (!room || !ok) {
            ok = false;
            return;
        }
        // Stored under the map's own meta and meta path, with an empty name list, through
        // put_unregistered.
        rooms->put_unregistered(std::make_unique<kiln::kla::AssetEntry<velmora::assets::GmRoomAsset>>(
            map.meta, map.meta_path, std::vector<std::string>{},
            velmora::assets::GmRoomAsset{std::make_shared<velmora::assets::GmRoom>(std::move(*room))}));
    });
    return ok;
}

// The whole load of an asset folder below the source tree: database, rooms, tunable values, the
// dialogue gathered and compiled.
void load_and_compile(benchmark::State& state, const char* folder) {
    // Falls back to the working directory when VELMORA_SOURCE_DIR is not set.
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    const std::string root = (std::filesystem::path(source ? source : ".") / folder).string();
    // Only changed if the assets logger already exists. It is lowered to warnings.
    if (auto assets_log = spdlog::get("velmora::assets")) assets_log->set_level(spdlog::level::warn);
    for (auto _ : state) {
        // The database is opened again on every iteration, so each timing covers the full open,
        // room build, values load and compile.
        auto db = velmora::assets::open_asset_source(root);
        if (!db || !add_built_rooms(*db)) {
            state.SkipWithError("the assets did not open (set VELMORA_SOURCE_DIR)");
            // Stops the loop, because an unopenable folder would fail the same way on every
            // iteration.
            break;
        }
        auto values = velmora::fiddle::load_fiddle(*db);
        // Clears the test error-emitter slot before each load, so earlier iterations leave nothing
        // in it.
        t2::test_support::reset_error_emitter_slot();
        std::string diagnostics;
        // Diagnostics are written into the local string through the options pointer. The string is
        // not read afterwards.
        auto loaded = t2a::load_t2_asset(*db, *values, t2a::LoadT2Options{&diagnostics});
        if (!loaded) state.SkipWithError(loaded.error().render().c_str());
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_LoadAndCompileTheFixture(benchmark::State& state) {
    // This path, like the example-game path, is taken relative to VELMORA_SOURCE_DIR.
    load_and_compile(state, "velmora/assets/tests/fixtures/t2_content");
}
BENCHMARK(BM_LoadAndCompileTheFixture)->Unit(benchmark::kMillisecond);

void BM_LoadAndCompileTheExampleGame(benchmark::State& state) { load_and_compile(state, "examples/meadow/assets"); }
BENCHMARK(BM_LoadAndCompileTheExampleGame)->Unit(benchmark::kMillisecond);

}  // namespace t2_asset_bench
