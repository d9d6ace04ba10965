/*
 * Builds the test World. The constructor registers the dungeon and data_array builtins, adds the
 * room container and the tileset kind to the asset registry, and inserts an 80 × 48 image and a
 * 16-pixel tileset under fixed ids. prototype_layer and add_room then build layers and room assets
 * over those same entries and insert them into the same database. Every setup failure and every
 * malformed layer request stops the process through fatal.
 */
#include "velmora/runner/api/testing/dungeon_world.hpp"

#include <utility>

#include "anvil/util/fatal.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/runner/api/data_array.hpp"
#include "velmora/runner/api/dungeon.hpp"

namespace velmora::runner::api::testing {

namespace {

template <class T>
void insert(kla::AssetDatabase& db, kla::AssetId id, std::string_view kind, std::string path, T payload) {
    auto meta_path = kla::MetaPath::make(std::move(path));
    if (!meta_path) anvil::fatal("bad test meta path");
    auto entry = kla::make_entry(kla::MetaProperties{id, std::string(kind), {}}, std::move(*meta_path), {},
                                 std::move(payload));
    if (!db.insert_entry(std::move(entry), false)) anvil::fatal("test asset not inserted");
}

}  // namespace

DungeonWorld::DungeonWorld() {
    if (!host.add_builtins(dungeon::dungeon_builtins()) || !host.add_builtins(data_array::data_array_builtins()))
        anvil::fatal("dungeon builtins not registered");
    kla::AssetDatabase& db = world.assets;
    db.registry().add_container<assets::GmRoomAsset>();
    assets::register_gm_tileset_kind(db.registry());
    image = std::make_shared<kla::Animation>();
    image->frame_size = {80, 48};
    image->dimensions = {80, 48};
    insert(db, kImage, "Animation", "tiles.meta.toml", kla::AnimationAsset{std::nullopt, image});
    tileset = std::make_shared<assets::GmTileset>(assets::GmTileset{16, kImage});
    insert(db, kTileset, "GmTileset", "tileset.meta.toml", assets::GmTilesetAsset{tileset});
}

// This flips the prototype's three rows so they count from the image's bottom, which holds for
// kinds 0 through 14. Kind 2 gives (2 - 0) * 5 + 2 = 12, kind 7 gives 7, and kind 12 gives 2.
uint32_t DungeonWorld::stored_for_kind(uint32_t kind) { return (2 - kind / 5) * 5 + kind % 5; }

assets::GmRoomLayer DungeonWorld::prototype_layer(uint32_t width, std::span<const uint8_t> kinds,
                                                  std::shared_ptr<assets::GmTileset> over) const {
    // The kinds must fill whole rows. Width 3 with 6 kinds makes two rows; width 3 with 7 kinds
    // stops the process.
    if (width == 0 || kinds.size() % width != 0) anvil::fatal("prototype kinds are not whole rows");
    assets::Grid grid =
        assets::Grid::filled(assets::kEmptyTileCell, width, static_cast<uint32_t>(kinds.size() / width)).value();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i] != kNoTile) grid.cells()[i] = assets::make_tile_cell(stored_for_kind(kinds[i]), 0);
    assets::GmRoomLayer layer;
    layer.content =
        assets::GmRoomTiles{assets::GmRoomTilemap{{over ? std::move(over) : tileset, kTileset}, {image, kImage}, std::move(grid)}};
    layer.name = "Prototype";
    return layer;
}

std::string DungeonWorld::add_room(uint64_t id, std::vector<assets::GmRoomLayer> layers) {
    auto room = std::make_shared<assets::GmRoom>();
    room->layers = std::move(layers);
    // The id serves as both the asset id and the file name. Id 7 gives "rooms/rm_7.meta.toml" and
    // returns "7", which scripts paste in as a literal.
    insert(world.assets, kla::AssetId{id}, "__NeverMade__", "rooms/rm_" + std::to_string(id) + ".meta.toml",
           assets::GmRoomAsset{std::move(room)});
    return std::to_string(id);
}

}  // namespace velmora::runner::api::testing
