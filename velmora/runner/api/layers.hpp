#pragma once
// The `layers` module: the current room's layers (create, find, reorder, show, hide, deactivate,
// destroy with what is on them), the sprites placed on them (layer assets) and the background
// colour. A layer argument is an id or a name (`LayerRef`), resolved by `layer_index_of`, so a
// layer destroyed this frame still answers until the frame ends.

#include <cstdint>
#include <optional>
#include <span>

#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/world/layer.hpp"

namespace velmora::runner::api::layers {

// A depth: through the i64 conversion, then saturated to 16 bits.
struct Depth {
    int16_t value;
};

// A `LayerAssetProperty` member: an integer from 0 to 11.
enum class LayerAssetProperty : uint8_t {
    Sprite = 0, ImageIndex, ImageAlpha, ImageBlend, XPos, YPos, XScale, YScale, ImageSpeed, ImageAngle, HTiled,
    DepthOffset,
};

// ---- Layers ----------------------------------------------------------------------------------

Result<int64_t, LayerAlreadyExists> layer_create(vm::Context& cx, Depth depth, vm::String* name);
Result<int64_t, LayerCreateWithTilemapErr> layer_create_with_tilemap(vm::Context& cx, vm::String* name, Depth depth,
                                                                      int64_t tileset);
Result<void, vm::RuntimeError> layer_destroy(BuiltinCall& call, world::LayerRef layer);
Result<void, vm::RuntimeError> layer_destroy_instances(BuiltinCall& call, world::LayerRef layer);
bool layer_exists(vm::Context& cx, world::LayerRef layer);
vm::Value layer_get_all(vm::Context& cx);
Result<int64_t, LayerDoesNotExist> layer_get_id(vm::Context& cx, vm::String* name);
Result<vm::Value, LayerDoesNotExist> layer_get_name(vm::Context& cx, Usize id);
Result<int64_t, LayerDoesNotExist> layer_get_depth(vm::Context& cx, world::LayerRef layer);
Result<void, LayerDoesNotExist> layer_depth(vm::Context& cx, world::LayerRef layer, Depth depth);
Result<bool, LayerDoesNotExist> layer_get_visible(vm::Context& cx, world::LayerRef layer);
Result<void, LayerDoesNotExist> layer_set_visible(vm::Context& cx, world::LayerRef layer, bool visible);
Result<void, LayerDoesNotExist> layer_activate(vm::Context& cx, world::LayerRef layer, bool active);
Result<bool, LayerDoesNotExist> layer_contains_tilemap(vm::Context& cx, world::LayerRef layer);
Result<std::optional<int64_t>, LayerDoesNotExist> layer_tilemap_get_id(vm::Context& cx, world::LayerRef layer);

// ---- Layer assets ----------------------------------------------------------------------------

Result<int64_t, LayerAssetCreateTiledErr> layer_asset_create_tiled(vm::Context& cx, world::LayerRef layer,
                                                                   Xy<float> at, int64_t sprite, Xy<float> size);
Result<void, LayerAssetDoesNotExist> layer_asset_destroy(vm::Context& cx, Usize id);
Result<vm::Value, LayerAssetDoesNotExist> layer_asset_get(vm::Context& cx, Usize id, LayerAssetProperty property);
Result<void, LayerAssetDoesNotExist> layer_asset_set_position(vm::Context& cx, Usize id, Xy<float> at);
Result<void, LayerAssetDoesNotExist> layer_asset_set_blend(vm::Context& cx, Usize id, Rgba colour);
Result<vm::Value, LayerDoesNotExist> layer_get_all_assets(vm::Context& cx, world::LayerRef layer);
Result<void, LayerDoesNotExist> layer_destroy_assets(vm::Context& cx, world::LayerRef layer);
void background_set_color(vm::Context& cx, Rgba colour);

std::span<const BuiltinRow> layers_builtins();

}  // namespace velmora::runner::api::layers

namespace velmora::host {
template <>
struct ArgReader<world::LayerRef> {
    static Result<world::LayerRef, vm::TypeError> read(ArgCursor& a) { return world::layer_ref_from_value(a.next_or_undefined()); }
};
template <>
struct ArgReader<runner::api::layers::Depth> {
    static Result<runner::api::layers::Depth, vm::TypeError> read(ArgCursor& a);
};
template <>
struct ArgReader<runner::api::layers::LayerAssetProperty> {
    static Result<runner::api::layers::LayerAssetProperty, vm::TypeError> read(ArgCursor& a);
};
}  // namespace velmora::host
