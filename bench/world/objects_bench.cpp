// Objects and instances: making and removing instances without scripts, property access through
// an instance handle from a script loop, `with` over an object, and the end-of-frame removal.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/script_loop.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/user_data.hpp"

namespace objects_bench {

using namespace velmora::world;
using velmora::world::testing::WorldScripts;

constexpr int kInstances = 10000;
constexpr int kLoop = 100000;

uint64_t plain_object(WorldScripts& w) {
    w.host.interpreter().arena().set_stress(false);
    if (w.run("test_object(\"o\", undefined, {});") != "") return 0;
    return w.object_named("o");
}

// Spread over a 1280 × 1280 room (the spatial index's leaves then hold about ten each).
constexpr int kRoom = 1280;

void make_instances(WorldScripts& w, uint64_t object, int n) {
    InstanceParams p;
    p.object = object;
    uint32_t r = 27;
    for (int i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        p.x = float((r >> 8) % kRoom);
        p.y = float((r >> 20) % kRoom);
        w.world.create_instance(w.cx(), p);
    }
}

void destroy_all(World& world) {
    for (auto [id, inst] : world.instances) inst.state = InstanceState::Destroyed;
}

void per_item(benchmark::State& state, int items) {
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
    state.counters["ns_per_item"] = velmora::bench::per_item_time(state, items);
}

// Creating 10,000 instances of an object without handlers or defaults, then removing them all.
void BM_CreateAndCollectInstances(benchmark::State& state) {
    WorldScripts w;
    const uint64_t o = plain_object(w);
    w.world.instance_tree = kle::Quadtree::for_room(kRoom, kRoom);
    for (auto _ : state) {
        make_instances(w, o, kInstances);
        destroy_all(w.world);
        w.world.collect_destroyed();
        state.PauseTiming();
        w.host.interpreter().collect_all();
        state.ResumeTiming();
    }
    per_item(state, kInstances);
}
BENCHMARK(BM_CreateAndCollectInstances)->Unit(benchmark::kMillisecond);

// `collect_destroyed` alone over 10,000 destroyed instances.
void BM_CollectDestroyed(benchmark::State& state) {
    WorldScripts w;
    const uint64_t o = plain_object(w);
    w.world.instance_tree = kle::Quadtree::for_room(kRoom, kRoom);
    for (auto _ : state) {
        state.PauseTiming();
        make_instances(w, o, kInstances);
        destroy_all(w.world);
        w.host.interpreter().collect_all();
        state.ResumeTiming();
        w.world.collect_destroyed();
    }
    per_item(state, kInstances);
}
BENCHMARK(BM_CollectDestroyed)->Unit(benchmark::kMillisecond);

// A script loop of 100,000 accesses to one instance's handle; the empty loop is the baseline.
void run_loop(benchmark::State& state, const char* body, const char* setup = "") {
    WorldScripts w;
    const uint64_t o = plain_object(w);
    make_instances(w, o, 1);
    w.set_global("inst", w.instance_value(InstanceId(0, 1)));
    if (w.run(setup) != "") state.SkipWithError("setup failed");
    auto chunk = w.compile(std::string("var s = 0; for (var i = 0; i < 100000; i++) ") + body);
    w.run(chunk);
    for (auto _ : state) {
        std::string out = w.run(chunk);
        benchmark::DoNotOptimize(out);
    }
    per_item(state, kLoop);
}

void BM_ReadXThroughTheHandle(benchmark::State& state) { run_loop(state, "s += inst.x;"); }
BENCHMARK(BM_ReadXThroughTheHandle)->Unit(benchmark::kMillisecond);

void BM_WriteXThroughTheHandle(benchmark::State& state) { run_loop(state, "inst.x = i;"); }
BENCHMARK(BM_WriteXThroughTheHandle)->Unit(benchmark::kMillisecond);

void BM_ReadAVariableThroughTheHandle(benchmark::State& state) { run_loop(state, "s += inst.hp;", "inst.hp = 3;"); }
BENCHMARK(BM_ReadAVariableThroughTheHandle)->Unit(benchmark::kMillisecond);

void BM_EmptyLoop(benchmark::State& state) { run_loop(state, "s += i;"); }
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

// `with` over an object of 10,000 active instances.
void BM_WithOverAnObject(benchmark::State& state) {
    WorldScripts w;
    const uint64_t o = plain_object(w);
    make_instances(w, o, kInstances);
    w.set_global("obj", w.object_value("o"));
    auto chunk = w.compile("var n = 0; with (obj) n += x;");
    w.run(chunk);
    for (auto _ : state) {
        std::string out = w.run(chunk);
        benchmark::DoNotOptimize(out);
    }
    per_item(state, kInstances);
}
BENCHMARK(BM_WithOverAnObject)->Unit(benchmark::kMillisecond);

}  // namespace objects_bench
