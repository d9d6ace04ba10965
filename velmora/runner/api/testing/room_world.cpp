/*
 * Builds a script-test World whose asset database also holds room, tileset, tileset-image, font,
 * data-file and zell entries made in memory, each under the meta path "<path>.meta.toml". The
 * constructor registers the game's asset kinds and inserts three tilesets over 64 × 64 images. It
 * then builds the file-name index once and registers the room-related builtin tables on the host.
 * Assets added later must be indexed one by one with index_by_file_name: add_room, add_font and
 * add_data_file do this, and add_zell does not. Tile layers turn script tile numbers into stored
 * cell words through cell_of, and any failed step ends the run through anvil::fatal.
 */
#include "velmora/runner/api/testing/room_world.hpp"

#include <memory>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/font.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/zell_asset.hpp"
#include "velmora/runner/api/asset.hpp"
#include "velmora/runner/api/room_data.hpp"
#include "velmora/runner/api/root.hpp"
#include "velmora/runner/api/trellis_points.hpp"
#include "velmora/world/start_tables.hpp"

namespace velmora::runner::api::testing {

namespace {

// The suffix is added here, so the database entry and the file-name index are given the same meta
// path for one asset.
kla::MetaPath meta_path(std::string_view path) {
    auto p = kla::MetaPath::make(std::string(path) + ".meta.toml");
    if (!p) anvil::fatal("bad test meta path");
    return std::move(*p);
}

template <class T>
void insert(kla::AssetDatabase& db, uint64_t id, std::string_view path, T payload) {
    // The kind name comes from the payload type's kind_name, so one template serves every asset
    // kind this fixture inserts.
    auto entry = kla::make_entry(kla::MetaProperties{kla::AssetId(id), std::string(T::kind_name), {}}, meta_path(path),
                                 {}, std::move(payload));
    // A refused insertion stops the test run instead of leaving the database without the asset.
    if (!db.insert_entry(std::move(entry), false)) anvil::fatal("test asset not inserted");
}

// Every test tileset image is 64 pixels square, so 8-pixel tiles give 8 columns and rows, 16-pixel
// tiles 4, and 4-pixel tiles 16.
constexpr uint32_t kImageSide = 64;

}  // namespace

// Only the three test tilesets have a size; any other id is fatal, so cell_of and the constructor
// accept nothing else.
uint32_t RoomWorld::tile_size_of(kla::AssetId tileset) {
    switch (kla::to_u64(tileset)) {
        case kla::to_u64(kTiles8): return 8;
        case kla::to_u64(kTiles16): return 16;
        case kla::to_u64(kTiles4): return 4;
        default: anvil::fatal("not a test tileset");
    }
}

uint32_t RoomWorld::cell_of(kla::AssetId tileset, uint32_t tile) {
    // Tile 0 becomes the empty cell without consulting the tileset at all.
    if (tile == 0) return assets::kEmptyTileCell;
    // n is the tile count per row and per column, for example 64 / 16 = 4 for kTiles16.
    const uint32_t n = kImageSide / tile_size_of(tileset);
    // The script number is converted to the stored row order for an n × n grid, and only its low
    // 16 bits are packed, with 0 as make_tile_cell's second field.
    return assets::make_tile_cell(room_data::flip_tile_rows(tile, n, n) & 0xFFFF, 0);
}

RoomWorld::RoomWorld() {
    kla::AssetKindRegistry& registry = world.assets.registry();
    // The containers are registered before anything of these kinds is inserted below.
    registry.add_container<assets::GmRoomAsset>();
    registry.add_container<assets::GmTilesetAsset>();
    registry.add_container<assets::GmDataFile>();
    registry.add_container<assets::Zell>();
    // Each tileset's image goes under the tileset id plus 0x1000, so kTiles8 (0x800) gives image
    // 0x1800 named "ts_image_800" and tileset "ts_800".
    for (const kla::AssetId tileset : {kTiles8, kTiles16, kTiles4}) {
        const uint64_t id = kla::to_u64(tileset);
        auto image = std::make_shared<kla::Animation>();
        image->frame_size = {kImageSide, kImageSide};
        image->dimensions = {kImageSide, kImageSide};
        insert(world.assets, id + 0x1000, "tilesets/ts_image_" + kla::to_hex(tileset),
               kla::AnimationAsset{std::nullopt, std::move(image)});
        insert(world.assets, id, "tilesets/ts_" + kla::to_hex(tileset),
               assets::GmTilesetAsset{std::make_shared<assets::GmTileset>(
                   assets::GmTileset{tile_size_of(tileset), kla::AssetId(id + 0x1000)})});
    }
    // The index is built after the tilesets are inserted, so it lists them; assets added by the
    // methods below must be indexed separately.
    auto index = world::build_file_name_index(world.assets);
    if (!index) anvil::fatal(index.error().message());
    world.files_by_name = std::move(*index);
    // A table the host rejects is fatal, so a test never runs with part of the builtins missing.
    for (auto rows : {root_builtins(), asset::asset_builtins(), room_data::room_data_builtins(),
                      trellis_points::trellis_points_builtins(), map_hubs::map_hubs_builtins()}) {
        if (!host.add_builtins(rows)) anvil::fatal("room builtins not registered");
    }
}

assets::GmRoom& RoomWorld::add_room(uint64_t id, std::string_view path, uint32_t width_px, uint32_t height_px) {
    auto room = std::make_shared<assets::GmRoom>();
    room->width_px = width_px;
    room->height_px = height_px;
    // The reference is taken before the shared pointer moves into the database, so callers edit
    // the stored room itself.
    assets::GmRoom& out = *room;
    insert(world.assets, id, path, assets::GmRoomAsset{std::move(room)});
    // A failed indexing, such as an already indexed name, stops the run.
    if (!world::index_by_file_name(world.files_by_name, meta_path(path), kla::AssetId(id))) anvil::fatal("room name taken");
    return out;
}

void RoomWorld::add_tile_layer_with(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width,
                                    uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& tile) {
    // Each cell is overwritten in the loops below.
    auto grid = assets::Grid::filled(assets::kEmptyTileCell, width, height);
    if (!grid) anvil::fatal("test grid too large");
    // tile(x, y) is called once per cell, row by row, and each result passes through cell_of.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) grid->at(x, y) = cell_of(tileset, tile(x, y));
    // The layer shares the tileset entry and the image it targets, both looked up from the
    // database; either one missing is fatal.
    auto ts = world.assets.get_shared<assets::GmTilesetAsset>(tileset);
    if (!ts) anvil::fatal("test tileset missing");
    auto image = world.assets.get_shared<kla::AnimationAsset>(ts->first->target_animation);
    if (!image) anvil::fatal("test tileset image missing");
    // Layers are appended, so they keep the order in which a test adds them.
    room.layers.push_back(assets::GmRoomLayer{
        assets::GmRoomTiles{assets::GmRoomTilemap{*ts, *image, std::move(*grid)}}, std::move(name), true, 0, 0});
}

void RoomWorld::add_tile_layer(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width,
                               uint32_t height, std::initializer_list<TileAt> tiles) {
    std::vector<TileAt> list(tiles);
    // The lookup scans the whole list for every cell; with duplicate positions, the first listed
    // tile wins.
    add_tile_layer_with(room, std::move(name), tileset, width, height, [&](uint32_t x, uint32_t y) {
        for (const TileAt& t : list)
            if (t.x == x && t.y == y) return t.tile;
        // Cells not listed stay empty, because cell_of turns 0 into the empty cell.
        return 0u;
    });
}

void RoomWorld::add_raw_tile_layer(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width,
                                   uint32_t height, std::initializer_list<std::pair<uint32_t, uint32_t>> stored_at_index) {
    // An all-empty layer is built first; its cells are then overwritten by flat index with the
    // stored value as given, skipping cell_of's row conversion.
    add_tile_layer(room, std::move(name), tileset, width, height);
    auto& map = *std::get<assets::GmRoomTiles>(room.layers.back().content).tilemap;
    for (const auto& [index, stored] : stored_at_index) map.grid.cells()[index] = assets::make_tile_cell(stored, 0);
}

void RoomWorld::add_object_layer(assets::GmRoom& room, std::string name, std::vector<assets::GmRoomObject> objects) {
    room.layers.push_back(assets::GmRoomLayer{assets::GmRoomObjects{std::move(objects)}, std::move(name), true, 0, 0});
}

void RoomWorld::add_empty_tile_layer(assets::GmRoom& room, std::string name) {
    // The tile content is default-constructed, so this layer carries no tilemap.
    room.layers.push_back(assets::GmRoomLayer{assets::GmRoomTiles{}, std::move(name), true, 0, 0});
}

void RoomWorld::add_font(uint64_t id, std::string_view path) {
    kla::FontAsset font;
    // The font object is default-constructed and given no file bytes.
    font.font = std::make_shared<kla::Font>();
    insert(world.assets, id, path, std::move(font));
    if (!world::index_by_file_name(world.files_by_name, meta_path(path), kla::AssetId(id))) anvil::fatal("name taken");
}

void RoomWorld::add_data_file(uint64_t id, std::string_view path) {
    // The data file holds an empty byte buffer.
    insert(world.assets, id, path, assets::GmDataFile{std::make_shared<kla::Bytes>()});
    if (!world::index_by_file_name(world.files_by_name, meta_path(path), kla::AssetId(id))) anvil::fatal("name taken");
}

void RoomWorld::add_zell(uint64_t id, std::string_view path, anvil::stdlib::JsonValue tree) {
    // Unlike the other additions, the zell file is not put in the file-name index, so name lookups
    // such as try_string_to_asset do not find it.
    insert(world.assets, id, path, assets::Zell{std::make_shared<anvil::stdlib::JsonValue>(std::move(tree))});
}

uint64_t RoomWorld::add_object(std::string_view name) {
    // The world appends the object and returns its index, which is recorded under its name so
    // scripts can refer to it by name.
    const uint64_t index = world.append_object(cx(), std::string(name));
    world.object_names.emplace(std::string(name), index);
    return index;
}

}  // namespace velmora::runner::api::testing
