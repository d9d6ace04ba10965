// The whole compile of a synthetic program: 20,000 lines in 200 chunks of typical script code
// (exported functions with loops, switches, structs and closures, and top-level code), with the
// standard library's globals. Reports lines per second and the peak memory of one compile.
//
// Then long shapes that must compile in near-linear time, at growing sizes: lines that fold to
// empty blocks (`if (DEBUG) ...;` with `DEBUG` false), a switch on a constant, a `+` chain and
// an else-if chain.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anvil/compiler/compile.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"

namespace compile_bench {

using namespace anvil;
using namespace anvil::compiler;

// Used only to compute the line count for the rate, so it must be kept in step with
// synthetic_chunk by hand: 4 functions × 20 lines + 5 × 4 top-level lines = 100.
constexpr int kChunks = 200;
constexpr int kLinesPerChunk = 100;

// 100 lines: four exported functions of 20 lines and 20 lines of top-level code.
std::string synthetic_chunk(int c) {
    // Names carry the chunk and function numbers (c = 12, f = 3 gives helper_12_3), so no two
    // chunks declare the same function.
    std::string text;
    for (int f = 0; f < 4; ++f) {
        std::string n = std::to_string(c) + "_" + std::to_string(f);
        text += "// helper " + n + ": a loop, a switch, a struct and a closure\n";
        text += "function helper_" + n + "(a, b = 2, c) {\n";
        text += "    var total = a * 2 + b / 3 - (c ?? 1);\n";
        text += "    var name = \"item_" + n + "\";\n";
        text += "    for (var i = 0; i < 10; i++) {\n";
        text += "        if (i % 2 == 0) total += i * 0.5; else total -= 1;\n";
        text += "    }\n";
        text += "    switch (b) {\n";
        text += "        case 1: case 2: total = total << 1; break;\n";
        text += "        case 3: total = total div 2; break;\n";
        text += "        default: total = total mod 7;\n";
        text += "    }\n";
        text += "    var s = {x: total, y: b, name: name, items: [1, 2, 3]};\n";
        text += "    s.items[1] += s.x;\n";
        text += "    while (s.x > 100) s.x = s.x / 2;\n";
        text += "    var f = function(v) { return v * 2 + 1; };\n";
        text += "    total = f(total) + string_length(name);\n";
        text += "    with (s) { y += 1; }\n";
        text += "    return s.x > 0 ? total : -total;\n";
        text += "}\n";
    }
    for (int l = 0; l < 5; ++l) {
        std::string n = std::to_string(c) + "_" + std::to_string(l);
        // Top-level line l calls this chunk's helper l % 4, so l = 4 calls helper_<c>_0 again. The
        // global names carry both c and l.
        text += "global.value_" + n + " = helper_" + std::to_string(c) + "_" + std::to_string(l % 4) + "(" +
                std::to_string(l) + ", 3);\n";
        text += "var list_" + std::to_string(l) + " = [global.value_" + n + ", " + std::to_string(l) + ", \"s\"];\n";
        text += "if (list_" + std::to_string(l) + "[0] > 10) { global.big_" + n + " = true; } else { global.big_" +
                n + " = false; }\n";
        text += "try { global.checked_" + n + " = list_" + std::to_string(l) + "[1] + 1; } catch (e) { }\n";
    }
    return text;
}

// ru_maxrss is the process's peak resident size, in KiB on Linux; being a peak, it never goes
// down.
long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Chunk texts are built once. Each iteration makes a fresh interpreter, standard library and input
// with timing paused, times only compile(), and tears everything down paused again.
void BM_CompileSyntheticProgram(benchmark::State& state) {
    std::vector<std::string> chunks;
    for (int c = 0; c < kChunks; ++c) chunks.push_back(synthetic_chunk(c));
    const double lines = double(kChunks) * kLinesPerChunk;
    const long rss_before = peak_rss_kib();
    uint64_t heap_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto interp = std::make_unique<vm::Interpreter>();
        vm::Context& cx = interp->context();
        vm::MagicSet* magic = stdlib::build_stdlib(cx);
        // Keeps the library's magic set stashed in the context's roots while magic_root is alive.
        auto magic_root = cx.roots().stash(magic);
        CompileInput input(cx);
        for (int c = 0; c < kChunks; ++c) {
            if (!preprocessing::add_chunk(input, "chunk_" + std::to_string(c) + ".gml", chunks[size_t(c)])) std::abort();
        }
        // Taken after the library and chunks are set up, so heap_bytes counts only what compile()
        // allocates. Each iteration overwrites it, so the last one is reported.
        const uint64_t allocated_before = interp->metrics().total_allocated_bytes;
        state.ResumeTiming();
        // Held by pointer so the output can be released before its interpreter, while timing is
        // paused. One bootstrap settings entry is passed per chunk.
        auto out = std::make_unique<Result<CompileOutput, CompileError>>(compile(
            std::move(input), std::vector<CompileSettings>(kChunks, CompileSettings::bootstrap()), {}, magic));
        // A compile error ends the benchmark with its message, and no counters are set.
        if (!*out) {
            state.SkipWithError(out->error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        heap_bytes = interp->metrics().total_allocated_bytes - allocated_before;
        out.reset();
        interp.reset();
        state.ResumeTiming();
    }
    // kIsRate divides by the timed seconds, so paused setup and teardown do not lower the rate.
    // For example, 3 iterations × 20,000 lines in 1.5 timed seconds read as 40,000 lines per
    // second.
    state.counters["lines_per_second"] = benchmark::Counter(lines * double(state.iterations()), benchmark::Counter::kIsRate);
    // Growth of the process peak over the whole run, which reflects the largest single compile
    // rather than an average.
    state.counters["peak_rss_growth_MiB"] = double(peak_rss_kib() - rss_before) / 1024.0;
    state.counters["script_heap_MiB"] = double(heap_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CompileSyntheticProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

// Shape 0 is n `if (DEBUG)` lines after a macro that makes DEBUG false. Shape 1 switches on n / 2
// over cases 0 to n - 1, so n = 1000 picks case 500. Shape 2 is one expression of n `one` terms
// joined by n - 1 `+`. Any other shape is an n-link chain whose links after the first start with
// `else`.
std::string long_shape(int shape, int n) {
    std::string s;
    switch (shape) {
        case 0:
            s = "#macro DEBUG false\nvar hits = 0;\n";
            for (int i = 0; i < n; ++i) s += "if (DEBUG) hits += " + std::to_string(i) + ";\n";
            break;
        case 1:
            s = "var r = 0;\nswitch (" + std::to_string(n / 2) + ") {\n";
            for (int i = 0; i < n; ++i) s += "case " + std::to_string(i) + ": r = " + std::to_string(i) + "; break;\n";
            s += "}\n";
            break;
        case 2:
            s = "var one = 1;\nvar sum = one";
            for (int i = 1; i < n; ++i) s += " + one";
            s += ";\n";
            break;
        default:
            s = "var k = 1;\nvar r = 0;\n";
            for (int i = 0; i < n; ++i) s += std::string(i ? "else " : "") + "if (k == " + std::to_string(i) + ") r = 1;\n";
            break;
    }
    return s;
}

// Arguments: the shape (0 folded lines, 1 constant switch, 2 `+` chain, 3 else-if chain) and its
// length in lines, cases or links.
void BM_CompileLongShape(benchmark::State& state) {
    // Built once per argument pair, outside the loop.
    const std::string source = long_shape(int(state.range(0)), int(state.range(1)));
    // Same per-iteration setup as the synthetic program but with one chunk and one settings entry;
    // only compile() is timed.
    for (auto _ : state) {
        state.PauseTiming();
        auto interp = std::make_unique<vm::Interpreter>();
        vm::Context& cx = interp->context();
        vm::MagicSet* magic = stdlib::build_stdlib(cx);
        auto magic_root = cx.roots().stash(magic);
        CompileInput input(cx);
        if (!preprocessing::add_chunk(input, "long.gml", source)) std::abort();
        state.ResumeTiming();
        auto out = compile(std::move(input), {CompileSettings::bootstrap()}, {}, magic);
        if (!out) {
            state.SkipWithError(out.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        interp.reset();
        state.ResumeTiming();
    }
}
// Every shape at every length: 4 × 4 = 16 runs.
BENCHMARK(BM_CompileLongShape)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 2000, 4000, 10000}})
    ->ArgNames({"shape", "n"})
    ->Unit(benchmark::kMillisecond);

}  // namespace compile_bench
