/*
 * Tilemap builtins: each finds a World layer by its id, then that layer's tilemap, then reads or
 * writes a cell, the position or the drawn image. Tile numbers pass through `flip_tile_rows` with
 * the tileset's column and row counts between what scripts see and what the cells store, and an
 * empty cell reads back as tile 0. Reads and writes report the same layer and tilemap lookup
 * errors.
 */
#include "velmora/runner/api/tile.hpp"

#include "velmora/assets/gm_tileset.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::tile {

namespace {

namespace kla = kiln::kla;
using world::LayerRef;
using world::Tilemap;
using world::World;

// The tilemap of the layer `ref` names: the layer first, then its tilemap.
Result<Tilemap*, TilemapLookupErr> find_tilemap(World& w, const LayerRef& ref) {
    // A missing layer and a layer that has no tilemap are reported as two distinct errors.
    const std::optional<uint64_t> index = world::layer_index_of(w.layers, ref);
    if (!index) [[unlikely]]
        return unexpected(TilemapLookupErr(LayerDoesNotExist{}));
    auto& tilemap = w.layers[*index].tilemap;
    if (!tilemap) [[unlikely]]
        return unexpected(TilemapLookupErr(tag<"TilemapDoesNotExist">));
    // The pointer targets storage inside `w.layers`, so it is valid only while that World borrow
    // is held and the layers are unchanged.
    return &*tilemap;
}

Result<Tilemap*, TilemapLookupErr> find_tilemap(World& w, Usize id) { return find_tilemap(w, LayerRef{id.value}); }

}  // namespace

Result<std::optional<int64_t>, TilemapLookupErr> tilemap_get(vm::Context& cx, Usize tilemap, Xy<uint32_t> cell) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, tilemap);
    if (!map) [[unlikely]]
        return unexpected(std::move(map).error());
    const std::optional<size_t> at = (*map)->cell_index(cell.x, cell.y);
    // A cell outside the grid reads as an empty optional rather than as an error, unlike in the
    // setters.
    if (!at) return std::optional<int64_t>();
    const uint32_t stored = world::cell_tile((*map)->cells[*at]);
    // The no-tile marker is reported as 0, the same number `tilemap_set` takes to clear a cell.
    if (stored == world::kNoTile) return std::optional<int64_t>(0);
    return std::optional<int64_t>(world::flip_tile_rows(stored, (*map)->tileset_columns, (*map)->tileset_rows));
}

Result<void, TilemapSetErr> tilemap_set(vm::Context& cx, Usize tilemap, int64_t tile, Xy<uint32_t> cell) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, tilemap);
    if (!map) [[unlikely]]
        return unexpected(TilemapSetErr(std::move(map).error()));
    Tilemap& m = **map;
    uint32_t word = world::kEmptyCell;
    // 0 clears the cell. Any other tile is cut to 32 bits, passed through the row flip, then
    // narrowed to 16 bits, so bits above 16 of the flipped value are dropped.
    if (tile != 0) {
        const uint32_t stored = world::flip_tile_rows(static_cast<uint32_t>(static_cast<uint64_t>(tile)),
                                                      m.tileset_columns, m.tileset_rows);
        word = world::cell_with_tile(static_cast<uint16_t>(stored));
    }
    // The cell is looked up only after the word is built; outside the grid nothing is written.
    const std::optional<size_t> at = m.cell_index(cell.x, cell.y);
    if (!at) [[unlikely]]
        return unexpected(TilemapSetErr(OutsideGrid{}));
    // The whole word is replaced, so any extra data the cell held before is overwritten as well.
    m.cells[*at] = word;
    return {};
}

Result<void, TilemapSetErr> tilemap_set_extra_data(vm::Context& cx, Usize tilemap, uint8_t data, Xy<uint32_t> cell) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, tilemap);
    if (!map) [[unlikely]]
        return unexpected(TilemapSetErr(std::move(map).error()));
    const std::optional<size_t> at = (*map)->cell_index(cell.x, cell.y);
    if (!at) [[unlikely]]
        return unexpected(TilemapSetErr(OutsideGrid{}));
    uint32_t& word = (*map)->cells[*at];
    // Only the extra part of the word changes; the tile stored in the cell is kept.
    word = world::cell_with_extra(word, data);
    return {};
}

