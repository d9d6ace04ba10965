// The text builtins' costs with DejaVu Sans and the real text manager: a frame of 200 strings of
// 40 characters drawn (warm glyph atlas, and cold: a new text manager each frame), `string_width`
// of 40 characters, and `string_apply_newlines` of 2,000 characters at a width of 300.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/testing/text_fixture.hpp"

namespace text_bench {

using namespace velmora;
using runner::api::testing::TextScripts;

// Exactly 40 characters, shared by the drawing and width benchmarks.
constexpr const char* kForty = "The quick brown fox jumps over a lazy do";  // 40 characters

// Repeats the phrase until it reaches at least 2,000 characters, then cuts it to exactly 2,000.
std::string two_thousand_characters() {
    std::string s;
    while (s.size() < 2000) s += "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
    s.resize(2000);
    return s;
}

// `lend_all` wraps each script run in the loans that benchmark needs; `cold` swaps in a fresh text
// manager before every timed run.
template <class Lend>
void run_chunk(benchmark::State& state, TextScripts& t, const std::string& source, Lend lend_all, bool cold) {
    t.host.interpreter().arena().set_stress(false);
    auto chunk = velmora::bench::compile_loop(state, t.host, source);
    if (!chunk) return;
    (void)t.run("draw_set_font(" + std::to_string(kiln::kla::to_u64(runner::api::testing::kSans)) + ");");
    // One untimed run fills the glyph atlas, so the warm runs measure drawing alone.
    lend_all([&] { return t.host.run(*chunk); });  // warms the atlas and the thread
    for (auto _ : state) {
        // The new text manager and its font registration are built with the timer paused, so only
        // the timed run's own work on an empty manager is counted.
        if (cold) {
            state.PauseTiming();
            t.engine.engine->text_manager = std::make_unique<kiln::klr::SharedCell<kiln::kle::TextManager>>();
            (void)t.engine.engine->text_manager->borrow_mut()->register_fonts(t.world.assets);
            state.ResumeTiming();
        }
        // Each run opens a 640 × 360 frame before drawing its 200 strings.
        t.ds.begin_frame({640, 360}, {0, 0});
        std::string out = lend_all([&] { return t.host.run(*chunk); });
        // Any printed output counts as a script error.
        if (!out.empty()) state.SkipWithError(out.c_str());
        benchmark::DoNotOptimize(out);
    }
}

void draw_frame(benchmark::State& state, bool cold) {
    TextScripts t;
    const std::string source = std::string("var s = \"") + kForty +
                               "\"; for (var i = 0; i < 200; i++) draw_text_with_color(10, i * 2, s, 1, 1, 0xffffff, 1);";
    // Drawing needs the World, the Engine and the DrawState lent, nested in that order with the
    // script innermost.
    run_chunk(state, t, source, [&](auto body) {
        return host::lend<world::World>(t.host.cx(), t.world, [&] {
            return host::lend<kiln::kle::Engine>(t.host.cx(), *t.engine.engine, [&] {
                return host::lend<world::DrawState>(t.host.cx(), t.ds, body);
            });
        });
    }, cold);
    // The record count is read after the loop, so it reflects the frame of the last run.
    state.counters["records"] = double(t.ds.records().size());
}

void BM_TwoHundredStringsWarm(benchmark::State& state) { draw_frame(state, false); }
BENCHMARK(BM_TwoHundredStringsWarm)->Unit(benchmark::kMillisecond);

void BM_TwoHundredStringsCold(benchmark::State& state) { draw_frame(state, true); }
BENCHMARK(BM_TwoHundredStringsCold)->Unit(benchmark::kMillisecond);

template <class F>
void measure(benchmark::State& state, const std::string& source, int calls) {
    TextScripts t;
    // Width and line breaking are measured with only the World and the Engine lent, never the
    // DrawState.
    run_chunk(state, t, source, [&](auto body) {
        return host::lend<world::World>(t.host.cx(), t.world, [&] {
            return host::lend<kiln::kle::Engine>(t.host.cx(), *t.engine.engine, body);
        });
    }, false);
    // `calls` is the number of builtin calls in one run, giving the time per call.
    state.counters["time_per_call"] = velmora::bench::per_item_time(state, calls);
}

void BM_StringWidthForty(benchmark::State& state) {
    measure<void>(state, std::string("var s = \"") + kForty + "\"; var w = 0; for (var i = 0; i < 1000; i++) w += string_width(s);",
                  1000);
}
BENCHMARK(BM_StringWidthForty)->Unit(benchmark::kMillisecond);

void BM_ApplyNewlinesTwoThousand(benchmark::State& state) {
    // The 2,000 characters are embedded as a string literal, so the source is compiled once with
    // them in place, and each run makes 10 calls.
    measure<void>(state, "var s = \"" + two_thousand_characters() +
                             "\"; for (var i = 0; i < 10; i++) string_apply_newlines(s, 300);",
                  10);
}
BENCHMARK(BM_ApplyNewlinesTwoThousand)->Unit(benchmark::kMillisecond);

}  // namespace text_bench
