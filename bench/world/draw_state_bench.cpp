// The draw recorder's hot paths: queueing sprites and the visible cells of tilemaps.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/world/draw_state.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/tilemap_draw.hpp"

namespace draw_state_bench {

using namespace velmora::world;
namespace kla = kiln::kla;
namespace kle = kiln::kle;

// Records per frame between two begin_frame calls (which keep the storage).
constexpr int kBatch = 4096;

void BM_PushSprite(benchmark::State& state) {
    testing::FakeTextures textures;
    DrawState ds({640, 360}, textures);
    auto animation = std::make_shared<kla::Animation>();
    animation->frame_size = {16, 16};
    animation->offset = {{kla::HorizontalOffset::Kind::Middle, 0}, {kla::VerticalOffset::Kind::Bottom, 0}};
    // The sprite and options are made once, so the timed loop measures only the push itself.
    const kle::SpriteComponent sprite{animation, static_cast<kla::AssetId>(1), {255, 255, 255, 255}, {}};
    const kle::SpriteDrawOptions options{};
    // Each iteration starts a fresh frame and then records 4096 sprites whose first coordinate
    // runs from 0 to 4095.
    for (auto _ : state) {
        ds.begin_frame({640, 360}, {0, 0});
        for (int i = 0; i < kBatch; ++i) ds.push_sprite({float(i), 2.0f, 1.0f, 1.0f, 0.0f}, sprite, options);
        benchmark::DoNotOptimize(ds.records().data());
    }
    // Items are sprites: iterations times 4096.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PushSprite);

// A 640 × 360 view over a map of 16-pixel tiles: the cost must not grow with the map.
void BM_DrawTilemapVisible(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    // With a side of 40 the map is 40 × 23 tiles, i.e. 640 × 368 pixels, just covering the 640 ×
    // 360 view; with 1000 it is 1000 × 1000 tiles, far larger than the view.
    const auto rows = side == 40 ? 23u : side;
    std::vector<std::uint32_t> cells(std::size_t{side} * rows);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint32_t>((i % 64) << 16);
    const TilemapDraw tilemap{static_cast<kla::AssetId>(2), 4, 1, 16, 16, 8, 8, cells, side, rows, 0xffffffff};
    testing::FakeTextures textures;
    DrawState ds({640, 360}, textures);
    // The large map is viewed from near its middle (8000.5 of 16000 pixels), off tile boundaries,
    // so the same view size is drawn from a much bigger map.
    const kle::Vec2 view_pos = side == 40 ? kle::Vec2{0, 0} : kle::Vec2{8000.5f, 8000.5f};
    for (auto _ : state) {
        ds.begin_frame({640, 360}, view_pos);
        draw_tilemap_visible(ds, {}, tilemap, std::nullopt);
        benchmark::DoNotOptimize(ds.records().data());
    }
    // The record count from the last frame shows how many cells were drawn; close counts for both
    // sizes mean only visible cells are queued.
    state.counters["records"] = static_cast<double>(ds.records().size());
}
BENCHMARK(BM_DrawTilemapVisible)->Arg(40)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace draw_state_bench
