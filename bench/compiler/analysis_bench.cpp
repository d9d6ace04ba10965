// The lowering and the analyses of the intermediate form on two synthetic inputs, at several
// sizes so the growth can be read off: a function body of branches and loops (about ten blocks
// per unit, so 1,000 units are about 10,000 blocks) and a top-level chunk of N lines that declares
// a variable on most lines (the shape of a long configuration or data script).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "anvil/compiler/analysis/instruction_liveness.hpp"
#include "anvil/compiler/analysis/nested_scope_liveness.hpp"
#include "anvil/compiler/analysis/shadow_liveness.hpp"
#include "anvil/compiler/analysis/shadow_reduction.hpp"
#include "anvil/compiler/analysis/ssa_conversion.hpp"
#include "anvil/compiler/analysis/types_and_effects.hpp"
#include "anvil/compiler/analysis/variable_liveness.hpp"
#include "anvil/compiler/analysis/verify_instructions.hpp"
#include "anvil/compiler/code_gen/heap_alloc.hpp"
#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/compiler/front_end/lexer.hpp"
#include "anvil/compiler/front_end/parser.hpp"
#include "anvil/vm/context.hpp"

namespace analysis_bench {

using namespace anvil;
using namespace anvil::compiler;

std::string branchy_function(int units) {
    std::string text = "var x = 0, y = 10, z;\n";
    for (int i = 0; i < units; ++i) {
        std::string n = std::to_string(i);
        text += "if (x < " + n + ") { x = x + y; } else { y = y - 1; }\n";
        text += "while (y > 0) { y = y - 1; if (y == 3) { break; } z = x ?? y; }\n";
    }
    text += "return x + y;\n";
    return text;
}

std::string long_chunk(int lines) {
    std::string text = "var v0 = 0;\n";
    for (int i = 1; i < lines; ++i) {
        std::string n = std::to_string(i), p = std::to_string(i - 1);
        switch (i % 5) {
            case 0: text += "if (v" + p + " > " + n + ") { log(v" + p + "); }\n"; break;
            case 1: text += "var v" + n + " = v" + p + " + f(" + n + ");\n"; break;
            case 2: text += "var v" + n + " = { a: v" + p + ", b: [" + n + ", 2] };\n"; break;
            case 3: text += "var v" + n + " = v" + p + ".a ?? " + n + ";\n"; break;
            case 4: text += "settings.entry_" + n + " = v" + p + ";\n"; break;
        }
    }
    return text;
}

// Lets every declaration through and reports every name as not global, so lowering sees no globals
// at all.
class NoGlobals final : public GlobalResolver {
public:
    bool declaration_allowed(const vm::String*) const override { return true; }
    GlobalKind global_kind(const vm::String*) const override { return GlobalKind::NotGlobal; }
};

// One input kept in two forms: `lowered` stays as lowering produced it, for the analyses that take
// that form, and `ssa` is a copy converted in place.
struct Prepared {
    ir::Function lowered;
    ir::Function ssa;  // after SSA conversion and shadow reduction
    size_t blocks = 0;
};

// Shared by all benchmarks, because names interned while tokenizing must come from the same
// interner that lowering uses. `interp` is declared before `names` because members are built in
// declaration order and `names` is built from the interpreter's context.
struct Heap {
    vm::Interpreter interp;
    NameInterner names{interp.context()};
    NoGlobals resolver;
};

// Built on the first call and kept until exit, so every benchmark and both caches share one
// interpreter.
Heap& heap() {
    static Heap h;
    return h;
}

// Any lexing or parsing failure aborts the run, since an input that does not parse would leave
// nothing to time; only a parse error prints a message.
ast::Block parse(const std::string& text) {
    auto tokens = tokenize(text, heap().names);
    if (!tokens) std::abort();
    auto block = parse_tokens(ParseSettings{}, std::move(tokens).value());
    if (!block) {
        std::fprintf(stderr, "synthetic input does not parse: %s\n", block.error().display().c_str());
        std::abort();
    }
    return std::move(block).value();
}

// Generates each (chunk, size) text once. An empty entry means not yet built, and neither
// generator returns empty text. The returned reference stays valid because std::map does not move
// its elements when others are inserted.
const std::string& source(bool chunk, int size) {
    static std::map<std::pair<bool, int>, std::string> cache;
    auto& s = cache[{chunk, size}];
    if (s.empty()) s = chunk ? long_chunk(size) : branchy_function(size);
    return s;
}

// Builds each (chunk, size) input once: parse, lower, copy the result into both fields, then
// convert the `ssa` copy and reduce its shadows. It aborts if lowering fails or shadow reduction
// returns false. Every caller reaches it outside its timing loop, so this work is never timed.
const Prepared& prepared(bool chunk, int size) {
    static std::map<std::pair<bool, int>, std::unique_ptr<Prepared>> cache;
    auto& p = cache[{chunk, size}];
    if (!p) {
        p = std::make_unique<Prepared>();
        ast::Block block = parse(source(chunk, size));
        auto f = ir_gen::lower_chunk(IrFlags{}, heap().names, heap().resolver, block);
        if (!f) std::abort();
        p->lowered = *f;
        p->ssa = *f;
        analysis::ssa_conversion(p->ssa);
        if (!analysis::shadow_reduction(p->ssa)) std::abort();
        // Counted on the lowered function, not on the SSA copy.
        p->blocks = f->blocks.size();
    }
    return *p;
}

// Both counters and the item rate use the lowered function's sizes, even for analyses of the SSA
// copy, so every benchmark divides by the same count. For example, 100 iterations over 50,000
// instructions report 5,000,000 items.
void report(benchmark::State& state, const Prepared& p) {
    state.counters["blocks"] = double(p.blocks);
    state.counters["insts"] = double(p.lowered.instructions.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.lowered.instructions.size()));
}

