// The flush's CPU time for a frame of sprites over 12 textures. The GPU's earlier work is
// finished outside the timed part, so no fence wait is measured. "cpu" variants replace the
// draw call by a no-op, leaving the flush's own work (state, batching, vertex writing, the
// clear and the window copy); the others include the driver's work on each draw (llvmpipe
// shades vertices on the calling thread). Run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/world/testing/gl_world.hpp"

namespace flush_bench {

using namespace velmora::world;
namespace kla = kiln::kla;
namespace klr = kiln::klr;

testing::GlWorld& world() {
    static testing::GlWorld* w = [] {
        auto* created = new testing::GlWorld();
        for (std::uint64_t t = 0; t < 12; ++t) {
            std::vector<testing::Rgba> pixels(16 * 16, testing::Rgba{std::uint8_t(t * 20), 100, 200, 255});
            created->insert_texture({static_cast<kla::AssetId>(0x500 + t), 0}, 16, 16, pixels);
        }
        return created;
    }();
    return *w;
}

void no_draw(GLenum, GLsizei, GLenum, const void*, GLint) {}

void record_frame(testing::GlWorld& w, std::int64_t count) {
    w.begin();
    for (std::int64_t i = 0; i < count; ++i) {
        DrawRecord r = testing::quad({static_cast<kla::AssetId>(0x500 + i % 12), 0}, 16, 16, float(i % 60),
                                     float((i / 60) % 60));
        r.angle = 0.1f * float(i % 7);
        w.draw_state->push_record(r);
        if (i % 2000 == 1999) w.draw_state->set_blend(i % 4000 == 3999 ? BlendState{} : BlendState{1, 771, {}});
    }
    w.draw_state->close_segment();
}

void run_flush(benchmark::State& state, bool draw) {
    testing::GlWorld& w = world();
    record_frame(w, state.range(0));
    const FlushView view = w.view();
    klr::GlFunctions& gl = *w.renderer->context().gl;
    const auto real_draw = gl.draw_elements_base_vertex;
    if (!draw) gl.draw_elements_base_vertex = &no_draw;
    for (auto _ : state) {
        state.PauseTiming();
        gl.finish();
        state.ResumeTiming();
        w.gpu->flush(*w.draw_state, view);
    }
    gl.draw_elements_base_vertex = real_draw;
    gl.finish();
    state.counters["draw_calls"] = w.gpu->last_flush().draw_calls;
    state.counters["segments"] = w.gpu->last_flush().segments;
}

void BM_FlushCpu(benchmark::State& state) { run_flush(state, false); }
void BM_FlushWithDraws(benchmark::State& state) { run_flush(state, true); }

BENCHMARK(BM_FlushCpu)->Arg(10'000)->Arg(74'898)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushWithDraws)->Arg(10'000)->Arg(74'898)->Unit(benchmark::kMillisecond);

}  // namespace flush_bench
