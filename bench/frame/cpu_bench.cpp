// The CPU side of the frame benchmark's scene: 10,000 `draw_sprite_ext` a frame from a script
// loop with the bench game's formulas, split by phase, with the GL driver's work taken out.
//   BM_ScriptAndRecording  the script loop with its builtin calls, recording into the DrawState
//   BM_FlushCpu            the flush with the draw calls replaced by nothing: state, batching,
//                          vertex writing, the clear and the copies; the GPU is idle before each
//   BM_FlushDrawCalls      the same with the draw calls made: the driver's share on the calling
//                          thread (llvmpipe sets up and bins the triangles there)
// Run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/testing/gl_world.hpp"

using namespace velmora;
using runner::api::testing::SpriteWorld;
namespace kla = kiln::kla;
namespace klr = kiln::klr;

namespace {

constexpr int kSprites = 10'000;

// The bench game's draw loop (bench/frame/game/assets/gml/bench.gml) over the fixture's 4-frame
// sprite, at frame 7.
const std::string kLoop = R"(
    var f = 7;
    for (var i = 0; i < 10000; i++) {
        var x = (i * 37 + f * 3) mod 1280;
        var y = 16 + (i * 53 + f * 2) mod 720;
        var angle = (i * 7 + f * 5) mod 360;
        var alpha = 0.25 + ((i * 13 + f) mod 64) / 84;
        draw_sprite_ext(spr_box, (i + f div 8) mod 4, x, y, 1, 1, angle, c_white, alpha);
    }
)";

struct Scene {
    world::testing::GlWorld gl;
    SpriteWorld sprites{gl.draw_state.get()};
    host::testing::HostScripts::Compiled loop;

    Scene() : loop(compile()) {
        sprites.scripts->cx().arena().set_stress(false);
        const std::vector<world::testing::Rgba> pixels(32 * 16, world::testing::Rgba{200, 120, 40, 255});
        for (std::uint32_t frame = 0; frame < 4; ++frame)
            gl.insert_texture(kla::TextureId{runner::api::testing::kBox, frame}, 32, 16, pixels);
    }

    host::testing::HostScripts::Compiled compile() { return sprites.scripts->compile(kLoop); }

    void record() {
        gl.draw_state->begin_frame({1280, 720}, {0, 0});
        const std::string out =
            host::lend(sprites.scripts->cx(), *gl.draw_state, [&] { return sprites.scripts->run(loop); });
        if (!out.empty()) {
            std::fprintf(stderr, "%s", out.c_str());
            std::abort();
        }
        gl.draw_state->close_segment();
    }
};

Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

void BM_ScriptAndRecording(benchmark::State& state) {
    Scene& s = scene();
    s.record();
    for (auto _ : state) s.record();
    state.counters["records"] = double(s.gl.draw_state->records().size());
}
BENCHMARK(BM_ScriptAndRecording)->Unit(benchmark::kMicrosecond);

void no_draw(GLenum, GLsizei, GLenum, const void*, GLint) {}

void run_flush(benchmark::State& state, bool draw) {
    Scene& s = scene();
    s.record();
    const world::FlushView view = s.gl.view({1280, 720});
    klr::GlFunctions& gl = *s.gl.renderer->context().gl;
    const auto real_draw = gl.draw_elements_base_vertex;
    if (!draw) gl.draw_elements_base_vertex = &no_draw;
    for (auto _ : state) {
        state.PauseTiming();
        gl.finish();
        state.ResumeTiming();
        s.gl.gpu->flush(*s.gl.draw_state, view);
    }
    gl.draw_elements_base_vertex = real_draw;
    gl.finish();
    state.counters["draw_calls"] = s.gl.gpu->last_flush().draw_calls;
    state.counters["sprites"] = kSprites;
}

void BM_FlushCpu(benchmark::State& state) { run_flush(state, false); }
void BM_FlushDrawCalls(benchmark::State& state) { run_flush(state, true); }
BENCHMARK(BM_FlushCpu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlushDrawCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