// Fetches (and on first use builds) the input before the timing loop, then calls `body` once per
// iteration on the same cached Prepared, which it gets only as const.
template <class F>
void run(benchmark::State& state, bool chunk, F body) {
    const Prepared& p = prepared(chunk, int(state.range(0)));
    for (auto _ : state) body(p);
    report(state, p);
}

// Parses once outside the loop, so only lowering is timed, and each lowered result is dropped at
// the end of its iteration. The report afterwards may build the cached input, also untimed.
void lower(benchmark::State& state, bool chunk) {
    ast::Block block = parse(source(chunk, int(state.range(0))));
    for (auto _ : state) {
        auto f = ir_gen::lower_chunk(IrFlags{}, heap().names, heap().resolver, block);
        benchmark::DoNotOptimize(f);
    }
    report(state, prepared(chunk, int(state.range(0))));
}

// Needs a freshly lowered function each pass because conversion works in place. Lowering and
// freeing happen with timing paused, so only SSA conversion plus shadow reduction is measured. `p`
// is fetched first so the cache is built before timing starts.
void ssa(benchmark::State& state, bool chunk) {
    const Prepared& p = prepared(chunk, int(state.range(0)));
    ast::Block block = parse(source(chunk, int(state.range(0))));
    for (auto _ : state) {
        // A freshly lowered function, as the pipeline hands it over.
        state.PauseTiming();
        // Dereferenced without a check: prepared() already lowered this same input and would have
        // aborted on failure.
        ir::Function f = *ir_gen::lower_chunk(IrFlags{}, heap().names, heap().resolver, block);
        state.ResumeTiming();
        analysis::ssa_conversion(f);
        if (!analysis::shadow_reduction(f)) std::abort();
        state.PauseTiming();
        // Frees the converted function while timing is paused; left to the end of the loop body,
        // its destructor would run inside the timed region.
        f = ir::Function();
        state.ResumeTiming();
    }
    report(state, p);
}

// Dominators, variable and scope liveness, and verification run on the lowered function;
// instruction liveness, shadow liveness and the type-and-effect analysis run on the SSA copy.
void dominators(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::block_dominators(p.lowered)); });
}
void variable_liveness(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::variable_liveness(p.lowered)); });
}
void scope_liveness(benchmark::State& state, bool chunk) {
    // Both scope analyses run in each timed iteration, so the time reported is their sum.
    run(state, chunk, [](const Prepared& p) {
        benchmark::DoNotOptimize(analysis::call_scope_liveness(p.lowered));
        benchmark::DoNotOptimize(analysis::this_scope_liveness(p.lowered));
    });
}
void instruction_liveness(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::instruction_liveness(p.ssa)); });
}
void shadow_liveness(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::shadow_liveness(p.ssa)); });
}
void types_and_effects(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::types_and_effects(p.ssa)); });
}
void verify_instructions(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) { benchmark::DoNotOptimize(analysis::verify_instructions(p.lowered)); });
}
// Heap allocation takes a variable-liveness result for the SSA copy, so each timed iteration
// includes that liveness pass as well.
void heap_slots(benchmark::State& state, bool chunk) {
    run(state, chunk, [](const Prepared& p) {
        auto live = analysis::variable_liveness(p.ssa);
        benchmark::DoNotOptimize(code_gen::heap_alloc(p.ssa, *live, {}));
    });
}

// Declares a `<name>_function` and a `<name>_chunk` wrapper and registers both. Function inputs
// run from 250 to 2,000 units and chunk inputs from 2,500 to 20,000 lines, each size double the
// last. The call site supplies the final semicolon.
#define ANVIL_ANALYSIS_BENCH(name)                                                                   \
    void name##_function(benchmark::State& s) { name(s, false); }                                   \
    void name##_chunk(benchmark::State& s) { name(s, true); }                                       \
    BENCHMARK(name##_function)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond); \
    BENCHMARK(name##_chunk)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)

// Runs are listed in registration order.
ANVIL_ANALYSIS_BENCH(lower);
ANVIL_ANALYSIS_BENCH(dominators);
ANVIL_ANALYSIS_BENCH(ssa);
ANVIL_ANALYSIS_BENCH(variable_liveness);
ANVIL_ANALYSIS_BENCH(scope_liveness);
ANVIL_ANALYSIS_BENCH(instruction_liveness);
ANVIL_ANALYSIS_BENCH(shadow_liveness);
ANVIL_ANALYSIS_BENCH(types_and_effects);
ANVIL_ANALYSIS_BENCH(verify_instructions);
ANVIL_ANALYSIS_BENCH(heap_slots);

}  // namespace analysis_bench
