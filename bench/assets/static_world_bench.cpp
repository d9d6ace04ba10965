// The static world data build over a synthetic asset tree kept in memory: 200 rooms of 64 × 64
// cells with three layers (ground tiles, collision tiles, route points) over one tileset, and the
// "locations" and "doors" data files joining the first 100 rooms in a line (300 route points).
// Each phase is timed on its own (the maps read at 1, 2 and 8 threads), then the whole build. In
// the whole build the dialogue compile and the text macros are stand-ins over an empty dialogue
// (the example game's dialogue is timed by t2_asset_bench); the runtime and route graph are real.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kiln/kla/base64.hpp"
#include "kiln/kla/bounded_inflate.hpp"
#include "kiln/kla/load_flags.hpp"
#include "velmora/assets/game_kinds.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/static_world/static_world.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"

namespace static_world_bench {

using namespace velmora::assets;
using namespace velmora::static_world;
namespace kla = kiln::kla;
using kla::AssetId;

constexpr int kRooms = 200;
constexpr int kRoutedRooms = 100;  // rooms with route points, locations "loc000" … "loc099"
constexpr std::uint32_t kCells = 64;

class MemoryReader final : public kla::BinaryReader {
public:
    explicit MemoryReader(const std::map<std::string, std::string, std::less<>>& files) : files_(files) {}
    std::type_index type_id() const override { return typeid(MemoryReader); }
    using BinaryReader::read;
    kla::KlaResult<kla::Bytes> read(std::string_view path, std::uint64_t) const override {
        auto it = files_.find(path);
        if (it == files_.end()) return anvil::unexpected(anvil::util::ErrorReport(fmt::format("no file {}", path)));
        return kla::Bytes(it->second.begin(), it->second.end());
    }

private:
    const std::map<std::string, std::string, std::less<>>& files_;
};

class MemoryLoader final : public kla::AssetLoader {
public:
    explicit MemoryLoader(const std::map<std::string, std::string, std::less<>>& files) : files_(files) {}
    std::type_index type_id() const override { return typeid(MemoryLoader); }
    kla::AssetDatabase create_database(kla::LoadFlags flags) const override { return kla::AssetDatabase("", flags); }
    std::vector<kla::MetaPathData> load_metas() const override { return {}; }
    kla::KlaResult<kla::MetaPathData> load_meta_path_data(kla::MetaPath) const override {
        return anvil::unexpected(anvil::util::ErrorReport("no meta files here"));
    }
    std::unique_ptr<kla::BinaryReader> binary_reader() const override { return std::make_unique<MemoryReader>(files_); }

private:
    const std::map<std::string, std::string, std::less<>>& files_;
};

std::string zlib_layer(int id, const char* name, const std::vector<std::uint32_t>& gids) {
    std::vector<std::uint8_t> raw;
    raw.reserve(gids.size() * 4);
    for (const std::uint32_t gid : gids)
        for (int b = 0; b < 4; ++b) raw.push_back(static_cast<std::uint8_t>(gid >> (8 * b)));
    return fmt::format(R"(<layer id="{}" name="{}" width="{}" height="{}"><data encoding="base64" compression="zlib">{}</data></layer>)",
                       id, name, kCells, kCells, kla::base64_encode(kla::compress_zlib(raw, 6)));
}

// A point object on the cell (column, row); every point lies in a column that no wall takes.
std::string point(int id, const char* name, std::uint32_t column, std::uint32_t row) {
    return fmt::format(R"(<object id="{}" name="{}" class="point" gid="1" x="{}" y="{}" width="8" height="8"/>)", id, name,
                       column * 8, row * 8 + 8);
}

// 64 × 64 cells of 8 pixels: random ground tiles; collision walls in every eighth column with a
// gap every eighth row (tile 2 blocks); for a routed room the points west, east and spot.
std::string room_map(int index) {
    std::mt19937 rng(static_cast<std::uint32_t>(5800 + index));
    std::uniform_int_distribution<std::uint32_t> tile(1, 64);
    std::vector<std::uint32_t> ground(kCells * kCells), walls(kCells * kCells, 0);
    for (std::uint32_t& gid : ground) gid = tile(rng);
    for (std::uint32_t y = 0; y < kCells; ++y)
        for (std::uint32_t x = 0; x < kCells; ++x)
            if (x % 8 == 4 && y % 8 != 0) walls[y * kCells + x] = 3;
    std::string points;
    if (index < kRoutedRooms) points = point(1, "west", 2, 34) + point(2, "east", 58, 30) + point(3, "spot", 34, 10);
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="{0}" height="{0}" tilewidth="8" tileheight="8" infinite="0" nextlayerid="4" nextobjectid="4">
 <tileset firstgid="1" source="../tilesets/bench.tsx"/>
 {1}
 {2}
 <objectgroup id="3" name="TrellisPoints">{3}</objectgroup>
</map>)",
                       kCells, zlib_layer(1, "Ground", ground), zlib_layer(2, "Tiles_Collision", walls), points);
}

