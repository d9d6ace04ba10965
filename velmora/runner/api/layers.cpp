/*
 * Implements the `layers` builtins over the `World` borrowed from the VM context: layers live in
 * `w.layers`, and layer assets live in `w.layer_assets`, where each asset records its layer by
 * slot index. Most builtins resolve a `LayerRef` through `layer_index_of`, or an asset id through
 * `find_asset`, then read or write that record while the borrow is held. Destruction only marks
 * records `Dead`; the slots stay in the tables. `layer_destroy_instances` must release its borrow
 * before the Destroy and Cleanup handlers run, and `layer_destroy` resolves the layer again
 * afterwards.
 */
#include "velmora/runner/api/layers.hpp"

#include <cmath>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/destroy.hpp"
#include "velmora/world/screen.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::host {

// A value the i64 conversion rejects returns its type error; any integer is accepted and clamped.
Result<runner::api::layers::Depth, vm::TypeError> ArgReader<runner::api::layers::Depth>::read(ArgCursor& a) {
    auto v = vm::from_value_i64(a.next_or_undefined());
    if (!v) [[unlikely]]
        return unexpected(std::move(v).error());
    // Saturates instead of wrapping: 40000 becomes 32767 and -1000000 becomes -32768.
    const int64_t d = *v < INT16_MIN ? INT16_MIN : *v > INT16_MAX ? INT16_MAX : *v;
    return runner::api::layers::Depth{static_cast<int16_t>(d)};
}

Result<runner::api::layers::LayerAssetProperty, vm::TypeError> ArgReader<runner::api::layers::LayerAssetProperty>::read(
    ArgCursor& a) {
    const vm::Value v = a.next_or_undefined();
    // Anything other than an integer from 0 to 11 fails with a type error, so the cast below
    // always lands on a member of the enum.
    if (!v.is_integer() || v.as_integer() < 0 || v.as_integer() > 11) [[unlikely]]
        return unexpected(anvil::stdlib::type_error("a LayerAsset integer id", v));
    return static_cast<runner::api::layers::LayerAssetProperty>(v.as_integer());
}

}  // namespace velmora::host