namespace {

Result<void, TilemapLookupErr> set_position(vm::Context& cx, const LayerRef& layer, kiln::kle::Vec2 position) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, layer);
    if (!map) [[unlikely]]
        return unexpected(std::move(map).error());
    (*map)->position = position;
    return {};
}

}  // namespace

// The other coordinate becomes 0: both are stored at once.
Result<void, TilemapLookupErr> tilemap_x(vm::Context& cx, LayerRef layer, double x) {
    return set_position(cx, layer, {static_cast<float>(x), 0.0f});
}

Result<void, TilemapLookupErr> tilemap_y(vm::Context& cx, LayerRef layer, double y) {
    return set_position(cx, layer, {0.0f, static_cast<float>(y)});
}

Result<void, TilemapLookupErr> tilemap_pos(vm::Context& cx, LayerRef layer, Xy<float> at) {
    return set_position(cx, layer, {at.x, at.y});
}

Result<double, TilemapLookupErr> tilemap_get_x(vm::Context& cx, Usize tilemap) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, tilemap);
    if (!map) [[unlikely]]
        return unexpected(std::move(map).error());
    // The stored float is widened to double.
    return double((*map)->position.x);
}

Result<double, TilemapLookupErr> tilemap_get_y(vm::Context& cx, Usize tilemap) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, tilemap);
    if (!map) [[unlikely]]
        return unexpected(std::move(map).error());
    return double((*map)->position.y);
}

Result<void, TilemapTilesetErr> tilemap_tileset(vm::Context& cx, LayerRef layer, int64_t tileset) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, layer);
    if (!map) [[unlikely]]
        return unexpected(TilemapTilesetErr(std::move(map).error()));
    // The tileset id is cast to unsigned, so a negative id wraps and is looked up like any other;
    // a missing asset and one without a tileset payload are refused alike.
    const auto* set = w->assets.get<assets::GmTilesetAsset>(kla::AssetId{static_cast<uint64_t>(tileset)});
    if (!set || !set->payload.tileset) [[unlikely]]
        return unexpected(TilemapTilesetErr(InvalidId("GmTileset")));
    const auto image = w->assets.get_shared<kla::AnimationAsset>(set->payload.tileset->target_animation);
    // The animation the tileset points at must exist among the assets and be loaded.
    if (!image || !image->first) [[unlikely]]
        return unexpected(TilemapTilesetErr(tag<"BundledAnimationMissing">));
    // Only the image changes: the tileset, tile size, grid and cells stay.
    (*map)->image = image->first;
    (*map)->image_id = image->second;
    return {};
}

Result<int64_t, TilemapLookupErr> tilemap_get_tileset(vm::Context& cx, LayerRef layer) {
    auto w = borrow_mut<World>(cx);
    auto map = find_tilemap(*w, layer);
    if (!map) [[unlikely]]
        return unexpected(std::move(map).error());
    // The asset id comes back as a signed integer, so ids above the signed 64-bit maximum read as
    // negative.
    return static_cast<int64_t>(kla::to_u64((*map)->tileset_id));
}

namespace {
// In the game's registration order.
const BuiltinRow kTileBuiltins[] = {
    VELMORA_API_BUILTIN(tile, tilemap_tileset),
    VELMORA_API_BUILTIN(tile, tilemap_get_tileset),
    VELMORA_API_BUILTIN(tile, tilemap_get_x),
    VELMORA_API_BUILTIN(tile, tilemap_get_y),
    VELMORA_API_BUILTIN(tile, tilemap_set),
    VELMORA_API_BUILTIN(tile, tilemap_set_extra_data),
    VELMORA_API_BUILTIN(tile, tilemap_get),
    VELMORA_API_BUILTIN(tile, tilemap_x),
    VELMORA_API_BUILTIN(tile, tilemap_y),
    VELMORA_API_BUILTIN(tile, tilemap_pos),
};
}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const BuiltinRow> tile_builtins() { return kTileBuiltins; }

}  // namespace velmora::runner::api::tile
