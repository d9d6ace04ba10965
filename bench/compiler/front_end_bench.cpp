// Lexing and parsing a synthetic 10,000-line chunk of typical script code.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "anvil/compiler/front_end.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"

namespace front_end_bench {

using namespace anvil;
using namespace anvil::compiler;

// Ten lines per block of a function, a loop, a switch, literals and comments.
std::string synthetic_chunk(int lines) {
    // Each pass appends one 10-line block, and passes continue while i × 10 < lines, so 10,000
    // lines give blocks 0 to 999. A count not divisible by ten rounds up: 25 gives 3 blocks, 30
    // lines. The size test makes at least one block even when lines ≤ 0.
    std::string text;
    for (int i = 0; text.size() < 1 || i * 10 < lines; ++i) {
        std::string n = std::to_string(i);
        text += "// helper number " + n + ", with a comment that runs to the end of the line\n";
        text += "function helper_" + n + "(a, b = " + n + ", c) {\n";
        // n goes into names and default values, so every block's helper and item string differ.
        text += "    var total = a * 2 + b / 3 - (c ?? 1), name = \"item_" + n + "\";\n";
        text += "    for (var i = 0; i < array_length(a); i++) { total += a[i] * 0.5; }\n";
        text += "    if (total > 100 && !is_undefined(global.limit)) total = global.limit; else total -= 1;\n";
        text += "    switch (b) { case 1: case 2: total = total << 1; break; default: total = total mod 7; }\n";
        text += "    var s = { x: total, y: b, name }; s.list[| 0] = [1, 2, 3, $ff, 0x10];\n";
        text += "    /* block comment */ with (other) { hp = max(hp - total div 2, 0); }\n";
        text += "    return s.x > 0 ? s : undefined;\n";
        text += "}\n";
    }
    return text;
}

uint64_t count_chars(const std::string& text) {
    uint64_t n = 0;
    // Counts UTF-8 code points: every byte except a continuation byte (top bits 10) starts one, so
    // "é", bytes 0xC3 0xA9, counts once.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Built once and shared by every benchmark here: the interpreter whose context backs each
// interner, the 10,000-line text, and its code-point count.
struct Fixture {
    vm::Interpreter interp;
    std::string text = synthetic_chunk(10000);
    uint64_t chars = count_chars(text);
};

Fixture& fixture() {
    static Fixture f;
    // Runs once, on the first call. It parses the text with a fresh interner and aborts with the
    // error if that fails, so no benchmark times a parse that does not succeed.
    static bool checked = [] {
        NameInterner names(f.interp.context());
        auto block = parse_tokens(ParseSettings{}, tokenize(f.text, names).value());
        if (!block) {
            std::fprintf(stderr, "synthetic chunk does not parse: %s\n", block.error().display().c_str());
            std::abort();
        }
        return true;
    }();
    (void)checked;
    return f;
}

// The rate counts code points while the byte figure counts bytes, both per iteration, so
// multi-byte characters make the two differ.
void report(benchmark::State& state, uint64_t chars) {
    state.counters["chars_per_second"] =
        benchmark::Counter(double(chars) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(fixture().text.size()) * int64_t(state.iterations()));
}

void BM_Lex(benchmark::State& state) {
    Fixture& f = fixture();
    // One interner serves every iteration here, while BM_LexAndParse builds a new one inside its
    // timed loop.
    NameInterner names(f.interp.context());
    for (auto _ : state) {
        auto tokens = tokenize(f.text, names);
        benchmark::DoNotOptimize(tokens);
    }
    report(state, f.chars);
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
    Fixture& f = fixture();
    NameInterner names(f.interp.context());
    // Lexed once, untimed. parse_tokens is handed its tokens by move, so each pass parses a copy
    // made with timing paused.
    auto tokens = tokenize(f.text, names).value();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Token> copy = tokens;
        state.ResumeTiming();
        auto block = parse_tokens(ParseSettings{}, std::move(copy));
        benchmark::DoNotOptimize(block);
    }
    report(state, f.chars);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Interner construction and lexing are both inside the timed loop.
        NameInterner names(f.interp.context());
        auto block = parse_tokens(ParseSettings{}, tokenize(f.text, names).value());
        benchmark::DoNotOptimize(block);
    }
    report(state, f.chars);
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// The whole front end over a configuration chunk of macros and enums and the 10,000-line chunk
// rewritten to use them.
void BM_FrontEnd(benchmark::State& state) {
    Fixture& f = fixture();
    vm::Context& cx = f.interp.context();
    // Defines 100 macros LIMIT_i, each using BASE, and 100 enums whose A comes from LIMIT_i and
    // whose C refers back to that enum's own A. BASE is defined only after all of them.
    std::string defines;
    for (int i = 0; i < 100; ++i) {
        defines += "#macro LIMIT_" + std::to_string(i) + " (" + std::to_string(i) + " * 4 + BASE)\n";
        defines += "enum Kind" + std::to_string(i) + " { A = LIMIT_" + std::to_string(i) + ", B, C = Kind" +
                   std::to_string(i) + ".A * 2 }\n";
    }
    defines += "#macro BASE 7\n";
    std::string uses = f.text;
    // Searching again from the same position terminates because neither replacement contains its
    // own pattern. "100" also matches inside longer numbers, so helper_1000 becomes
    // helper_LIMIT_420.
    for (size_t at = uses.find("0.5"); at != std::string::npos; at = uses.find("0.5", at)) uses.replace(at, 3, "Kind3.C");
    for (size_t at = uses.find("100"); at != std::string::npos; at = uses.find("100", at)) uses.replace(at, 3, "LIMIT_42");
    // Uses the core magic set rather than the standard library, with default-constructed global
    // names.
    auto* magic = vm::MagicSet::core(cx);
    GlobalVariableNames globals;
    // Counted once, over both texts.
    uint64_t chars = count_chars(defines) + count_chars(uses);
    // Each iteration builds a new input from the same two texts and runs the whole front end on
    // it, all timed; any failure aborts.
    for (auto _ : state) {
        CompileInput input(cx);
        if (!preprocessing::add_chunk(input, "##synthetic_gml", defines) || !preprocessing::add_chunk(input, "game.gml", uses))
            std::abort();
        auto out = compile_front_end(input, globals, *magic);
        if (!out) std::abort();
        benchmark::DoNotOptimize(out);
    }
    state.counters["chars_per_second"] =
        benchmark::Counter(double(chars) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontEnd)->Unit(benchmark::kMillisecond);

}  // namespace front_end_bench
