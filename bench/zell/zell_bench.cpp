// Zell sources of 1 MiB: the lexer alone over ASCII text, the parser (lexing included, releasing
// the tree included), and lexing, parsing and converting into the JSON tree together (what
// loading one zell asset costs), with the conversion alone beside it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

#include "zell/json_tree.hpp"
#include "zell/lexer.hpp"
#include "zell/parser.hpp"

namespace {

constexpr size_t kSourceSize = size_t{1} << 20;

// Keeps freed memory in the process between iterations, so every iteration after the first
// measures the work itself rather than the system handing the same pages back again (each page
// fault is expensive on virtual machines). A loaded zell asset's memory is touched once anyway.
const bool kKeepFreedMemory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

// A synthetic file of functions with parameters and defaults, conditions, loops, calls, strings,
// numbers and comments, repeated to `size` bytes.
std::string synthetic_source(size_t size) {
    std::string out;
    out.reserve(size + 1024);
    for (int i = 0; out.size() < size; ++i) {
        const std::string n = std::to_string(i);
        out += "// quest step " + n + "\n";
        out += "section step_" + n + "(actor, amount = " + n + ".5, label = \"step " + n + "\",) {\n";
        out += "    var total = amount * 2 + bonus(actor, " + n + ") - 1 % 3;\n";
        out += "    if total >= 10 and !finished(actor) or forced {\n";
        out += "        say(actor, \"You have \", total, \" points\");\n";
        out += "    } else {\n";
        out += "        while total < 10 { total = total + 1; }\n";
        out += "    }\n";
        out += "    sim { move(actor, 3, -4); wait(0.25); }\n";
        out += "    free give(actor, \"item_" + n + "\");\n";
        out += "    return total;\n";
        out += "} resolve { done = true; }\n\n";
    }
    return out;
}

const std::string& source() {
    static const std::string text = synthetic_source(kSourceSize);
    return text;
}

void BM_Lexer(benchmark::State& state) {
    const std::string& text = source();
    size_t tokens = 0;
    for (auto _ : state) {
        zell::Lexer lexer(text);
        tokens = 0;
        while (auto token = lexer.next_token()) {
            benchmark::DoNotOptimize(token);
            ++tokens;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_Lexer)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        auto stmts = zell::parse_source(text);
        if (!stmts) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(stmts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// What loading one asset costs: the text to its tree, the syntax tree released on the way. The
// finished tree lives as long as the asset database, so releasing it is not timed.
void BM_ParseAndConvert(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        auto stmts = zell::parse_source(text);
        if (!stmts) state.SkipWithError("parse failed");
        anvil::stdlib::JsonValue tree = zell::to_json_tree(std::move(*stmts));
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        { auto released = std::move(tree); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndConvert)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        state.PauseTiming();
        auto stmts = zell::parse_source(text);
        state.ResumeTiming();
        anvil::stdlib::JsonValue tree = zell::to_json_tree(std::move(*stmts));
        state.PauseTiming();
        { auto dropped = std::move(tree); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond);

}  // namespace
