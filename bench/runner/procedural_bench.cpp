// The procedural builtins: the dungeon generator on 64 × 64 and 256 × 256 tiles, parse_dungeon_room
// of a 64 × 64 room, Poisson points over 1000 × 1000 with radius 10, da_grid_get through the
// binding, and perlin_1d_get with 8 octaves.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/data_array.hpp"
#include "velmora/runner/api/dungeon.hpp"
#include "velmora/runner/api/dungeon_generator.hpp"
#include "velmora/runner/api/perlin.hpp"
#include "velmora/runner/api/poisson.hpp"
#include "velmora/runner/api/random_source.hpp"
#include "velmora/runner/api/testing/dungeon_world.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace procedural_bench {

namespace api = velmora::runner::api;

// A room of walls, grounds, liquids and obstacles: a wall ring, then kinds by position.
std::vector<uint8_t> room_kinds(uint32_t size) {
    std::vector<uint8_t> k(size_t(size) * size);
    api::SeededRandom random(11);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t kind = 1;
            if (x == 0 || y == 0 || x + 1 == size || y + 1 == size) kind = 2;
            else if ((x / 8 + y / 8) % 5 == 1) kind = 6;
            else if ((x / 6 + y / 4) % 7 == 2) kind = uint8_t(3 + random.next_below(3));
            else if (random.next_below(40) == 0) kind = uint8_t(random.next_below(11));
            k[size_t(y) * size + x] = kind;
        }
    return k;
}

// The generator's own work: every output cell written, into an output whose buffers are reused.
void BM_DungeonGenerator(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<uint8_t> kinds = room_kinds(size);
    api::SeededRandom random(1);
    api::dungeon::DungeonOutput out;
    for (auto _ : state) {
        api::dungeon::generate_dungeon_into(out, kinds, size, size, random);
        benchmark::DoNotOptimize(out.collideable.data());
    }
}
BENCHMARK(BM_DungeonGenerator)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The same with a fresh output per call, as parse_dungeon_room needs (its grids go to the store):
// adds the allocation and first touch of the output (3.6 MB at 256 × 256) and its release.
void BM_DungeonGeneratorFreshOutput(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    const std::vector<uint8_t> kinds = room_kinds(size);
    api::SeededRandom random(1);
    for (auto _ : state) benchmark::DoNotOptimize(api::dungeon::generate_dungeon(kinds, size, size, random));
}
BENCHMARK(BM_DungeonGeneratorFreshOutput)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_ParseDungeonRoom64(benchmark::State& state) {
    api::testing::DungeonWorld w;
    w.add_room(77, {w.prototype_layer(64, room_kinds(64))});
    api::SeededRandom random(1);
    velmora::host::lend(w.cx(), w.world, [&] {
        for (auto _ : state) {
            auto r = api::dungeon::parse_dungeon_room_with(w.cx(), 77, random);
            if (!r) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(r);
            state.PauseTiming();
            w.world.stores->grids = velmora::world::GridStore();
            w.cx().arena().collect_all();
            state.ResumeTiming();
        }
        return 0;
    });
}
BENCHMARK(BM_ParseDungeonRoom64)->Unit(benchmark::kMillisecond);

void BM_PoissonPoints1000(benchmark::State& state) {
    api::SeededRandom random(3);
    size_t points = 0;
    for (auto _ : state) {
        auto r = api::poisson::poisson_points_of(1000, 1000, 10, random);
        points = r->size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_PoissonPoints1000)->Unit(benchmark::kMillisecond);

void BM_DaGridGet(benchmark::State& state) {
    velmora::world::testing::WorldScripts w;
    w.host.interpreter().arena().set_stress(false);
    (void)w.host.add_builtins(api::data_array::data_array_builtins());
    (void)w.run("global.grid = da_grid_create(64, 64, 7);");
    auto chunk = velmora::bench::compile_loop(
        state, w.host, "var g = global.grid; for (var i = 0; i < 10000; i++) da_grid_get(g, i & 63, 3);");
    if (!chunk) return;
    velmora::bench::time_script_runs(state, 10000, [&] { return w.run(*chunk); });
}
BENCHMARK(BM_DaGridGet);

void BM_Perlin1dGet8Octaves(benchmark::State& state) {
    const api::perlin::NoiseBundle bundle = api::perlin::NoiseBundle::make(7, 8, 2.0, 0.5);
    api::SeededRandom random(5);
    double x = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(api::perlin::sample(bundle, x, random));
        x += 0.37;
    }
}
BENCHMARK(BM_Perlin1dGet8Octaves);

}  // namespace procedural_bench
