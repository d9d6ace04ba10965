// The object module's builtins from a script loop: creating and destroying an instance (at a depth
// or on a layer), fetching a handler, inheriting an empty one.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "anvil/util/fatal.hpp"
#include "anvil/util/testing/allocation_counter.hpp"
#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/collision.hpp"
#include "velmora/runner/api/layers.hpp"
#include "velmora/runner/api/object.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace object_bench {

using velmora::world::testing::WorldScripts;
namespace api = velmora::runner::api;

// A World with the object module and the native enums, collection stress off.
struct ObjectBench {
    WorldScripts w;
    ObjectBench() {
        w.host.interpreter().arena().set_stress(false);
        if (!w.host.add_builtins(api::object::object_builtins())) anvil::fatal("object builtins not registered");
        velmora::host::EnumTable table(w.cx());
        if (!velmora::host::register_script_enums(table)) anvil::fatal("enums not registered");
        w.host.set_enums(table.to_enum_set());
    }
};

void per_item(benchmark::State& state, int64_t items, uint64_t allocations) {
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
    state.counters["ns_per_item"] = velmora::bench::per_item_time(state, double(items));
    state.counters["allocs_per_run"] = double(allocations) / double(state.iterations());
}

// Compiles `loop` (which makes `items` calls), runs it once to warm the thread's and tables'
// storage up, then once per iteration counting allocations; `between` after each run.
template <class Between>
void time_runs(benchmark::State& state, WorldScripts& w, const char* loop, int64_t items, Between between) {
    auto chunk = w.compile(loop);
    w.run(chunk);
    between(w);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = anvil::test_support::allocation_count();
        std::string out = w.run(chunk);
        allocations += anvil::test_support::allocation_count() - before;
        if (!out.empty()) state.SkipWithError(out.c_str());
        between(w);
    }
    per_item(state, items, allocations);
}

// Runs `setup` once, then `loop` (which makes `items` calls) per iteration; `between` after each.
template <class Between>
void run_loop(benchmark::State& state, const char* setup, const char* loop, int64_t items, Between between) {
    ObjectBench b;
    b.w.world.instance_tree = kiln::kle::Quadtree::for_room(1280, 1280);
    if (b.w.run(setup) != "") {
        state.SkipWithError("setup failed");
        return;
    }
    time_runs(state, b.w, loop, items, between);
}

// What the world frame does at its end: the destroyed instances removed, a collector step.
void collect_removed(WorldScripts& w) {
    w.world.collect_destroyed();
    w.host.interpreter().collect_step();
}

constexpr const char* kChain = R"(
    global.a = object_create("a", undefined, {});
    global.b = object_create("b", global.a, {});
    global.c = object_create("c", global.b, {});
)";

// A handler-less instance of a 3-deep chain made and destroyed 1,000 times over a 1280 × 1280
// room, then the destroyed ones removed and the heap collected, as the world frame would.
void BM_CreateAndDestroyPair(benchmark::State& state) {
    run_loop(state, kChain,
             "var c = global.c; for (var k = 0; k < 1000; k++) "
             "instance_destroy(instance_create_depth((k * 37) % 1280, (k * 101) % 1280, 0, c));",
             1000, collect_removed);
}

// The same on a layer: `instance_create_layer` also finds the layer and enters the instance into
// its set.
void BM_CreateAndDestroyOnLayer(benchmark::State& state) {
    ObjectBench b;
    b.w.world.instance_tree = kiln::kle::Quadtree::for_room(1280, 1280);
    if (!b.w.host.add_builtins(api::layers::layers_builtins())) anvil::fatal("layer builtins not registered");
    if (b.w.run(std::string(kChain) + "global.l = layer_create(0, \"bench\");") != "") {
        state.SkipWithError("setup failed");
        return;
    }
    time_runs(state, b.w,
              "var c = global.c; var l = global.l; for (var k = 0; k < 1000; k++) "
              "instance_destroy(instance_create_layer((k * 37) % 1280, (k * 101) % 1280, l, c));",
              1000, collect_removed);
}

