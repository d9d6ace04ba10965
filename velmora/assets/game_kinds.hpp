#pragma once
// The registry of every asset kind of the game: the engine's kinds, then the game's twelve in
// this order: Gml, GmDataFile, VelmoraRoom, __NeverMade__, Zell, GmTileset, T2, Fiddle, L10n,
// L10nTarget, MagicEnums, L10nSourceCache.

#include "kiln/kla/asset_kind_registry.hpp"

namespace velmora::assets {

kiln::kla::AssetKindRegistry register_game_asset_kinds();

}  // namespace velmora::assets
