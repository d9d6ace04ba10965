// Reading Tiled rooms and building their room records: one large map, one room build, and a
// hundred rooms read on the work-stealing pool at several thread counts.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/base64.hpp"
#include "kiln/kla/bounded_inflate.hpp"
#include "kiln/kla/load_flags.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/tiled/tiled_cache.hpp"
#include "velmora/assets/tiled/tiled_room.hpp"

namespace tiled_bench {

using namespace velmora::assets;
namespace kla = kiln::kla;

// Serves files from an in-memory map, so reading rooms never touches the disk. The second argument
// to read is ignored.
class MemoryReader final : public kla::BinaryReader {
public:
    // The transparent comparator std::less<> lets find take a string_view without building a
    // std::string.
    std::map<std::string, std::string, std::less<>> files;
    std::type_index type_id() const override { return typeid(MemoryReader); }
    using BinaryReader::read;
    kla::KlaResult<kla::Bytes> read(std::string_view path, std::uint64_t) const override {
        auto it = files.find(path);
        if (it == files.end()) return anvil::unexpected(anvil::util::ErrorReport("no such file"));
        // Copies the stored text into fresh bytes on every read.
        return kla::Bytes(it->second.begin(), it->second.end());
    }
};

constexpr std::uint32_t kSide = 256;

// 256 × 256 tiles of 16 pixels, four zlib layers (one on 32-pixel cells, three per tile) and 200
// objects over an external tileset.
std::string large_map(std::uint32_t seed) {
    std::string layers;
    for (int l = 0; l < 4; ++l) {
        std::vector<std::uint8_t> raw;
        raw.reserve(std::size_t{kSide} * kSide * 4);
        for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
            // About one cell in five gets gid 0, an empty cell. The rest get 1 to 64, matching the
            // tileset's tilecount. For example, with seed 0 and layer 0, cell 0 gives 0 % 5 = 0,
            // so gid 0. Cell 1 gives 2654435761 % 5 = 1, so gid 1 + 7 = 8.
            const std::uint32_t gid = (i * 2654435761u + seed + l) % 5 == 0 ? 0 : 1 + (i * 7 + l) % 64;
            // Each gid is written as four bytes, least significant first. This is the byte order
            // of Tiled's base64 layer data.
            for (int b = 0; b < 4; ++b) raw.push_back(static_cast<std::uint8_t>(gid >> (8 * b)));
        }
        // Only layer 0 carries properties. Its tile_size of 32 is what puts that layer on 32-pixel
        // cells.
        const std::string properties =
            l == 0 ? R"(<properties><property name="maybe_animation_id" value="a1"/><property name="maybe_tileset_id" value="b2"/><property name="tile_size" type="int" value="32"/></properties>)"
                   : "";
        // Layer ids run from 1 to 4. Raw gids are zlib-compressed at level 6 and then
        // base64-encoded.
        layers += fmt::format(R"(<layer id="{}" name="layer{}" width="{}" height="{}">{}<data encoding="base64" compression="zlib">{}</data></layer>)",
                              l + 1, l, kSide, kSide, properties, kla::base64_encode(kla::compress_zlib(raw, 6)));
    }
    std::string objects;
    // Object o sits at (o * 13 % 4000, o * 29 % 4000). For example, o = 150 gives (1950, 350).
    for (int o = 0; o < 200; ++o)
        objects += fmt::format(R"(<object id="{}" name="o{}" class="Tree" gid="1" x="{}" y="{}" width="16" height="32"><properties><property name="kind" value="oak"/><property name="age" type="int" value="{}"/></properties></object>)",
                               o + 1, o, o * 13 % 4000, o * 29 % 4000, o);
    // {0} fills both width and height. The tileset path is relative to the map's folder, rooms/.
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" width="{0}" height="{0}" tilewidth="16" tileheight="16" infinite="0" backgroundcolor="#203040">
 <tileset firstgid="1" source="../tilesets/big.tsx"/>
 {1}
 <objectgroup id="9" name="objects">{2}</objectgroup>
</map>)",
                       kSide, layers, objects);
}

// The property values a1, b2 and c3 match the ids that room_database inserts as 0xa1, 0xb2 and
// 0xc3.
const std::string kTileset = R"(<tileset name="big" tilewidth="16" tileheight="16" tilecount="64">
 <properties><property name="maybe_animation_id" value="a1"/><property name="maybe_tileset_id" value="b2"/></properties>
 <tile id="0"><properties><property name="maybe_animation_id" value="c3"/></properties></tile>
</tileset>)";

