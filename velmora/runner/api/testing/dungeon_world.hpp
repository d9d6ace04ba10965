#pragma once
// Tests and benchmarks of dungeon room parsing: a World whose database holds the prototype
// tileset (16-pixel tiles over an 80 × 48 image, 5 × 3 tiles, one per prototype kind 0…14) and
// rooms built in the test; the dungeon and data_array builtins are globals.
//
//   DungeonWorld w;
//   const uint8_t kinds[] = {0, 1, 0};
//   const std::string id = w.add_room(1, {w.prototype_layer(3, kinds)});
//   w.run("var r = parse_dungeon_room(" + id + ");");

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_id.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::testing {

namespace kla = kiln::kla;

class DungeonWorld : public world::testing::WorldScripts {
public:
    static constexpr kla::AssetId kImage{0x900};
    static constexpr kla::AssetId kTileset{0x901};
    // A kind that leaves its cell of a prototype layer empty.
    static constexpr uint8_t kNoTile = 0xFF;

    DungeonWorld();

    // The stored index of the tile whose prototype kind is `kind` (the tileset's rows counted from
    // the image's bottom).
    static uint32_t stored_for_kind(uint32_t kind);

    // A "Prototype" tile layer `width` tiles wide holding `kinds` row by row, over `tileset` (the
    // World's own when null).
    assets::GmRoomLayer prototype_layer(uint32_t width, std::span<const uint8_t> kinds,
                                        std::shared_ptr<assets::GmTileset> tileset = nullptr) const;

    // A room record of `layers` under `id`, named "rooms/rm_<id>.meta.toml"; gives the id as
    // script text.
    std::string add_room(uint64_t id, std::vector<assets::GmRoomLayer> layers);

    std::shared_ptr<kla::Animation> image;
    std::shared_ptr<assets::GmTileset> tileset;
};

}  // namespace velmora::runner::api::testing
