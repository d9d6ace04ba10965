#pragma once
// The `asset` module: asset names to ids through the World's file-name index, the ids of every
// sprite, room or font, a room's class, a sprite's collision shape, and zell files as script
// values. `asset_to_string` (id back to name) sits in the API root, `velmora/runner/api/root.hpp`.

#include <cstdint>
#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::asset {

// What `asset_get_ids` lists.
enum class AssetType : uint8_t { Sprite, Room, Font };

// The builtins of the module, in registration order.
std::span<const BuiltinRow> asset_builtins();

}  // namespace velmora::runner::api::asset
