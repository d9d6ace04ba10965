#pragma once
// The frame of the benchmarks that time builtins from a compiled script loop: the loop compiled
// once, one warm-up run (which also checks that the loop runs cleanly), one run per iteration,
// and the time reported per call the loop makes.
//
//   auto chunk = velmora::bench::compile_loop(state, host, "for (var i = 0; i < 1000; i++) f();");
//   if (!chunk) return;
//   velmora::bench::time_script_runs(state, 1000, [&] { return host.run(*chunk); });

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::bench {

// The mean time of one item when each iteration handles `items_per_iteration` items.
inline benchmark::Counter per_item_time(const benchmark::State& state, double items_per_iteration) {
    return benchmark::Counter(double(state.iterations()) * items_per_iteration,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// `source` compiled by `host` (a script host whose `compile` gives a result holding the chunk or
// the error text); none, with the benchmark failed by the error, when it does not compile.
template <class Host>
auto compile_loop(benchmark::State& state, Host& host, std::string_view source)
    -> std::optional<std::decay_t<decltype(*host.compile(source))>> {
    auto chunk = host.compile(source);
    if (!chunk) {
        state.SkipWithError(std::string(chunk.error()).c_str());
        return std::nullopt;
    }
    return std::move(*chunk);
}

// Runs `run()` (one script run, giving what it printed) once to warm the thread and tables up,
// then once per iteration, and reports "ns_per_call" for `calls_per_run` calls each run makes.
// A run that prints anything fails the benchmark with what it printed.
template <class Run>
void time_script_runs(benchmark::State& state, double calls_per_run, Run&& run) {
    if (const std::string first = run(); !first.empty()) {
        state.SkipWithError(first.c_str());
        return;
    }
    for (auto _ : state) {
        std::string out = run();
        if (!out.empty()) [[unlikely]] {
            state.SkipWithError(out.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns_per_call"] = per_item_time(state, calls_per_run);
}

}  // namespace velmora::bench
