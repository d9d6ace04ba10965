// The room and asset builtins called from scripts: the room-data grid filled from special layers,
// a layer's tile list, an asset name looked up, and a trellis point found with every key.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/script_loop.hpp"
#include "velmora/runner/api/testing/room_world.hpp"

namespace room_data_bench {

using velmora::runner::api::testing::RoomWorld;

// A room of `width_px` × `height_px` with every special layer of 8-pixel tiles filled.
void add_special_room(RoomWorld& w, uint32_t width_px, uint32_t height_px) {
    // The room takes id 0x500, the number the scripts below pass to the builtins.
    auto& room = w.add_room(0x500, "rooms/rm_bench", width_px, height_px);
    room.has_player_farm_terrain = true;
    // Columns round down and rows round up: at 320 × 180 that gives 40 columns and (180 + 7) / 8 =
    // 23 rows, at 4096 × 4096 512 of each.
    const uint32_t cols = width_px / 8, rows = (height_px + 7) / 8;
    const auto ts = RoomWorld::kTiles8;
    // Each layer's tile is a function of its column and row, so the values cycle: here 0 to 6,
    // with (3, 4) giving 0.
    w.add_tile_layer_with(room, "Tiles_Collision", ts, cols, rows, [](uint32_t x, uint32_t y) { return (x + y) % 7; });
    w.add_tile_layer_with(room, "Tiles_Rules", ts, cols, rows, [](uint32_t x, uint32_t y) { return (x * 3 + y) % 18; });
    w.add_tile_layer_with(room, "FootstepTiles", ts, cols, rows, [](uint32_t x, uint32_t) { return x % 4; });
    w.add_tile_layer_with(room, "Tiles_Forces", ts, cols, rows, [](uint32_t, uint32_t y) { return y % 3; });
    w.add_tile_layer_with(room, "Level_0_Grassautotile", ts, cols, rows, [](uint32_t x, uint32_t) { return x % 2; });
    w.add_tile_layer_with(room, "Pathfinding", ts, cols, rows, [](uint32_t x, uint32_t y) { return (x ^ y) % 6; });
}

// A setup script declaring the global struct `data` with ten keyed arrays of `n` elements each,
// filled by room_data_initialize_grid.
std::string grid_data(uint64_t n) {
    return "globalvar data; data = {}; var keys = [\"node_terrain_kind\", \"node_terrain_ground_kind\","
           " \"node_footstep_kind\", \"node_flags\", \"node_force\", \"node_collideable\","
           " \"node_is_room_editor_collision\", \"node_can_jump_over\", \"node_pathfinding_cost\","
           " \"node_pathfinding_sitting\"]; for (var k = 0; k < 10; k++) { data[$ keys[k]] = array_create(" +
           std::to_string(n) + "); }";
}

// Runs `source` (compiled once) per iteration; `calls` builtin calls per run.
void run_chunk(benchmark::State& state, RoomWorld& w, const std::string& setup, const std::string& source, int calls) {
    // Stress is turned off before the setup runs, so it holds for setup and timed runs alike.
    w.host.interpreter().arena().set_stress(false);
    // The setup runs once, outside the timing; any output it prints counts as an error and skips
    // the benchmark.
    if (!setup.empty()) {
        const std::string out = w.run(setup);
        if (!out.empty()) {
            state.SkipWithError(out.c_str());
            return;
        }
    }
    auto chunk = velmora::bench::compile_loop(state, w.host, source);
    if (!chunk) return;
    // `calls` is the number of builtin calls in one run, so the time per call divides by it.
    velmora::bench::time_script_runs(state, calls, [&] { return w.run(*chunk); });
}

void BM_InitializeGrid320x180(benchmark::State& state) {
    RoomWorld w;
    add_special_room(w, 320, 180);
    // 100 initializations of the small room per run, into arrays of 880 elements.
    run_chunk(state, w, grid_data(880), "for (var i = 0; i < 100; i++) room_data_initialize_grid(0x500, data);", 100);
}
BENCHMARK(BM_InitializeGrid320x180)->Unit(benchmark::kMillisecond);

void BM_InitializeGrid4096x4096(benchmark::State& state) {
    RoomWorld w;
    add_special_room(w, 4096, 4096);
    // A single initialization per run of the 4096-pixel room, into arrays of 512 × 512 elements.
    run_chunk(state, w, grid_data(512 * 512), "room_data_initialize_grid(0x500, data);", 1);
}
BENCHMARK(BM_InitializeGrid4096x4096)->Unit(benchmark::kMillisecond);

void BM_ReadTilemap512x512(benchmark::State& state) {
    RoomWorld w;
    auto& room = w.add_room(0x500, "rooms/rm_bench", 4096, 4096);
    // One tile layer of 512 × 512 tiles with values 0 to 63, read once per run.
    w.add_tile_layer_with(room, "Decor", RoomWorld::kTiles8, 512, 512, [](uint32_t x, uint32_t y) { return (x + y) % 64; });
    run_chunk(state, w, "", "room_data_read_tilemap(0x500, \"Decor\");", 1);
}
BENCHMARK(BM_ReadTilemap512x512)->Unit(benchmark::kMillisecond);

void BM_StringToAsset(benchmark::State& state) {
    RoomWorld w;
    // 1,000 data files crowd the name table, so the lookup of "rm_town" runs against many other
    // names.
    for (int i = 0; i < 1000; ++i) w.add_data_file(0x10000 + i, "data/file_" + std::to_string(i));
    w.add_room(0x500, "rooms/rm_town", 320, 180);
    run_chunk(state, w, "", "for (var i = 0; i < 10000; i++) string_to_asset(\"rm_town\");", 10000);
}
BENCHMARK(BM_StringToAsset)->Unit(benchmark::kMillisecond);

void BM_TrellisPointFindByNameAllKeys(benchmark::State& state) {
    RoomWorld w;
    w.add_object("obj_door");
    auto& room = w.add_room(0x500, "rooms/rm_town", 320, 180);
    // Fifty points named point_0 to point_49; point i carries i and 2 × i, so the looked-up
    // point_17 holds 17 and 34.
    for (int i = 0; i < 50; ++i) {
        room.trellis_points.insert_or_assign(
            "point_" + std::to_string(i),
            velmora::assets::TrellisPoint{"obj_door", 0.5f, std::string("prop"), i, 2 * i});
    }
    // 1,000 lookups of point_17 per run, with 31 as the last argument.
    run_chunk(state, w, "", "for (var i = 0; i < 1000; i++) trellis_point_find_by_name(0x500, \"point_17\", 31);", 1000);
}
BENCHMARK(BM_TrellisPointFindByNameAllKeys)->Unit(benchmark::kMillisecond);

}  // namespace room_data_bench
