// Renderer costs on a real context (SDL's offscreen driver, Mesa llvmpipe): a setter the cache
// answers, texture-store look-ups among 10,000 ids, a cached uniform location, and uploading a
// 2048 × 2048 image.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/shader_program.hpp"
#include "kiln/klr/texture_manager.hpp"
#include "bench/support/gl_renderer.hpp"

namespace klr_bench {

using namespace kiln::klr;

// The renderer shared across the benchmark binary.
GlRenderer& renderer() { return velmora::bench::shared_renderer(); }

// `disable` of a capability already off: a borrow and a comparison, no GL call.
void BM_CachedSetterChangingNothing(benchmark::State& state) {
    const PipelineHandle h = renderer().handle();
    // One call before the loop, so the capability is already off when timing starts.
    h.disable(Capability::Blend);
    for (auto _ : state) {
        h.disable(Capability::Blend);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CachedSetterChangingNothing);

// One texture with 10,000 mapped ids, looked up in a shuffled order.
struct Store {
    // Ten thousand 1 × 1 regions in one 64 × 64 texture, eight per asset id starting at 0x1000, so
    // ids run from (0x1000, 0) to (0x14E1, 7).
    Store() {
        std::vector<RegionPlacement> regions;
        for (std::uint32_t i = 0; i < 10'000; ++i)
            regions.push_back({kiln::kla::TextureId{static_cast<kiln::kla::AssetId>(0x1000 + i / 8), i % 8}, kUntrimmed,
                               {i % 64, i / 64}, {1, 1}});
        TextureUpload upload;
        upload.width = upload.height = 64;
        // Aborts if the texture and its regions could not be inserted.
        if (!manager.insert_with_regions(renderer().context(), "bench", upload, regions)) std::abort();
        for (const auto& r : regions) ids.push_back(r.id);
        // A fixed seed keeps the look-up order the same every run while differing from the
        // insertion order.
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    }
    TextureManager manager;
    std::vector<kiln::kla::TextureId> ids;
};

Store& store() {
    static Store s;
    return s;
}

void BM_TextureGetAmong10000(benchmark::State& state) {
    Store& s = store();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.manager.get(s.ids[i]));
        // Wraps after the 10,000th id.
        if (++i == s.ids.size()) i = 0;
    }
}
BENCHMARK(BM_TextureGetAmong10000);

void BM_TextureResolveAmong10000(benchmark::State& state) {
    Store& s = store();
    // Each TextureId is converted to a TextureRef before timing, so the loop measures resolve
    // alone.
    std::vector<TextureRef> refs(s.ids.begin(), s.ids.end());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.manager.resolve(refs[i]));
        if (++i == refs.size()) i = 0;
    }
}
BENCHMARK(BM_TextureResolveAmong10000);

void BM_CachedUniformLocation(benchmark::State& state) {
    auto program = ShaderProgram::compile(renderer().context(),
                                          "void main() { gl_Position = vec4(0.0); }",
                                          "out vec4 FragColor; uniform vec4 u_Tint; void main() { FragColor = u_Tint; }");
    if (!program) std::abort();
    // The first look-up happens outside the loop and must succeed, so the timed calls hit the
    // cache.
    if (!program->uniform_location("u_Tint")) std::abort();
    for (auto _ : state) benchmark::DoNotOptimize(program->uniform_location("u_Tint"));
}
BENCHMARK(BM_CachedUniformLocation);

// Level 0 of a 2048 × 2048 sRGB texture replaced and finished, per iteration.
void BM_Upload2048(benchmark::State& state) {
    // 2048 × 2048 × 4 = 16,777,216 bytes, all 0x7F.
    const std::vector<std::uint8_t> pixels(2048u * 2048u * 4u, 0x7F);
    TextureUpload upload;
    upload.width = upload.height = 2048;
    // Created from the size alone; the pixel data is attached only for the updates.
    auto texture = Texture::create(renderer().context(), upload);
    if (!texture) std::abort();
    upload.data = std::span<const std::uint8_t>(pixels);
    const GlFunctions& gl = renderer().context().functions();
    for (auto _ : state) {
        if (!texture->update(upload)) std::abort();
        // finish waits until the GL has done the copy, so each iteration times a complete upload.
        gl.finish();
    }
    // 16 MiB per iteration, reported as bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_Upload2048)->Unit(benchmark::kMillisecond);

}  // namespace klr_bench
