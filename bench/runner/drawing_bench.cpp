// The drawing builtins as a draw event runs them: extended sprite draws from a compiled loop,
// a layer's visible tilemap under a full-HD view whatever the map's size, and a shadow collection.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "anvil/util/testing/allocation_counter.hpp"
#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/testing/sprite_world.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/world.hpp"

namespace drawing_bench {

using namespace velmora;
using runner::api::testing::SpriteWorld;

constexpr int kSpriteCalls = 50000;

// Runs the chunk with the draw state lent to the script context for the run. Any output counts as
// a failed run, so it is printed and the process aborts rather than timing a loop that did not
// draw.
void run_or_abort(SpriteWorld& s, const host::testing::HostScripts::Compiled& chunk) {
    const std::string out = host::lend(s.scripts->cx(), *s.draw_state, [&] { return s.scripts->run(chunk); });
    if (!out.empty()) {
        std::fprintf(stderr, "%s", out.c_str());
        std::abort();
    }
}

void BM_DrawSpriteExt(benchmark::State& state) {
    SpriteWorld s;
    s.scripts->cx().arena().set_stress(false);
    const auto chunk = s.scripts->compile("for (var i = 0; i < " + std::to_string(kSpriteCalls) +
                                          "; i++) draw_sprite_ext(spr_box, i, i, 20, 2, 2, 45, c_white, 0.5);");
    // Three untimed warm-up frames, so the allocation count taken next covers only the timed runs.
    for (int i = 0; i < 3; ++i) {
        s.draw_state->begin_frame({1920, 1080}, {0, 0});
        run_or_abort(s, chunk);
    }
    const uint64_t before = anvil::test_support::allocation_count();
    for (auto _ : state) {
        // Each timed run starts a new full-HD frame at the origin, the same way the warm-up runs
        // do.
        s.draw_state->begin_frame({1920, 1080}, {0, 0});
        run_or_abort(s, chunk);
    }
    const double calls = double(state.iterations()) * kSpriteCalls;
    state.counters["ns_per_call"] = velmora::bench::per_item_time(state, kSpriteCalls);
    // Allocations made during timing, divided by every timed call. For example, 2 iterations ×
    // 50,000 calls gives a divisor of 100,000.
    state.counters["allocations_per_call"] = double(anvil::test_support::allocation_count() - before) / calls;
}
BENCHMARK(BM_DrawSpriteExt)->Unit(benchmark::kMillisecond);

// A layer whose tilemap of side × side 16-pixel tiles holds a tile in every cell.
void add_full_tilemap(world::World& w, uint32_t side) {
    world::RoomLayer layer;
    layer.name = "tiles";
    world::Tilemap map;
    map.tileset_id = runner::api::testing::kTileset;
    map.image_id = runner::api::testing::kTiles;
    map.image = w.assets.get<kiln::kla::AnimationAsset>(map.image_id)->payload.animation;
    map.tile_width = map.tile_height = 16;
    map.tileset_columns = 4;
    map.tileset_rows = 2;
    map.width = map.height = side;
    map.cells.resize(size_t(side) * side);
    // Puts i % 8 into bits 16 and up, so the cells cycle through all 8 tiles of the 4 × 2 tileset.
    // For example, cell 9 holds 1 << 16.
    for (size_t i = 0; i < map.cells.size(); ++i) map.cells[i] = uint32_t(i % 8) << 16;
    layer.tilemap = std::move(map);
    w.layers.insert(std::move(layer));
}

void BM_DrawTilemap(benchmark::State& state) {
    SpriteWorld s;
    s.scripts->cx().arena().set_stress(false);
    // The side is range(0). A side of 256 gives 65,536 cells and 4096 gives 16,777,216, while the
    // view stays 1920 × 1080. Comparing the two shows whether the cost follows the map or the
    // view.
    add_full_tilemap(s.world(), uint32_t(state.range(0)));
    const auto chunk = s.scripts->compile("draw_tilemap(0, 0, 0);");
    size_t records = 0;
    for (auto _ : state) {
        s.draw_state->begin_frame({1920, 1080}, {200, 100});
        run_or_abort(s, chunk);
        // Only the last timed frame's record count is kept and reported.
        records = s.draw_state->records().size();
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_DrawTilemap)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_ShadowCollection(benchmark::State& state) {
    SpriteWorld s;
    s.scripts->cx().arena().set_stress(false);
    // Builds 100 groups of 100 entries, 10,000 shadows in all. Every third entry (c % 3 == 0) uses
    // spr_box and the rest use spr_timed.
    const std::string build = R"(
        globalvar shadows;
        shadows = [];
        for (var g = 0; g < 100; g++) {
            var group = [];
            for (var c = 0; c < 100; c++)
                group[c] = [c, g * 10 + 0.5, c * 3, (c % 3 == 0) ? spr_box : spr_timed, c, 1.5, 1, 0.75, false, 0];
            shadows[g] = group;
        }
    )";
    // If the setup script produces output it has failed, and the benchmark aborts before timing.
    if (!s.step(build).empty()) std::abort();
    const auto chunk = s.scripts->compile("shadows_draw_shadow_collection(shadows, c_red, 0.5);");
    size_t records = 0;
    for (auto _ : state) {
        s.draw_state->begin_frame({1920, 1080}, {0, 0});
        run_or_abort(s, chunk);
        records = s.draw_state->records().size();
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_ShadowCollection)->Unit(benchmark::kMicrosecond);

}  // namespace drawing_bench
