// Builtins of the format, core and JSON modules through their bindings, called from script loops:
// a five-placeholder `fmt`, `string_split` of a 1 KB line into 100 pieces, and
// `json_stringify_pretty` of a 10,000-node tree.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/core.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/runner/api/json.hpp"
#include "velmora/host/testing/host_scripts.hpp"

namespace core_builtins_bench {

using velmora::host::testing::HostScripts;
namespace api = velmora::runner::api;

HostScripts& host() {
    static HostScripts* h = [] {
        auto* s = new HostScripts;
        s->interpreter().arena().set_stress(false);
        (void)s->add_builtins(api::format::format_builtins());
        (void)s->add_builtins(api::core::core_builtins());
        (void)s->add_builtins(api::json::json_builtins());
        return s;
    }();
    return *h;
}

// Runs `setup` once, then `loop` (which makes `calls` calls) per iteration; reports ns per call.
void run(benchmark::State& state, const std::string& setup, const std::string& loop, int calls) {
    HostScripts& h = host();
    if (std::string out = h.run(setup); !out.empty()) {
        state.SkipWithError(out.c_str());
        return;
    }
    auto chunk = velmora::bench::compile_loop(state, h, loop);
    if (!chunk) return;
    velmora::bench::time_script_runs(state, calls, [&] { return h.run(*chunk); });
}

void BM_FmtFiveIntegers(benchmark::State& state) {
    run(state, "", "for (var i = 0; i < 10000; i++) fmt(\"{} {} {} {} {}\", i, 2, 3, 4, 5);", 10000);
}
BENCHMARK(BM_FmtFiveIntegers);

// One line of 100 pieces of 10 bytes with their commas: 1,099 bytes.
void BM_StringSplit1KB(benchmark::State& state) {
    run(state, R"gml(
        global.line = "";
        for (var i = 0; i < 100; i++) global.line += (i == 0 ? "" : ",") + "piece" + string(10000 + i);
        if (array_length(string_split(global.line, ",")) != 100) throw "bad line";
    )gml",
        "var line = global.line; for (var i = 0; i < 10000; i++) string_split(line, \",\");", 10000);
}
BENCHMARK(BM_StringSplit1KB);

// 10,000 nodes: 1,000 records of 9 nodes each (the record, five scalars, an array of two) plus
// the list and its wrapper.
void BM_JsonStringifyPretty10kNodes(benchmark::State& state) {
    HostScripts& h = host();
    const std::string setup = R"gml(
        var list = [];
        for (var i = 0; i < 1000; i++) {
            array_push(list, { id: i, name: "record " + string(i), ratio: i / 7, alive: i % 2 == 0,
                               tag: "t", pair: [i, -i] });
        }
        global.tree = { records: list };
        print(string_byte_length(json_stringify_pretty(global.tree)));
    )gml";
    const std::string size_text = h.run(setup);
    const int64_t bytes = std::stoll(size_text);
    auto chunk = velmora::bench::compile_loop(state, h, "for (var i = 0; i < 10; i++) json_stringify_pretty(global.tree);");
    if (!chunk) return;
    h.run(*chunk);
    for (auto _ : state) benchmark::DoNotOptimize(h.run(*chunk));
    state.SetBytesProcessed(int64_t(state.iterations()) * 10 * bytes);
    state.counters["text_bytes"] = double(bytes);
}
BENCHMARK(BM_JsonStringifyPretty10kNodes);

}  // namespace core_builtins_bench