namespace velmora::runner::api::layers {

namespace {

namespace kla = kiln::kla;
using world::LayerAsset;
using world::LayerAssetState;
using world::LayerRef;
using world::LayerState;
using world::RoomLayer;
using world::World;

// The layer `ref` names, or `LayerDoesNotExist`.
template <class W>
Result<decltype(&std::declval<W&>().layers[0]), LayerDoesNotExist> find_layer(W& w, const LayerRef& ref) {
    // Returns a pointer into the layer table; callers use it only while their borrow is held.
    const std::optional<uint64_t> index = world::layer_index_of(w.layers, ref);
    if (!index) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    return &w.layers[*index];
}

Result<LayerAsset*, LayerAssetDoesNotExist> find_asset(World& w, Usize id) {
    // An id with no entry in the asset table gives null, which becomes `LayerAssetDoesNotExist`.
    LayerAsset* asset = w.layer_assets.get(id.value);
    if (!asset) [[unlikely]]
        return unexpected(LayerAssetDoesNotExist{});
    return asset;
}

// A live layer of that name: the uniqueness test of `layer_create`.
bool live_name_taken(const World& w, std::string_view name) {
    bool taken = false;
    // Scans every slot with no early exit; layers marked Dead are skipped, so a name can be taken
    // again once its layer is destroyed.
    w.layers.for_each([&](uint64_t, const RoomLayer& l) { taken |= l.state != LayerState::Dead && l.name == name; });
    return taken;
}

// Marks every asset whose layer field equals this slot index as Dead; nothing is removed from the
// table.
void kill_assets_of(World& w, uint64_t layer) {
    w.layer_assets.for_each([&](uint64_t, LayerAsset& a) {
        if (a.layer == layer) a.state = LayerAssetState::Dead;
    });
}

}  // namespace

// ---- Layers ----------------------------------------------------------------------------------

Result<int64_t, LayerAlreadyExists> layer_create(vm::Context& cx, Depth depth, vm::String* name) {
    auto w = borrow_mut<World>(cx);
    // A clash with a live layer fails before any record is built, and the table is left unchanged.
    if (live_name_taken(*w, name->view())) [[unlikely]]
        return unexpected(LayerAlreadyExists{});
    RoomLayer layer;
    layer.name = std::string(name->view());
    layer.depth = depth.value;
    return static_cast<int64_t>(w->layers.insert(std::move(layer)));
}

Result<int64_t, LayerCreateWithTilemapErr> layer_create_with_tilemap(vm::Context& cx, vm::String* name, Depth depth,
                                                                      int64_t tileset) {
    auto w = borrow_mut<World>(cx);
    // Unlike `layer_create`, this uses `layer_index_of`, so a name fails here whenever that
    // resolver finds a layer by it, not only a live one.
    if (world::layer_index_of(w->layers, LayerRef{name})) [[unlikely]]
        return unexpected(LayerCreateWithTilemapErr(LayerAlreadyExists{}));
    // `get_shared` yields an optional pair: `first` is the loaded asset and `second` its id; an
    // absent pair or an empty `first` both count as a bad id.
    const auto set = w->assets.get_shared<assets::GmTilesetAsset>(kla::AssetId{static_cast<uint64_t>(tileset)});
    if (!set || !set->first) [[unlikely]]
        return unexpected(LayerCreateWithTilemapErr(InvalidId("GmTileset")));
    const assets::GmTileset& ts = *set->first;
    const auto image = w->assets.get_shared<kla::AnimationAsset>(ts.target_animation);
    if (!image || !image->first) [[unlikely]]
        return unexpected(LayerCreateWithTilemapErr(tag<"BundledAnimationMissing">));
    const uint32_t s = ts.size;
    // Whole tiles per row and column of the image, rounded down: a 256×128 frame with 32-pixel
    // tiles gives 8 columns and 4 rows. A zero tile size is forced to 0 here to avoid dividing by
    // it.
    const uint32_t columns = s == 0 ? 0 : image->first->frame_size.x / s;
    const uint32_t rows = s == 0 ? 0 : image->first->frame_size.y / s;
    // Also catches a tile larger than the image, e.g. 64-pixel tiles on a 48-pixel-wide frame, and
    // reports the tileset id in hex together with the size.
    if (columns == 0 || rows == 0) [[unlikely]]
        return unexpected(LayerCreateWithTilemapErr(tag<"NoWholeTile">, kla::to_hex(set->second), uint64_t{s}));
    // Having no current room, or no record for it, stops the program rather than returning a
    // script error.
    if (!w->current_room) anvil::fatal("called `Option::unwrap()` on a `None` value");
    const assets::GmRoom* room = w->room_record(*w->current_room);
    if (!room) anvil::fatal("called `Option::unwrap()` on a `None` value");
    // Partial tiles at the edges are dropped: a 1366×768 room with 32-pixel tiles gives 42×24,
    // which is 1008 cells.
    const uint64_t width = room->width_px / s, height = room->height_px / s;
    const uint64_t cells = width * height;  // both below 2^32: no overflow in 64 bits
    // The cell count is checked against the cap before the cell vector is allocated.
    if (cells > world::kMaxTilemapCells) [[unlikely]]
        return unexpected(LayerCreateWithTilemapErr(tag<"TooManyCells">, width, height));

    world::Tilemap map;
    map.tileset_id = set->second;
    map.tileset = set->first;
    map.image_id = image->second;
    map.image = image->first;
    map.tile_width = map.tile_height = s;
    map.tileset_columns = columns;
    map.tileset_rows = rows;
    map.width = static_cast<uint32_t>(width);
    map.height = static_cast<uint32_t>(height);
    // Every cell starts empty; the map covers the room and is sized from the room, not from the
    // tileset.
    map.cells.assign(cells, world::kEmptyCell);
    RoomLayer layer;
    layer.name = std::string(name->view());
    layer.tilemap = std::move(map);
    layer.depth = depth.value;
    // The new layer's slot index is the id returned to the script.
    return static_cast<int64_t>(w->layers.insert(std::move(layer)));
}

Result<void, vm::RuntimeError> layer_destroy_instances(BuiltinCall& call, LayerRef layer) {
    // The ids are copied out while the World is borrowed, and the borrow ends with the block
    // below.
    std::vector<world::InstanceId> ids;
    {
        auto w = borrow_mut<World>(call.cx());
        auto found = find_layer(*w, layer);
        if (!found) [[unlikely]]
            return unexpected(vm::RuntimeError(LayerDoesNotExist{}));
        const auto set = (*found)->instances.ids();
        ids.assign(set.begin(), set.end());
    }
    // No borrow is held while the Destroy and Cleanup handlers run.
    for (const world::InstanceId id : ids)
        if (auto r = world::destroy_instance(call.cx(), call.execution(), id); !r) return r;
    return {};
}

Result<void, vm::RuntimeError> layer_destroy(BuiltinCall& call, LayerRef layer) {
    // If any instance fails to be destroyed, the error returns before the layer or its assets are
    // touched.
    if (auto r = layer_destroy_instances(call, layer); !r) return r;
    auto w = borrow_mut<World>(call.cx());
    // The handlers may have changed the table: the reference is resolved again.
    const std::optional<uint64_t> index = world::layer_index_of(w->layers, layer);
    if (!index) [[unlikely]]
        return unexpected(vm::RuntimeError(LayerDoesNotExist{}));
    // The assets are marked Dead together with their layer, so `layer_asset_create_tiled` cannot
    // add new ones to it afterwards.
    kill_assets_of(*w, *index);
    w->layers[*index].state = LayerState::Dead;
    return {};
}

// True for any reference that `layer_index_of` resolves, which can include a layer marked Dead.
bool layer_exists(vm::Context& cx, LayerRef layer) {
    return world::layer_index_of(borrow<World>(cx)->layers, layer).has_value();
}

// Lists every slot that `for_each` visits, with no state filter; the `live_name_taken` check shows
// those slots can include Dead layers.
vm::Value layer_get_all(vm::Context& cx) {
    auto w = borrow<World>(cx);
    vm::Array* out = vm::Array::with_capacity(cx, w->layers.len());
    w->layers.for_each([&](uint64_t i, const RoomLayer&) { out->push(cx, vm::Value::integer(static_cast<int64_t>(i))); });
    return vm::Value::array(out);
}

Result<int64_t, LayerDoesNotExist> layer_get_id(vm::Context& cx, vm::String* name) {
    const std::optional<uint64_t> index = world::layer_index_of(borrow<World>(cx)->layers, LayerRef{name});
    if (!index) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    return static_cast<int64_t>(*index);
}

// Looks the id up directly by slot, not through a `LayerRef`, so only a numeric id is accepted
// here.
Result<vm::Value, LayerDoesNotExist> layer_get_name(vm::Context& cx, Usize id) {
    auto w = borrow<World>(cx);
    const RoomLayer* layer = w->layers.get(id.value);
    if (!layer) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    return vm::Value::string(vm::intern_string(cx, layer->name));
}

Result<int64_t, LayerDoesNotExist> layer_get_depth(vm::Context& cx, LayerRef layer) {
    auto w = borrow<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    return (*found)->depth;
}

Result<void, LayerDoesNotExist> layer_depth(vm::Context& cx, LayerRef layer, Depth depth) {
    auto w = borrow_mut<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    (*found)->depth = depth.value;
    return {};
}

Result<bool, LayerDoesNotExist> layer_get_visible(vm::Context& cx, LayerRef layer) {
    auto w = borrow_mut<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    return (*found)->visible;
}

Result<void, LayerDoesNotExist> layer_set_visible(vm::Context& cx, LayerRef layer, bool visible) {
    auto w = borrow_mut<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    (*found)->visible = visible;
    return {};
}

// A Dead layer stays Dead; the call still succeeds, without an error.
Result<void, LayerDoesNotExist> layer_activate(vm::Context& cx, LayerRef layer, bool active) {
    auto w = borrow_mut<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    RoomLayer& l = **found;
    if (l.state != LayerState::Dead) l.state = active ? LayerState::Active : LayerState::Deactivated;
    return {};
}

Result<bool, LayerDoesNotExist> layer_contains_tilemap(vm::Context& cx, LayerRef layer) {
    auto w = borrow_mut<World>(cx);
    auto found = find_layer(*w, layer);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    return (*found)->tilemap.has_value();
}

// The tilemap's id is the layer's own index; a layer with no tilemap gives an empty optional, not
// an error.
Result<std::optional<int64_t>, LayerDoesNotExist> layer_tilemap_get_id(vm::Context& cx, LayerRef layer) {
    auto w = borrow_mut<World>(cx);
    const std::optional<uint64_t> index = world::layer_index_of(w->layers, layer);
    if (!index) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    if (!w->layers[*index].tilemap) return std::optional<int64_t>();
    return std::optional<int64_t>(static_cast<int64_t>(*index));
}

// ---- Layer assets ----------------------------------------------------------------------------

Result<int64_t, LayerAssetCreateTiledErr> layer_asset_create_tiled(vm::Context& cx, LayerRef layer, Xy<float> at,
                                                                   int64_t sprite, Xy<float> size) {
    auto w = borrow_mut<World>(cx);
    const auto animation = w->assets.get_shared<kla::AnimationAsset>(kla::AssetId{static_cast<uint64_t>(sprite)});
    // The sprite is checked before the layer, so when both are wrong the bad-id error is reported.
    if (!animation || !animation->first) [[unlikely]]
        return unexpected(LayerAssetCreateTiledErr(InvalidId("Animation")));
    const std::optional<uint64_t> index = world::layer_index_of(w->layers, layer);
    // A dead layer is freed at the end of the frame; an asset on it would outlive its slot.
    if (!index || w->layers[*index].state == LayerState::Dead) [[unlikely]]
        return unexpected(LayerAssetCreateTiledErr(LayerDoesNotExist{}));
    LayerAsset asset;
    asset.layer = *index;
    asset.sprite = kiln::kle::SpriteComponent{animation->first, animation->second, kiln::kle::kOpaqueWhite, {}};
    asset.x = at.x;
    asset.y = at.y;
    // Scales are chosen so the drawn size equals `size`: a 64×32 request on a 32×32 frame gives
    // scales of 2.0 and 1.0.
    asset.x_scale = size.x / static_cast<float>(animation->first->frame_size.x);
    asset.y_scale = size.y / static_cast<float>(animation->first->frame_size.y);
    // Bit 0 of `tiling` is what `layer_asset_get` reports as HTiled.
    asset.tiling = 3;
    return static_cast<int64_t>(w->layer_assets.insert(std::move(asset)));
}

// Only marks the asset Dead; its slot and id remain in the table.
Result<void, LayerAssetDoesNotExist> layer_asset_destroy(vm::Context& cx, Usize id) {
    auto w = borrow_mut<World>(cx);
    auto asset = find_asset(*w, id);
    if (!asset) [[unlikely]]
        return unexpected(asset.error());
    (*asset)->state = LayerAssetState::Dead;
    return {};
}

Result<vm::Value, LayerAssetDoesNotExist> layer_asset_get(vm::Context& cx, Usize id, LayerAssetProperty property) {
    auto w = borrow_mut<World>(cx);
    auto found = find_asset(*w, id);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    const LayerAsset& a = **found;
    const kla::Color c = a.sprite.color;
    switch (property) {
        case LayerAssetProperty::Sprite: return vm::Value::integer(static_cast<int64_t>(kla::to_u64(a.sprite.id)));
        case LayerAssetProperty::ImageIndex: return vm::Value::integer(a.sprite.state.frame);
        // Alpha is stored in 0 to 255 and returned in 0 to 1: 128 gives about 0.502.
        case LayerAssetProperty::ImageAlpha: return vm::Value::number(double(c.a) / 255.0);
        // Packs red into the low byte: r=255, g=128, b=0 gives 0x0080FF, which is 33023.
        case LayerAssetProperty::ImageBlend: return vm::Value::integer(int64_t{c.r} | int64_t{c.g} << 8 | int64_t{c.b} << 16);
        case LayerAssetProperty::XPos: return vm::Value::number(a.x);
        case LayerAssetProperty::YPos: return vm::Value::number(a.y);
        case LayerAssetProperty::XScale: return vm::Value::number(a.x_scale);
        case LayerAssetProperty::YScale: return vm::Value::number(a.y_scale);
        case LayerAssetProperty::ImageSpeed: return vm::Value::number(a.sprite.state.speed);
        // The stored angle is in radians and 57.29578 converts it to degrees: 1.5708 gives about
        // 90.
        case LayerAssetProperty::ImageAngle: return vm::Value::number(a.angle * 57.29578f);
        case LayerAssetProperty::HTiled: return vm::Value::boolean((a.tiling & 1) != 0);
        case LayerAssetProperty::DepthOffset: return vm::Value::integer(a.depth_offset);
    }
    // Reached only for a value outside the enum, and the argument reader's 0 to 11 check keeps
    // such values out.
    return vm::Value();
}

Result<void, LayerAssetDoesNotExist> layer_asset_set_position(vm::Context& cx, Usize id, Xy<float> at) {
    auto w = borrow_mut<World>(cx);
    auto found = find_asset(*w, id);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    (*found)->x = at.x;
    (*found)->y = at.y;
    return {};
}

Result<void, LayerAssetDoesNotExist> layer_asset_set_blend(vm::Context& cx, Usize id, Rgba colour) {
    auto w = borrow_mut<World>(cx);
    auto found = find_asset(*w, id);
    if (!found) [[unlikely]]
        return unexpected(found.error());
    (*found)->sprite.color = kla::Color{colour.r, colour.g, colour.b, colour.a};
    return {};
}

Result<vm::Value, LayerDoesNotExist> layer_get_all_assets(vm::Context& cx, LayerRef layer) {
    auto w = borrow<World>(cx);
    const std::optional<uint64_t> index = world::layer_index_of(w->layers, layer);
    if (!index) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    // Every asset whose layer field matches is listed, including assets marked Dead by
    // `kill_assets_of` or `layer_asset_destroy`.
    vm::Array* out = vm::Array::create(cx);
    w->layer_assets.for_each([&](uint64_t i, const LayerAsset& a) {
        if (a.layer == *index) out->push(cx, vm::Value::integer(static_cast<int64_t>(i)));
    });
    return vm::Value::array(out);
}

Result<void, LayerDoesNotExist> layer_destroy_assets(vm::Context& cx, LayerRef layer) {
    auto w = borrow_mut<World>(cx);
    const std::optional<uint64_t> index = world::layer_index_of(w->layers, layer);
    if (!index) [[unlikely]]
        return unexpected(LayerDoesNotExist{});
    // Only the assets are marked Dead; the layer and its instances are left as they are.
    kill_assets_of(*w, *index);
    return {};
}

void background_set_color(vm::Context& cx, Rgba colour) {
    const kla::Color color{colour.r, colour.g, colour.b, colour.a};
    // The colour is stored in packed form on the screen state, which the layer tables do not hold.
    borrow_mut<World>(cx)->screen->background_color = kla::pack_color(color);
}

namespace {
// In the game's registration order.
const BuiltinRow kLayersBuiltins[] = {
    VELMORA_API_BUILTIN(layers, layer_get_all),
    VELMORA_API_BUILTIN(layers, layer_get_name),
    VELMORA_API_BUILTIN(layers, layer_exists),
    VELMORA_API_BUILTIN(layers, layer_get_id),
    VELMORA_API_BUILTIN(layers, layer_set_visible),
    VELMORA_API_BUILTIN(layers, layer_get_visible),
    VELMORA_API_BUILTIN(layers, layer_activate),
    VELMORA_API_BUILTIN(layers, layer_depth),
    VELMORA_API_BUILTIN(layers, layer_asset_create_tiled),
    VELMORA_API_BUILTIN(layers, layer_asset_get),
    VELMORA_API_BUILTIN(layers, layer_asset_set_position),
    VELMORA_API_BUILTIN(layers, layer_asset_set_blend),
    VELMORA_API_BUILTIN(layers, layer_asset_destroy),
    VELMORA_API_BUILTIN(layers, layer_get_all_assets),
    VELMORA_API_BUILTIN(layers, layer_tilemap_get_id),
    VELMORA_API_BUILTIN(layers, layer_contains_tilemap),
    VELMORA_API_BUILTIN(layers, layer_get_depth),
    VELMORA_API_BUILTIN(layers, background_set_color),
    VELMORA_API_BUILTIN(layers, layer_destroy_instances),
    VELMORA_API_BUILTIN(layers, layer_create),
    VELMORA_API_BUILTIN(layers, layer_create_with_tilemap),
    VELMORA_API_BUILTIN(layers, layer_destroy_assets),
    VELMORA_API_BUILTIN(layers, layer_destroy),
};
}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const BuiltinRow> layers_builtins() { return kLayersBuiltins; }

}  // namespace velmora::runner::api::layers
