#pragma once
// The `tile` module: the cells, position and tileset of a layer's tilemap. Scripts number a
// tileset's tiles with its rows counted from the image's bottom, as Tiled does (`flip_tile_rows`
// turns them to and from the stored numbers), and 0 is no tile. A tilemap is named by the id of
// the layer that holds it.

#include <cstdint>
#include <optional>
#include <span>

#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/layers.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::tile {

Result<std::optional<int64_t>, TilemapLookupErr> tilemap_get(vm::Context& cx, Usize tilemap, Xy<uint32_t> cell);
Result<void, TilemapSetErr> tilemap_set(vm::Context& cx, Usize tilemap, int64_t tile, Xy<uint32_t> cell);
Result<void, TilemapSetErr> tilemap_set_extra_data(vm::Context& cx, Usize tilemap, uint8_t data, Xy<uint32_t> cell);
Result<void, TilemapLookupErr> tilemap_x(vm::Context& cx, world::LayerRef layer, double x);
Result<void, TilemapLookupErr> tilemap_y(vm::Context& cx, world::LayerRef layer, double y);
Result<void, TilemapLookupErr> tilemap_pos(vm::Context& cx, world::LayerRef layer, Xy<float> at);
Result<double, TilemapLookupErr> tilemap_get_x(vm::Context& cx, Usize tilemap);
Result<double, TilemapLookupErr> tilemap_get_y(vm::Context& cx, Usize tilemap);
Result<void, TilemapTilesetErr> tilemap_tileset(vm::Context& cx, world::LayerRef layer, int64_t tileset);
Result<int64_t, TilemapLookupErr> tilemap_get_tileset(vm::Context& cx, world::LayerRef layer);

std::span<const BuiltinRow> tile_builtins();

}  // namespace velmora::runner::api::tile