void BM_ObjectEvent(benchmark::State& state) {
    run_loop(state, R"(
        global.p = object_create("p", undefined, {step: function() {}});
        global.k = object_create("k", global.p, {});
    )",
             "var k = global.k; for (var n = 0; n < 100000; n++) object_event(k, ObjectEvent.Step);", 100000,
             [](WorldScripts&) {});
}

// From inside the child's instance, the parent's empty Step handler.
void BM_EventInheritToAnEmptyHandler(benchmark::State& state) {
    run_loop(state, R"(
        global.p = object_create("p", undefined, {step: function() {}});
        global.k = object_create("k", global.p, {});
        global.i = instance_create_depth(0, 0, 0, global.k);
    )",
             "with (global.i) for (var n = 0; n < 100000; n++) event_inherit(ObjectEvent.Step);", 100000,
             [](WorldScripts&) {});
}

// The loop alone, to read the others against.
void BM_ObjectEmptyLoop(benchmark::State& state) {
    run_loop(state, "", "var k = 0; for (var n = 0; n < 100000; n++) k = n;", 100000, [](WorldScripts&) {});
}

// ---- Queries and collisions -------------------------------------------------------------------

// `instance_exists` of a live instance through the binding.
void BM_InstanceExists(benchmark::State& state) {
    run_loop(state, "global.p = object_create(\"p\", undefined, {}); global.i = instance_create_depth(0, 0, 0, global.p);",
             "var i = global.i; for (var n = 0; n < 100000; n++) instance_exists(i);", 100000, [](WorldScripts&) {});
}

// Makes `n` instances of the object named `name` natively, spread over [x0, x0 + span)².
void spread(WorldScripts& w, std::string_view name, int n, float x0, float span) {
    velmora::world::InstanceParams p;
    p.object = w.object_named(name);
    uint32_t r = 27;
    for (int i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        p.x = x0 + float((r >> 8) % uint32_t(span));
        p.y = x0 + float((r >> 16) % uint32_t(span));
        w.world.create_instance(w.cx(), p);
    }
}

// A rectangle that hits none of an object's 10,000 instances: per candidate.
void BM_CollisionRectangleNoHit(benchmark::State& state) {
    ObjectBench b;
    (void)b.w.host.add_builtins(api::collision::collision_builtins());
    b.w.world.instance_tree = kiln::kle::Quadtree::for_room(4096, 4096);
    if (b.w.run("global.o = object_create(\"o\", undefined, {});") != "") state.SkipWithError("setup failed");
    spread(b.w, "o", 10000, 0.0f, 4000.0f);
    time_runs(state, b.w, "var o = global.o; for (var n = 0; n < 10; n++) collision_rectangle(-50, -50, -10, -10, o);", 10 * 10000, [](WorldScripts&) {});
}

// Activating 100 instances in a 64 × 64 corner of a 4096² room while `state.range(0)` more lie in
// the far quadrant: the cost should not follow the far ones.
void BM_ActivateRegion(benchmark::State& state) {
    ObjectBench b;
    b.w.world.instance_tree = kiln::kle::Quadtree::for_room(4096, 4096);
    if (b.w.run("global.near = object_create(\"near\", undefined, {}); global.far = object_create(\"far\", undefined, {});") != "")
        state.SkipWithError("setup failed");
    spread(b.w, "near", 100, 1.0f, 60.0f);
    spread(b.w, "far", int(state.range(0)), 2100.0f, 1900.0f);
    time_runs(state, b.w, "for (var n = 0; n < 100; n++) instance_activate_region(0, 0, 64, 64);", 100, [](WorldScripts&) {});
}

BENCHMARK(BM_CreateAndDestroyPair)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateAndDestroyOnLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventInheritToAnEmptyHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectEmptyLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceExists)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionRectangleNoHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActivateRegion)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace object_bench
