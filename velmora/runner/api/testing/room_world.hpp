#pragma once
// Script tests of the room and asset builtins: a World (over the objects' test assets) whose
// database also holds room records, tilesets, tileset images, fonts, data files and zell trees
// built in the test, and whose file-name index lists them; the room_data, asset, trellis_points
// and map_hubs builtins and `asset_to_string` are globals.
//
//   RoomWorld w;
//   auto& room = w.add_room(0x500, "rooms/rm_town", 320, 180);
//   w.add_tile_layer(room, "Tiles_Collision", RoomWorld::kTiles8, 40, 23, {{3, 2, 2}});
//   EXPECT_EQ(w.run("print(room_data_read_cell(0x500, 3, 2, 0));"), "true\n");

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/asset_id.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::testing {

namespace kla = kiln::kla;

// One tile of a layer: column, row and the tile's number in the scripts' numbering (0 leaves the
// cell empty).
struct TileAt {
    uint32_t x, y, tile;
};

class RoomWorld : public world::testing::WorldScripts {
public:
    // Tilesets of the tests, each over a 64 × 64 image (no frames of their own): 8-, 16- and
    // 4-pixel tiles.
    static constexpr kla::AssetId kTiles8{0x800};
    static constexpr kla::AssetId kTiles16{0x816};
    static constexpr kla::AssetId kTiles4{0x804};

    RoomWorld();

    // A room record under `id`, named by the meta path "<path>.meta.toml" and in the file-name
    // index (the room stays in the database as it is changed below).
    assets::GmRoom& add_room(uint64_t id, std::string_view path, uint32_t width_px, uint32_t height_px);
    // A tile layer of `width` × `height` tiles of `tileset`, empty but for `tiles`.
    void add_tile_layer(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width, uint32_t height,
                        std::initializer_list<TileAt> tiles = {});
    // The same with every tile given by `tile(x, y)`.
    void add_tile_layer_with(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width,
                             uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& tile);
    // A tile layer whose stored cells are given as they are.
    void add_raw_tile_layer(assets::GmRoom& room, std::string name, kla::AssetId tileset, uint32_t width,
                            uint32_t height, std::initializer_list<std::pair<uint32_t, uint32_t>> stored_at_index);
    // An object layer of the given objects; a tile layer without tiles.
    void add_object_layer(assets::GmRoom& room, std::string name, std::vector<assets::GmRoomObject> objects = {});
    void add_empty_tile_layer(assets::GmRoom& room, std::string name);

    // Other assets: a font, a data file, a zell file holding `tree`; each named by its path.
    void add_font(uint64_t id, std::string_view path);
    void add_data_file(uint64_t id, std::string_view path);
    void add_zell(uint64_t id, std::string_view path, anvil::stdlib::JsonValue tree);
    // An object (game object) of `name`, as the scripts' object table has it.
    uint64_t add_object(std::string_view name);

    // The stored cell word of a script tile number on `tileset` (0: the empty cell).
    static uint32_t cell_of(kla::AssetId tileset, uint32_t tile);
    static uint32_t tile_size_of(kla::AssetId tileset);
};

}  // namespace velmora::runner::api::testing