const char* const kTileset = R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="bench" tilewidth="8" tileheight="8" tilecount="64" columns="8">
 <properties><property name="maybe_animation_id" value="a1"/><property name="maybe_tileset_id" value="b2"/></properties>
 <tile id="0"><properties><property name="maybe_animation_id" value="c3"/></properties></tile>
</tileset>)";

std::string room_name(int index) { return fmt::format("rm_loc{:03}", index); }

// The files of the tree, made once.
const std::map<std::string, std::string, std::less<>>& tree_files() {
    static const std::map<std::string, std::string, std::less<>> files = [] {
        std::map<std::string, std::string, std::less<>> out;
        out["rooms/../tilesets/bench.tsx"] = kTileset;
        out["tilesets/bench.tsx"] = kTileset;
        for (int i = 0; i < kRooms; ++i) out["rooms/" + room_name(i) + ".tmx"] = room_map(i);
        return out;
    }();
    return files;
}

std::string locations_json() {
    std::string out = "{";
    for (int i = 0; i < kRoutedRooms; ++i) out += fmt::format("{}\"loc{:03}\": null", i ? ", " : "", i);
    return out + "}";
}

// The rooms in a line: each east end leads to the next room's west end and back.
std::string doors_json() {
    std::string out = "{";
    for (int i = 0; i + 1 < kRoutedRooms; ++i)
        out += fmt::format("{}\"loc{:03}/east\": \"loc{:03}/west\", \"loc{:03}/west\": \"loc{:03}/east\"", i ? ", " : "",
                           i, i + 1, i + 1, i);
    return out + "}";
}

// A fresh database over the tree: animations and the tileset by hand, every room still unread,
// and the two data files.
struct Tree {
    kla::AssetDatabase db{"", kla::kStartupLoadFlags};
    std::shared_ptr<t2::T2Runtime> runtime;
    std::shared_ptr<hyperpath::MapFinder> finder;
    DataFiles data_files;
    velmora::localizer::Localizer localizer;
    velmora::fiddle::FiddleValues values;

    Tree() {
        db.set_registry(register_game_asset_kinds());
        db.set_loader(std::make_unique<MemoryLoader>(tree_files()));
        add_animation(0xa1, 64);
        add_animation(0xc3, 8);
        insert(0xb2, "tilesets/bench.meta.toml", GmTilesetAsset{std::make_shared<GmTileset>(GmTileset{8, AssetId{0xa1}})});
        for (int i = 0; i < kRooms; ++i)
            insert(0x1000 + i, "rooms/" + room_name(i) + ".meta.toml",
                   VelmoraRoom{std::make_shared<LoadingVelmoraRoom>()});
        add_data(0x701, "locations", locations_json());
        add_data(0x702, "doors", doors_json());
    }

    StaticWorld world() { return StaticWorld{db, runtime, finder, data_files, localizer, values}; }

    template <class Payload>
    void insert(std::uint64_t id, const std::string& path, Payload payload) {
        (void)db.insert_entry(kla::make_entry(kla::MetaProperties{AssetId{id}, std::string(Payload::kind_name), {}},
                                              kla::MetaPath::make(path).value(), {}, std::move(payload)),
                              false);
    }
    void add_animation(std::uint64_t id, std::uint32_t side) {
        kla::Animation a;
        a.frame_size = {side, side};
        a.dimensions = {side, side};
        insert(id, fmt::format("sprites/a{:x}.meta.toml", id),
               kla::AnimationAsset{std::nullopt, std::make_shared<kla::Animation>(std::move(a))});
    }
    void add_data(std::uint64_t id, const std::string& name, const std::string& text) {
        insert(id, "data/" + name + ".meta.toml", GmDataFile{std::make_shared<kla::Bytes>(text.begin(), text.end()), true});
    }
};

// The dialogue compile and text macros over an empty dialogue; the real runtime and route graph.
struct BenchSteps final : StaticWorldSteps {
    kla::KlaResult<t2::CompiledFolder> load_dialogue(const kla::AssetDatabase&,
                                                    const velmora::fiddle::FiddleValues&) const override {
        return t2::CompiledFolder{};
    }
    anvil::Result<velmora::localizer::TextTable, std::string> build_text_macros(
        velmora::fiddle::FiddleValues&, ConversationTable&, const velmora::localizer::Localizer&) const override {
        return velmora::localizer::TextTable{};
    }
    kla::KlaResult<t2::T2Runtime> build_runtime(t2::Program program, ConversationTable conversations,
                                               ScheduleTable schedules) const override {
        return game_static_world_steps().build_runtime(std::move(program), std::move(conversations),
                                                       std::move(schedules));
    }
    kla::KlaResult<hyperpath::MapFinder> build_route_graph(const DataFiles& files, const GmRoomContainer& rooms,
                                                          const t2::T2Runtime& runtime) const override {
        return game_static_world_steps().build_route_graph(files, rooms, runtime);
    }
};

