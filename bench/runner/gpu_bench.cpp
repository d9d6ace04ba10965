// The gpu and surface modules' costs: a redundant blend change and an unchanged uniform through
// the binding (per call, with the allocations and GL uniform look-ups they make), the date surface
// text both ways on a varied picture, and reading the Date surface back from GL. The GL cases open
// the offscreen window (SDL_VIDEODRIVER=offscreen) on first use.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anvil/util/testing/allocation_counter.hpp"
#include "bench/support/script_loop.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"
#include "velmora/runner/api/date_surface_text.hpp"
#include "velmora/runner/api/gpu.hpp"
#include "velmora/runner/api/testing/draw_test_support.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/testing/world_scripts.hpp"
#include "velmora/world/world.hpp"

namespace gpu_bench {

using namespace velmora;
using host::testing::HostScripts;

constexpr int kLoop = 100000;

// Runs `source` (a loop of `kLoop` calls) with `lend_all` lending what it needs; per call: time,
// allocations above the run's own.
template <class Lend>
void run_loop(benchmark::State& state, HostScripts& host, const char* source, Lend lend_all) {
    host.interpreter().arena().set_stress(false);
    auto chunk = velmora::bench::compile_loop(state, host, source);
    if (!chunk) return;
    lend_all([&] { return host.run(*chunk); });  // warms the thread's vectors up
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = anvil::test_support::allocation_count();
        std::string out = lend_all([&] { return host.run(*chunk); });
        allocations += anvil::test_support::allocation_count() - before;
        if (!out.empty()) state.SkipWithError(out.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns_per_call"] = velmora::bench::per_item_time(state, kLoop);
    state.counters["allocs_per_run"] = double(allocations) / double(state.iterations());
}

void BM_RedundantBlendModeExt(benchmark::State& state) {
    HostScripts host;
    (void)host.add_builtins(runner::api::gpu::gpu_builtins());
    world::testing::FakeTextures textures;
    world::DrawState ds({640, 360}, textures);
    ds.begin_frame({640, 360}, {0, 0});
    run_loop(state, host, "for (var i = 0; i < 100000; i++) gpu_set_blendmode_ext(770, 771);",
             [&](auto body) { return host::lend<world::DrawState>(host.cx(), ds, body); });
    if (!ds.commands().empty()) state.SkipWithError("a redundant change recorded something");
}
BENCHMARK(BM_RedundantBlendModeExt)->Unit(benchmark::kMillisecond);

// The loop alone, to read the builtins' share off the others.
void BM_GpuEmptyLoop(benchmark::State& state) {
    HostScripts host;
    run_loop(state, host, "var s = 0; for (var i = 0; i < 100000; i++) s += i;", [](auto body) { return body(); });
}
BENCHMARK(BM_GpuEmptyLoop)->Unit(benchmark::kMillisecond);

// A GL world: the shaders and surfaces of the offscreen window in a World over the test assets.
struct GlFixture {
    world::testing::GlWorld gl;
    world::World world{world::testing::test_assets()};
    GlFixture() {
        world.screen->surfaces = std::move(gl.surfaces);
        world.screen->shaders = std::move(gl.shaders);
        world.screen->renderer = gl.renderer;
    }
    static GlFixture& get() {
        static auto fixture = std::make_unique<GlFixture>();
        return *fixture;
    }
};

void BM_UnchangedUniform(benchmark::State& state) {
    GlFixture& f = GlFixture::get();
    HostScripts host;
    (void)host.add_builtins(runner::api::gpu::gpu_builtins());
    f.gl.draw_state->begin_frame({64, 64}, {0, 0});
    f.gl.draw_state->set_shader(1);
    kiln::klr::testing::CallLog<&kiln::klr::GlFunctions::get_uniform_location> lookups(f.gl.renderer->context());
    run_loop(state, host, "var v = [0.5, 0.25, 1]; for (var i = 0; i < 100000; i++) shader_set_uniform(\"u_Levels\", v);",
             [&](auto body) {
                 return host::lend<world::World>(host.cx(), f.world, [&] {
                     return host::lend<world::DrawState>(host.cx(), *f.gl.draw_state, body);
                 });
             });
    state.counters["gl_lookups"] = double(lookups.count());
}
BENCHMARK(BM_UnchangedUniform)->Unit(benchmark::kMillisecond);

using runner::api::testing::varied_picture;

void BM_DateSurfaceCompress(benchmark::State& state) {
    const std::vector<std::uint8_t> picture = varied_picture();
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = runner::api::encode_date_surface_text(picture);
        size = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_bytes"] = double(size);
}
BENCHMARK(BM_DateSurfaceCompress)->Unit(benchmark::kMillisecond);

void BM_DateSurfaceDecompress(benchmark::State& state) {
    const std::string text = *runner::api::encode_date_surface_text(varied_picture());
    runner::api::DateSurfaceScratch scratch;
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        auto r = runner::api::decode_date_surface_text(text, 226, 166, scratch, pixels);
        if (!r) state.SkipWithError("decode failed");
        runner::api::flip_rows_swap_red_blue(pixels, 226, 166);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DateSurfaceDecompress)->Unit(benchmark::kMillisecond);

void BM_DateSurfaceReadBack(benchmark::State& state) {
    GlFixture& f = GlFixture::get();
    const auto& date = f.world.screen->surfaces[static_cast<std::size_t>(world::RenderTarget::Date)];
    for (auto _ : state) {
        auto image = date.read_pixels();
        if (!image) state.SkipWithError("read-back failed");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DateSurfaceReadBack)->Unit(benchmark::kMillisecond);

}  // namespace gpu_bench
