// The script host's hot paths: a builtin called from a script loop through its wrapper, a loan
// borrowed from its registry cell, and the registration of the whole global set at start-up.
// The builtin benchmarks count the allocations made per call.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "anvil/util/testing/allocation_counter.hpp"
#include "bench/support/script_loop.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/register_builtins.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace runner_bench {

using namespace velmora::host;
using velmora::host::testing::HostScripts;
namespace api = velmora::runner::api;

namespace bench_builtins {

int64_t calls = 0;
void zero() { ++calls; }
double draw_like(Xy<float> at, Rgba colour) { return double(at.x) + at.y + colour.r + colour.a; }

const BuiltinRow kRows[] = {
    VELMORA_BUILTIN(bench_builtins::zero),
    VELMORA_BUILTIN(bench_builtins::draw_like),
};

}  // namespace bench_builtins

constexpr int kLoop = 100000;

// Runs a script whose loop makes `kLoop` builtin calls; time and allocations are per call.
void run_loop(benchmark::State& state, const char* source) {
    HostScripts host;
    host.interpreter().arena().set_stress(false);
    (void)host.add_builtins(bench_builtins::kRows);
    auto chunk = velmora::bench::compile_loop(state, host, source);
    if (!chunk) return;
    host.run(*chunk);  // warms the thread's vectors up
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = anvil::test_support::allocation_count();
        std::string out = host.run(*chunk);
        allocations += anvil::test_support::allocation_count() - before;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLoop);
    state.counters["ns_per_call"] = velmora::bench::per_item_time(state, kLoop);
    // The run itself (the transcript, the idle-thread call) allocates a few times; what the calls
    // allocate shows above that.
    state.counters["allocs_per_run"] = double(allocations) / double(state.iterations());
}

void BM_ZeroArgumentBuiltin(benchmark::State& state) {
    run_loop(state, "for (var i = 0; i < 100000; i++) zero();");
}
BENCHMARK(BM_ZeroArgumentBuiltin)->Unit(benchmark::kMillisecond);

void BM_CoordinateAndColourBuiltin(benchmark::State& state) {
    run_loop(state, "var s = 0; for (var i = 0; i < 100000; i++) s += draw_like(i, 2.5, 255, 0.5);");
}
BENCHMARK(BM_CoordinateAndColourBuiltin)->Unit(benchmark::kMillisecond);

// The loop alone, to read the builtin's share off the two above.
void BM_EmptyLoop(benchmark::State& state) { run_loop(state, "var s = 0; for (var i = 0; i < 100000; i++) s += i;"); }
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

struct World {
    int64_t frame = 0;
};

}  // namespace runner_bench

template <>
struct velmora::host::LoanName<runner_bench::World> {
    static constexpr std::string_view value = "World";
};

namespace runner_bench {

void BM_SingletonBorrow(benchmark::State& state) {
    vm::Interpreter interp;
    vm::Context& cx = interp.context();
    World world;
    lend(cx, world, [&] {
        for (auto _ : state) {
            auto w = borrow<World>(cx);
            benchmark::DoNotOptimize(w->frame);
        }
    });
}
BENCHMARK(BM_SingletonBorrow);

void BM_RegisterBuiltins(benchmark::State& state) {
    vm::Interpreter interp;
    interp.arena().set_stress(false);
    vm::Context& cx = interp.context();
    if (!enum_to_string_data_is_set()) set_enum_to_string_data({});
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("spr_asset_" + std::to_string(i));
    std::vector<api::AssetName> assets;
    for (int i = 0; i < 1000; ++i) assets.push_back({names[size_t(i)], i});
    (void)api::register_builtins(cx, assets, "/tmp");  // the standard library's set is built once per heap
    for (auto _ : state) {
        auto set = api::register_builtins(cx, assets, "/tmp");
        benchmark::DoNotOptimize(set);
        state.PauseTiming();
        interp.collect_all();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegisterBuiltins)->Unit(benchmark::kMillisecond);

}  // namespace runner_bench
