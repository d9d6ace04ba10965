// The pathfinding builtins called from a script loop through their binding: setting and reading a
// cell of the local grid, and a local path search whose result is a script array. The empty loop
// is the baseline to subtract.

#include <benchmark/benchmark.h>

#include <string>

#include "anvil/util/testing/allocation_counter.hpp"
#include "velmora/runner/api/hyperpath.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace hyperpath_builtins_bench {

using namespace velmora::runner::api;

constexpr int kLoop = 100000;

void run_loop(benchmark::State& state, const std::string& body, int loop = kLoop) {
    velmora::world::testing::WorldScripts w;
    w.host.interpreter().arena().set_stress(false);
    (void)w.host.add_builtins(velmora::runner::api::hyperpath::hyperpath_builtins());
    // A 64 × 64 grid with a wall across the middle that leaves a gap at its right end.
    if (w.run("hyperpath_init_local_pathfinding(64, 64);"
              "for (var x = 0; x < 60; x++) hyperpath_set_local_position_is_taken(x, 32, true);"
              "for (var y = 0; y < 64; y++) for (var x = 0; x < 64; x++)"
              "  hyperpath_set_local_position_cost(x, y, 1 + ((x * 7 + y * 3) % 5));") != "") {
        state.SkipWithError("grid set-up failed");
        return;
    }
    auto chunk = w.compile("var s = 0; for (var i = 0; i < " + std::to_string(loop) + "; i++) " + body + ";");
    w.run(chunk);
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) {
        std::string out = w.run(chunk);
        benchmark::DoNotOptimize(out);
    }
    const double calls = double(state.iterations()) * loop;
    state.counters["allocations_per_call"] = double(anvil::test_support::allocation_count() - before) / calls;
    state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SetLocalPositionCost(benchmark::State& state) {
    run_loop(state, "hyperpath_set_local_position_cost(i & 63, 7, 3)");
}
BENCHMARK(BM_SetLocalPositionCost)->Unit(benchmark::kMillisecond);

void BM_LocalPositionCost(benchmark::State& state) { run_loop(state, "s += hyperpath_local_position_cost(i & 63, 7)"); }
BENCHMARK(BM_LocalPositionCost)->Unit(benchmark::kMillisecond);

void BM_LocalPositionIsTaken(benchmark::State& state) {
    run_loop(state, "s += hyperpath_local_position_is_taken(i & 63, 32)");
}
BENCHMARK(BM_LocalPositionIsTaken)->Unit(benchmark::kMillisecond);

// Corner to corner of the 64 × 64 grid around the wall (pixel positions, 8 pixels a cell).
void BM_CalculateLocalPath(benchmark::State& state) {
    run_loop(state, "s += hyperpath_calculate_local_path(4, 4, 508, 508)[0]", 100);
}
BENCHMARK(BM_CalculateLocalPath)->Unit(benchmark::kMillisecond);

void BM_HyperpathBuiltinsEmptyLoop(benchmark::State& state) { run_loop(state, "s += i"); }
BENCHMARK(BM_HyperpathBuiltinsEmptyLoop)->Unit(benchmark::kMillisecond);

}  // namespace hyperpath_builtins_bench
