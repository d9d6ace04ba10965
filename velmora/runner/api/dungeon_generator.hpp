#pragma once
// The dungeon generator: a grid of prototype kinds (one per tile) becomes ten decorated tile
// layers and four grids at half-tile resolution (collision, can-jump-over, terrain, ground kind).
// Walls are autotiled by their 3 × 3 neighbourhood, grounds and liquids with the 47-tile blob
// scheme; liquids get a rim and edge collision; walkable tiles get a base ground, now and then a
// random variant. A pure function of the kinds apart from those draws.
//
// Kinds: 0 void, 1 plain ground, 2 wall, 3 bright ground, 4 dark ground, 5 ruins ground, 6 water,
// 7 lava, 8 obstacle that can be jumped over, 9 dark water, 10 dark lava.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/random_source.hpp"

namespace velmora::runner::api::dungeon {

inline constexpr uint8_t kMaxKind = 10;

// The ten layers, in the order the result object lists them.
enum class DungeonLayer : uint8_t {
    BlackOverlay, Walls, Lava, DarkLava, Water, DarkWater, GroundRuins, GroundDark, GroundBright, GroundBase,
};
inline constexpr size_t kDungeonLayerCount = 10;
inline constexpr std::array<std::string_view, kDungeonLayerCount> kDungeonLayerNames = {
    "black_overlay", "walls", "lava", "dark_lava", "water", "dark_water",
    "ground_ruins", "ground_dark", "ground_bright", "ground_base",
};

// A quarter cell without terrain.
inline constexpr uint8_t kNoTerrain = 0xFF;
// Terrain kinds of the room-data grid.
inline constexpr uint8_t kTerrainGround = 0, kTerrainWater = 1, kTerrainLava = 2;

struct DungeonOutput {
    uint32_t width = 0, height = 0;  // in tiles
    std::array<std::vector<uint32_t>, kDungeonLayerCount> layers;  // width × height each
    // 2·width × 2·height quarter cells, row-major.
    std::vector<uint8_t> collideable;
    std::vector<uint8_t> can_jump_over;
    std::vector<uint8_t> terrain;  // a terrain kind or kNoTerrain
    std::vector<uint8_t> ground_kind;

    std::vector<uint32_t>& layer(DungeonLayer l) { return layers[size_t(l)]; }
    const std::vector<uint32_t>& layer(DungeonLayer l) const { return layers[size_t(l)]; }
};

// Runs the generator on `kinds` (width × height, row-major, each at most kMaxKind). Rooms
// narrower or lower than three tiles come back with every output at its start value.
DungeonOutput generate_dungeon(std::span<const uint8_t> kinds, uint32_t width, uint32_t height, RandomSource& random);
// The same into `out`, whose buffers are reused (a caller that generates again and again keeps one
// output and touches no fresh memory once its buffers have grown).
void generate_dungeon_into(DungeonOutput& out, std::span<const uint8_t> kinds, uint32_t width, uint32_t height,
                           RandomSource& random);

// ---- The tables ------------------------------------------------------------------------------

// A wall row: the code it gives and, for each tile of the 3 × 3 block (NW, N, NE, W, C, E, SW, S,
// SE), the classes allowed there as bits: 1 for class 0 (void), 2 for class 1 (anything else),
// 4 for class 2 (wall).
struct WallRow {
    uint8_t code;
    std::array<uint8_t, 9> allowed;
};
std::span<const WallRow> wall_rows();
// The class of a kind in a wall block: 0 void, 2 wall, 1 anything else.
constexpr uint8_t wall_class(uint8_t kind) { return kind == 0 ? 0 : (kind == 2 ? 2 : 1); }
// The code of a block of classes (NW … SE): the one matching row's, or 0.
uint8_t wall_code(const std::array<uint8_t, 9>& classes);

// The 47 blob masks in ascending order; `blob_index(mask)` is a mask's position among them (-1 for a
// mask that cannot occur).
std::span<const uint8_t> blob_masks();
int blob_index(uint8_t mask);

}  // namespace velmora::runner::api::dungeon
