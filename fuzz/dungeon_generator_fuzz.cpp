// The dungeon generator over arbitrary kind grids up to 64 × 64: every output has its size, the
// quarter grids hold only their values, and layer values stay within the tile indices the
// generator writes (blob indices, the rim, the black overlay, base-ground variants).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "velmora/runner/api/dungeon_generator.hpp"
#include "velmora/runner/api/random_source.hpp"

namespace {

using namespace velmora::runner::api;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "dungeon generator fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    SeededRandom random(data[2]);
    std::vector<uint8_t> kinds(size_t(width) * height, 1);
    for (size_t i = 0; i < kinds.size() && 3 + i < size; ++i) kinds[i] = data[3 + i] % 11;

    const dungeon::DungeonOutput out = dungeon::generate_dungeon(kinds, width, height, random);
    const size_t cells = kinds.size(), quarters = 4 * cells;
    for (const auto& layer : out.layers) {
        check(layer.size() == cells, "a layer has the wrong size");
        for (uint32_t v : layer) check(v <= 50 && v != 47, "a layer value outside the tile indices");
    }
    check(out.collideable.size() == quarters && out.can_jump_over.size() == quarters && out.terrain.size() == quarters &&
              out.ground_kind.size() == quarters,
          "a quarter grid has the wrong size");
    for (size_t q = 0; q < quarters; ++q) {
        check(out.collideable[q] <= 1 && out.can_jump_over[q] <= 1, "a flag other than 0 or 1");
        check(out.can_jump_over[q] == 0 || out.collideable[q] == 1, "jumpable without collision");
        check(out.terrain[q] <= 2 || out.terrain[q] == dungeon::kNoTerrain, "an unknown terrain");
        check(out.ground_kind[q] == 1, "a ground kind other than 1");
    }
    return 0;
}