bool failed(benchmark::State& state, const kla::KlaResult<void>& r) {
    if (r) return false;
    state.SkipWithError(r.error().render().c_str());
    return true;
}

// Phase 0: the data files parsed.
void BM_StaticWorldDataFiles(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) benchmark::DoNotOptimize(read_data_files(tree.db));
}
BENCHMARK(BM_StaticWorldDataFiles)->Unit(benchmark::kMicrosecond);

// The phases that need a fresh tree per iteration run a fixed number of times: building the tree
// is not timed but takes longer than some of the phases.

// Phase 1: the 200 maps read on the pool with at most `state.range(0)` threads. One untimed read
// first, so that each case starts with the allocator and the pool's threads warm: otherwise the
// case that runs first in the process pays for them and the 1-, 2- and 8-thread figures do not
// compare.
void BM_StaticWorldReadMaps(benchmark::State& state) {
    const std::size_t threads = static_cast<std::size_t>(state.range(0));
    {
        auto tree = std::make_unique<Tree>();
        const auto reader = tree->db.loader().binary_reader();
        const auto read = read_room_maps(tree->db.container<VelmoraRoom>(), *reader, threads);
        empty_tiled_cache();
        if (failed(state, read)) return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        const auto reader = tree->db.loader().binary_reader();
        state.ResumeTiming();
        const auto read = read_room_maps(tree->db.container<VelmoraRoom>(), *reader, threads);
        state.PauseTiming();
        empty_tiled_cache();
        tree.reset();
        state.ResumeTiming();
        if (failed(state, read)) break;
    }
    state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_StaticWorldReadMaps)->Arg(1)->Arg(2)->Arg(8)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Phase 2: the tileset cache emptied after the maps were read.
void BM_StaticWorldEmptyCache(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        const auto read = read_room_maps(tree->db.container<VelmoraRoom>(), *tree->db.loader().binary_reader());
        state.ResumeTiming();
        empty_tiled_cache();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
        if (failed(state, read)) break;
    }
}
BENCHMARK(BM_StaticWorldEmptyCache)->Iterations(10)->Unit(benchmark::kMicrosecond);

// Phases 3 and 4: the 200 room records built and installed.
void BM_StaticWorldRoomRecords(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        const auto read = read_room_maps(tree->db.container<VelmoraRoom>(), *tree->db.loader().binary_reader());
        empty_tiled_cache();
        if (failed(state, read)) break;
        state.ResumeTiming();
        const auto built = build_room_records(tree->db);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
        if (failed(state, built)) break;
    }
}
BENCHMARK(BM_StaticWorldRoomRecords)->Iterations(10)->Unit(benchmark::kMillisecond);

// Phase 7: the dialogue runtime of an empty dialogue (the basement checks over no NPC).
void BM_StaticWorldRuntime(benchmark::State& state) {
    for (auto _ : state) {
        auto runtime = game_static_world_steps().build_runtime(t2::Program{}, {}, {});
        if (!runtime) {
            state.SkipWithError(runtime.error().render().c_str());
            break;
        }
        benchmark::DoNotOptimize(runtime);
    }
}
BENCHMARK(BM_StaticWorldRuntime)->Unit(benchmark::kMicrosecond);

// Phase 8: the route graph over the 100 routed rooms (300 points, 198 door ends).
void BM_StaticWorldRouteGraph(benchmark::State& state) {
    Tree tree;
    if (failed(state, build_world_rooms(tree.world()))) return;
    const GmRoomContainer& rooms = *gm_room_container(tree.db);
    const t2::T2Runtime runtime;
    std::size_t points = 0, nodes = 0;
    for (auto _ : state) {
        auto finder = game_static_world_steps().build_route_graph(tree.data_files, rooms, runtime);
        if (!finder) {
            state.SkipWithError(finder.error().render().c_str());
            break;
        }
        points = finder->points().size();
        nodes = finder->nodes().size();
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_StaticWorldRouteGraph)->Unit(benchmark::kMillisecond);

// The whole build, the maps read with at most `state.range(0)` threads.
void BM_StaticWorldWholeBuild(benchmark::State& state) {
    const BenchSteps steps;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        const auto built = build_world_static_data(tree->world(), steps, {static_cast<std::size_t>(state.range(0))});
        state.PauseTiming();
        const bool routed = tree->finder && !tree->finder->points().empty();
        tree.reset();
        state.ResumeTiming();
        if (failed(state, built)) break;
        if (!routed) {
            state.SkipWithError("no route graph was built");
            break;
        }
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StaticWorldWholeBuild)->Arg(2)->Arg(8)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace static_world_bench
