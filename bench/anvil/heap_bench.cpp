// Collector and interner throughput.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace heap_bench {

using namespace anvil;

class Node final : public gc::Cell {
public:
    // Marks both children, so the collector finds every cell reachable through either link; a null
    // link is passed to the tracer as is.
    void trace(gc::Tracer& t) const override {
        t.mark(left);
        t.mark(right);
    }
    Node* left = nullptr;
    Node* right = nullptr;
};

// A root with a binary-ish chain of `n` cells below it.
Node* build_heap(gc::Arena& arena, size_t n) {
    // The root is registered with the arena, so everything hanging below it survives collections.
    Node* root = arena.make<Node>();
    arena.set_root(root);
    Node* tail = root;
    // Each new cell is pushed onto the head of `tail`'s left list, and the old head moves to the
    // new cell's right. `tail` advances to the new cell on even `i`. Trace: at i=0 A becomes
    // root->left and tail=A. At i=1 B becomes A->left. At i=2 C becomes A->left with C->right=B,
    // and tail=C. All n cells end up below root->left.
    for (size_t i = 0; i < n; ++i) {
        Node* fresh = arena.make<Node>();
        fresh->right = tail->left;
        tail->left = fresh;
        if (i % 2 == 0) tail = fresh;
    }
    return root;
}

// Every iteration allocates one unrooted Node, so all but the first rooted cell are garbage from
// birth.
void BM_AllocateGarbage(benchmark::State& state) {
    gc::Arena arena;
    arena.set_stress(false);
    arena.set_root(arena.make<Node>());
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(arena.make<Node>());
        // Every 64th allocation (n = 64, 128, …) runs one incremental step, so the timing includes
        // the amortized cost of reclaiming that garbage.
        if (++n % 64 == 0) arena.collect_step();
    }
    state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(BM_AllocateGarbage);

// The root stays registered, so each `collect_all` has to trace all of the million cells below it.
void BM_FullCollectionMillionLiveCells(benchmark::State& state) {
    gc::Arena arena;
    arena.set_stress(false);
    build_heap(arena, 1'000'000);
    for (auto _ : state) arena.collect_all();
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_FullCollectionMillionLiveCells)->Unit(benchmark::kMillisecond);

void BM_FullCollectionMillionDeadCells(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gc::Arena arena;
        arena.set_stress(false);
        Node* root = build_heap(arena, 1'000'000);
        // Every cell but the root hangs below root->left, as traced in `build_heap`. Cutting this
        // link leaves the next collection one live cell and a million dead ones.
        root->left = nullptr;
        state.ResumeTiming();
        arena.collect_all();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_FullCollectionMillionDeadCells)->Unit(benchmark::kMillisecond);

// One incremental step whose debt covers about 10^5 cells of tracing.
void BM_IncrementalStep100kCells(benchmark::State& state) {
    gc::Arena arena;
    arena.set_stress(false);
    arena.metrics().pacing.sleep_factor = 0.0;
    build_heap(arena, 1'000'000);
    const gc::Pacing& p = arena.metrics().pacing;
    // This is an estimated debt for tracing one Node. Multiplied by 100,000, it gives the debt one
    // step is asked to work off.
    double per_cell = (p.mark_factor + p.trace_factor) * sizeof(Node) + 1.0;
    for (auto _ : state) {
        // The debt is set again before every step, so each step starts from the same amount rather
        // than from what the previous step left over.
        arena.metrics().artificial_debt = per_cell * 100'000;
        arena.collect_step();
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_IncrementalStep100kCells)->Unit(benchmark::kMicrosecond);

// Each text is the decimal index right-padded with 'x' to `len`, for example i=12 with len=5 gives
// "12xxx". An index longer than `len` stays unpadded. The digit prefixes differ and 'x' is not a
// digit, so every text is distinct.
std::vector<std::string> texts(size_t count, size_t len) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
        std::string t = std::to_string(i);
        t.resize(std::max(len, t.size()), 'x');
        out.push_back(t);
    }
    return out;
}

void BM_InternHit(benchmark::State& state) {
    vm::Interpreter interp;
    interp.arena().set_stress(false);
    auto words = texts(1024, size_t(state.range(0)));
    std::vector<gc::DynamicRoot<vm::String>> keep;
    // Each of the 1024 interned strings is stashed as a dynamic root and kept in `keep`, so they
    // stay live and every timed lookup finds an existing entry.
    for (auto& w : words) keep.push_back(interp.context().roots().stash(vm::intern_string(interp.context(), w)));
    size_t i = 0;
    // `i++ & 1023` cycles through the 1024 words in order.
    for (auto _ : state) benchmark::DoNotOptimize(vm::intern_string(interp.context(), words[i++ & 1023]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternHit)->Arg(5)->Arg(24)->Arg(200);

void BM_InternMiss(benchmark::State& state) {
    vm::Interpreter interp;
    interp.arena().set_stress(false);
    // Nothing roots these 65,536 strings, so within one pass every intern is a first sighting.
    auto words = texts(1 << 16, size_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm::intern_string(interp.context(), words[i & 0xffff]));
        // This is true after every 65,536th intern, that is, once per full pass over `words`.
        if ((++i & 0xffff) == 0) {
            state.PauseTiming();
            interp.collect_all();  // every text becomes new again
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternMiss)->Arg(5)->Arg(24)->Arg(200);

// 8 million unique short-lived strings, with a paced collection step every 1,000 interns as the
// host's frames would give: the table must follow the live strings, not the total ever interned.
void BM_InternTemporaries(benchmark::State& state) {
    const size_t total = 8'000'000;
    size_t peak_capacity = 0, end_capacity = 0, peak_live = 0;
    for (auto _ : state) {
        vm::Interpreter interp;
        interp.arena().set_stress(false);
        vm::Context& cx = interp.context();
        char text[24];
        for (size_t i = 0; i < total; ++i) {
            // The longest text, "tmp7999999", is 10 characters, well inside the 24-byte buffer.
            int n = std::snprintf(text, sizeof text, "tmp%zu", i);
            benchmark::DoNotOptimize(vm::intern_string(cx, std::string_view(text, size_t(n))));
            // The interner is sampled at i = 999, 1999, …, just before each step, when the most
            // uncollected temporaries are present.
            if (i % 1000 == 999) {
                peak_capacity = std::max(peak_capacity, cx.interner().capacity());
                peak_live = std::max(peak_live, cx.interner().size());
                interp.collect_step();
            }
        }
        interp.collect_all();
        interp.collect_all();
        // This is the table capacity read after two full collections.
        end_capacity = cx.interner().capacity();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * total));
    state.counters["peak_table_slots"] = double(peak_capacity);
    state.counters["peak_live_entries"] = double(peak_live);
    state.counters["table_slots_at_end"] = double(end_capacity);
    // The count is `total` times the iterations. With kIsRate and kInvert it is reported as time
    // per intern rather than interns per second.
    state.counters["ns_per_intern"] = benchmark::Counter(double(total) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// One iteration already runs 8 million interns.
BENCHMARK(BM_InternTemporaries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace heap_bench
