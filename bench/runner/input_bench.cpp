// The input builtins called from a script loop through their binding, and the window module's
// cursor cache looked up as a repeated cursor call does.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/script_loop.hpp"
#include "kiln/kle/renderer/ortho_projection.hpp"
#include "kiln/kle/testing/fake_backends.hpp"
#include "velmora/runner/api/input.hpp"
#include "velmora/runner/api/window.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace input_bench {

using namespace velmora::runner::api;

constexpr int kLoop = 100000;

void run_loop(benchmark::State& state, const std::string& body) {
    velmora::world::testing::WorldScripts w;
    w.host.interpreter().arena().set_stress(false);
    (void)w.host.add_builtins(input::input_builtins());
    for (const input::InputConstant& c : input::kInputConstants) w.set_global(c.name, anvil::vm::Value::integer(c.value()));
    w.world.screen->camera = kiln::kle::OrthoProjection(320.0f, 180.0f);
    w.engine.platform->fake_input().mouse_state.position = {100.0f, 50.0f};
    auto chunk = velmora::bench::compile_loop(
        state, w.host, "var s = 0; for (var i = 0; i < " + std::to_string(kLoop) + "; i++) s += " + body + ";");
    if (!chunk) return;
    velmora::bench::time_script_runs(state, kLoop, [&] { return w.run(*chunk); });
}

void BM_KeyboardCheck(benchmark::State& state) { run_loop(state, "keyboard_check(vk_space)"); }
BENCHMARK(BM_KeyboardCheck)->Unit(benchmark::kMillisecond);

void BM_KeyboardCheckAnyKeyNothingDown(benchmark::State& state) { run_loop(state, "keyboard_check(vk_anykey)"); }
BENCHMARK(BM_KeyboardCheckAnyKeyNothingDown)->Unit(benchmark::kMillisecond);

void BM_MouseX(benchmark::State& state) { run_loop(state, "mouse_x()"); }
BENCHMARK(BM_MouseX)->Unit(benchmark::kMillisecond);

// The loop alone, to read the builtins' share off the others.
void BM_InputEmptyLoop(benchmark::State& state) { run_loop(state, "i"); }
BENCHMARK(BM_InputEmptyLoop)->Unit(benchmark::kMillisecond);

// A repeated cursor call's cache hit: the lookup by sprite and effective scale (no SDL call).
void BM_CursorCacheHit(benchmark::State& state) {
    for (uint64_t sprite = 0; sprite < 64; ++sprite)
        window::remember_cursor(0x1000 + sprite, window::CachedCursor{{0}, 2.0f});
    uint64_t sprite = 0;
    for (auto _ : state) {
        const window::CachedCursor* hit = window::cached_cursor(0x1000 + (sprite++ & 63), 2.0f);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_CursorCacheHit);

}  // namespace input_bench
