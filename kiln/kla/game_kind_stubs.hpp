#pragma once
// Stand-ins for the game's twelve asset kinds, for runs before the game registers its own: each
// kind's assets load when their `asset_properties` table is present (its keys are not read) and
// are kept with no payload; "__NeverMade__" always fails, as the game's own kind does. The game
// replaces these by its real kinds through the same registry calls.

#include <array>
#include <memory>
#include <string_view>

#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

inline constexpr std::array<std::string_view, 12> kGameKindNames{
    "Gml", "GmDataFile", "VelmoraRoom", "__NeverMade__", "Zell", "GmTileset",
    "T2",  "Fiddle",     "L10n",        "L10nTarget",    "MagicEnums", "L10nSourceCache",
};

template <std::size_t I>
struct GameKindStub {
    static constexpr std::string_view kind_name = kGameKindNames[I];
    using Shared = NoAssetProperties;
    std::shared_ptr<NoAssetProperties> properties;
    std::shared_ptr<NoAssetProperties>& shared() { return properties; }
    const std::shared_ptr<NoAssetProperties>& shared() const { return properties; }
};

// The engine's kinds, then the twelve stand-ins in the game's order.
AssetKindRegistry register_game_asset_kind_stubs();

}  // namespace kiln::kla
