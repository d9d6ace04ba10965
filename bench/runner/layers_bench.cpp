// The layer and tile builtins as scripts call them: a name lookup among 64 layers, tilemap cell
// reads and writes from a compiled loop, and destroying a layer with 1,000 instances on it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/runner/api/layers.hpp"
#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/runner/api/tile.hpp"
#include "velmora/world/world.hpp"

namespace layers_bench {

using namespace velmora;
using runner::api::testing::SpriteWorld;

constexpr int kCalls = 20000;

// Any script output aborts the process after printing it, so a failing call is never reported as a
// timing.
void run_or_abort(SpriteWorld& s, const host::testing::HostScripts::Compiled& chunk) {
    const std::string out = s.scripts->run(chunk);
    if (!out.empty()) {
        std::fprintf(stderr, "%s", out.c_str());
        std::abort();
    }
}

// A world with the layer and tile modules and 64 layers, the last holding a 64 × 64 tilemap.
std::unique_ptr<SpriteWorld> layered_world() {
    auto s = std::make_unique<SpriteWorld>();
    s->scripts->cx().arena().set_stress(false);
    // Both modules must register, or the benchmark aborts.
    if (!s->scripts->host.add_builtins(runner::api::layers::layers_builtins()) ||
        !s->scripts->host.add_builtins(runner::api::tile::tile_builtins()))
        std::abort();
    world::World& w = s->world();
    // Layers layer_0 to layer_63 are added in order, so the name lookup in BM_LayerGetId asks for
    // the last one.
    for (int i = 0; i < 64; ++i) {
        world::RoomLayer layer;
        layer.name = "layer_" + std::to_string(i);
        w.layers.insert(std::move(layer));
    }
    world::Tilemap map;
    map.tile_width = map.tile_height = 16;
    map.tileset_columns = 4;
    map.tileset_rows = 2;
    map.width = map.height = 64;
    // The map has 64 × 64 = 4,096 cells, all empty, and only layer index 63 gets it. The tilemap
    // benchmarks pass 63 as their first argument.
    map.cells.assign(64 * 64, world::kEmptyCell);
    w.layers[63].tilemap = std::move(map);
    return s;
}

void per_call(benchmark::State& state, uint64_t before) {
    const double calls = double(state.iterations()) * kCalls;
    // kIsRate divides the calls by the time and kInvert turns that into time per call.
    state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_call"] = double(anvil::test_support::allocation_count() - before) / calls;
}

void run_loop(benchmark::State& state, const std::string& body) {
    auto s = layered_world();
    const auto chunk = s->scripts->compile("for (var i = 0; i < " + std::to_string(kCalls) + "; i++) { " + body + " }");
    // One untimed run happens before the allocation baseline, so only the timed runs' allocations
    // are counted.
    run_or_abort(*s, chunk);
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) run_or_abort(*s, chunk);
    per_call(state, before);
}

void BM_LayerGetId(benchmark::State& state) { run_loop(state, "layer_get_id(\"layer_63\");"); }
BENCHMARK(BM_LayerGetId)->Unit(benchmark::kMillisecond);

// i & 63 keeps the x argument in 0..63, inside the 64-wide map. For example, i = 70 gives 6.
void BM_TilemapGet(benchmark::State& state) { run_loop(state, "tilemap_get(63, i & 63, 7);"); }
BENCHMARK(BM_TilemapGet)->Unit(benchmark::kMillisecond);

void BM_TilemapSet(benchmark::State& state) { run_loop(state, "tilemap_set(63, 5, i & 63, 7);"); }
BENCHMARK(BM_TilemapSet)->Unit(benchmark::kMillisecond);

void BM_LayerDestroy1000Instances(benchmark::State& state) {
    auto s = layered_world();
    // Creates the object that the fill script places 1,000 instances of.
    if (!s->step("globalvar o; o = test_object(\"obj_plain\", undefined, {});").empty()) std::abort();
    const auto fill = s->scripts->compile("var l = layer_create(0, \"doomed\"); for (var i = 0; i < 1000; i++) test_create(o, i, i, undefined, l);");
    const auto destroy = s->scripts->compile("layer_destroy(\"doomed\");");
    for (auto _ : state) {
        // Creating the layer and filling it is kept off the clock, so only layer_destroy is timed.
        state.PauseTiming();
        run_or_abort(*s, fill);
        state.ResumeTiming();
        run_or_abort(*s, destroy);
        state.PauseTiming();
        // Collecting the destroyed instances and running an interpreter collection step stays
        // untimed. Each iteration then fills a fresh "doomed" layer after the previous one's
        // leftovers are collected.
        s->world().collect_destroyed();
        s->scripts->host.interpreter().collect_step();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerDestroy1000Instances)->Unit(benchmark::kMicrosecond);

}  // namespace layers_bench