MemoryReader& reader_with_rooms(int rooms) {
    // One reader serves every benchmark. It is created on first use and holds the shared tileset.
    static MemoryReader reader = [] {
        MemoryReader r;
        r.files["rooms/../tilesets/big.tsx"] = kTileset;  // as the map asks for it
        return r;
    }();
    for (int i = 0; i < rooms; ++i) {
        const std::string path = fmt::format("rooms/r{}.tmx", i);
        // Maps are generated lazily and kept. Later calls only add rooms not yet present, and room
        // i is always seeded with i, so r0 is the same map in every benchmark.
        if (!reader.files.contains(path)) reader.files[path] = large_map(static_cast<std::uint32_t>(i));
    }
    return reader;
}

void BM_ReadLargeTiledMap(benchmark::State& state) {
    MemoryReader& reader = reader_with_rooms(1);
    TiledCache cache;
    for (auto _ : state) {
        // The cache lives across iterations, so after the first read the tileset can come from the
        // cache.
        auto room = read_tiled_room_at(reader, "rooms/r0.tmx", &cache);
        if (!room) state.SkipWithError(room.error().render().c_str());
        benchmark::DoNotOptimize(room);
    }
}
BENCHMARK(BM_ReadLargeTiledMap)->Unit(benchmark::kMillisecond);

kla::AssetDatabase room_database() {
    // Registers the Animation and GmTileset kinds, then inserts two animations and one tileset.
    // The tileset's animation id is 0xa1. The insert results are discarded.
    kla::AssetDatabase db("assets", kla::kStartupLoadFlags);
    kla::AssetKindRegistry registry;
    registry.register_kind("Animation", kla::load_animation);
    registry.add_container<kla::AnimationAsset>();
    register_gm_tileset_kind(registry);
    db.set_registry(std::move(registry));
    // Frame size and dimensions are both set to w × h. For example, 0xc3 is 16 × 32.
    auto animation = [](std::uint32_t w, std::uint32_t h) {
        kla::Animation a;
        a.frame_size = {w, h};
        a.dimensions = {w, h};
        return std::make_shared<kla::Animation>(a);
    };
    (void)db.insert_entry(kla::make_entry(kla::MetaProperties{kla::AssetId{0xa1}, "Animation", {}},
                                          kla::MetaPath::make("assets/a1.meta.toml").value(), {},
                                          kla::AnimationAsset{std::nullopt, animation(128, 128)}),
                          false);
    (void)db.insert_entry(kla::make_entry(kla::MetaProperties{kla::AssetId{0xc3}, "Animation", {}},
                                          kla::MetaPath::make("assets/c3.meta.toml").value(), {},
                                          kla::AnimationAsset{std::nullopt, animation(16, 32)}),
                          false);
    (void)db.insert_entry(kla::make_entry(kla::MetaProperties{kla::AssetId{0xb2}, "GmTileset", {}},
                                          kla::MetaPath::make("assets/b2.meta.toml").value(), {},
                                          GmTilesetAsset{std::make_shared<GmTileset>(GmTileset{16, kla::AssetId{0xa1}})}),
                          false);
    return db;
}

// The build of the large map's record (its four 256 × 256 or 128 × 128 grids converted in place
// and 200 objects placed); the copy of the Tiled room it consumes is not timed.
void BM_BuildGmRoom(benchmark::State& state) {
    MemoryReader& reader = reader_with_rooms(1);
    // Read once, without a cache, before timing starts. Every iteration copies this room.
    const TiledRoom tiled = read_tiled_room_at(reader, "rooms/r0.tmx", nullptr).value();
    const kla::AssetDatabase db = room_database();
    for (auto _ : state) {
        // The copy is paused out of the timing because build_gm_room consumes its room by move.
        state.PauseTiming();
        TiledRoom copy = tiled;
        state.ResumeTiming();
        auto room = build_gm_room(std::move(copy), db, "assets/r0.meta.toml");
        if (!room) state.SkipWithError(room.error().render().c_str());
        benchmark::DoNotOptimize(room);
    }
}
BENCHMARK(BM_BuildGmRoom)->Unit(benchmark::kMillisecond);

// A hundred rooms read on the pool with `state.range(0)` threads, sharing one tileset through the
// cache; compare the times across thread counts for the speed-up.
void BM_HundredRoomsOnThePool(benchmark::State& state) {
    MemoryReader& reader = reader_with_rooms(100);
    // The arena caps parallel_for at state.range(0) worker threads.
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh cache each iteration, so every timing includes one uncached tileset read shared
        // by the 100 rooms.
        TiledCache cache;
        // Atomic, because the failures are counted from many threads at once.
        std::atomic<int> failures{0};
        arena.execute([&] {
            tbb::parallel_for(0, 100, [&](int i) {
                if (!read_tiled_room_at(reader, fmt::format("rooms/r{}.tmx", i), &cache)) failures.fetch_add(1);
            });
        });
        if (failures.load() != 0) state.SkipWithError("a room failed to read");
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
}
// Real time is used because CPU time summed over threads would hide any speed-up.
BENCHMARK(BM_HundredRoomsOnThePool)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace tiled_bench
