// The batcher over a frame of records spread over 12 textures: batches cut and every vertex
// written into memory standing in for the mapped buffer (SDL's offscreen driver gives the
// texture store its context).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/support/gl_renderer.hpp"
#include "kiln/klr/batcher/batch_generator.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace batcher_bench {

using namespace kiln::klr;
namespace kla = kiln::kla;

// Puts 12 textures of 64 × 64 into the shared renderer's store once, with asset ids 1 to 12 and
// region 0 each, which are the ids the records draw on.
struct Setup {
    GlRenderer* renderer = &velmora::bench::shared_renderer();
    Setup() {
        auto store = renderer->textures().borrow_mut();
        // 64 × 64 × 4 = 16,384 bytes, every byte 200.
        const std::vector<std::uint8_t> pixels(64 * 64 * 4, 200);
        for (std::uint64_t t = 0; t < 12; ++t) {
            TextureUpload upload;
            upload.data = std::span<const std::uint8_t>(pixels);
            upload.width = upload.height = 64;
            (void)store->insert_texture(renderer->context(), "bench", upload,
                                        RegionPlacement{kla::TextureId{kla::AssetId{t + 1}, 0}, kUntrimmed, {0, 0}, {64, 64}});
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_BatchAndWrite(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(7);
    std::vector<DrawRecord> records(count);
    for (DrawRecord& r : records) {
        // random() % 12 + 1 yields 1 to 12, always a texture that Setup inserted.
        r.texture = kla::TextureId{kla::AssetId{random() % 12 + 1}, 0};
        r.src = {0, 0, 16, 16};
        r.width = r.height = 16;
        r.x = static_cast<float>(random() % 640);
        r.y = static_cast<float>(random() % 360);
        // About one record in four is rotated.
        r.angle = (random() % 4 == 0) ? 0.5f : 0.0f;
        r.flags = static_cast<std::uint8_t>(random() % 8);
        r.color = 0xffffffff;
    }
    const auto store = setup().renderer->textures().borrow();
    // 74,898 quads of 4 vertices each make 299,592 vertices, so the larger argument's quads fit
    // the buffer exactly.
    constexpr std::uint32_t kCapacity = 74'898 * 4;  // one stream buffer of quads
    std::vector<BatchedVertex> mapped(kCapacity);
    const ViewTransform view{{2.0f / 640, 0, 0, -2.0f / 360}, {-1, 1}};
    std::size_t batches = 0;
    for (auto _ : state) {
        // A new generator and empty slots each iteration, so every iteration batches the whole
        // frame from scratch.
        BatchGenerator generator(records, *store);
        TextureSlots slots;
        std::uint32_t written = 0;
        for (;;) {
            // The batch is limited to the room left after the vertices already written.
            const Batch batch = generator.next_batch(slots, kCapacity - written);
            if (batch.status == BatchStatus::Empty) break;
            generator.write_vertices(batch, slots, view, std::span(mapped).subspan(written, batch.vertices));
            written += batch.vertices;
            // When less than a quad remains, writing restarts at the front: at 299,590 written,
            // 299,594 exceeds 299,592, so written goes back to 0.
            if (written + 4 > kCapacity) written = 0;
            ++batches;
        }
        benchmark::DoNotOptimize(mapped.data());
    }
    // Averaged over iterations, so it reports batches per frame.
    state.counters["batches"] = benchmark::Counter(static_cast<double>(batches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BatchAndWrite)->Arg(10'000)->Arg(74'898)->Unit(benchmark::kMillisecond);

}  // namespace batcher_bench
