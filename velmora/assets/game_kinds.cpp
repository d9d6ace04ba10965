/*
 * Builds the registry used when the asset database is opened. It starts from the engine's kinds
 * and then registers the game's twelve kinds in a fixed order, one call each. The registry is
 * returned by value, and open_asset_source sets it on the new database before any metas are
 * loaded.
 */
#include "velmora/assets/game_kinds.hpp"

#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/gm_data_file.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/assets/l10n.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/translation_table.hpp"
#include "velmora/assets/zell_asset.hpp"

namespace velmora::assets {

kiln::kla::AssetKindRegistry register_game_asset_kinds() {
    kiln::kla::AssetKindRegistry registry = kiln::kla::AssetKindRegistry::with_engine_kinds();
    register_gml_kind(registry);
    register_gm_data_file_kind(registry);
    register_velmora_room_kind(registry);
    register_never_made_kind(registry);
    register_zell_kind(registry);
    register_gm_tileset_kind(registry);
    register_t2_kind(registry);
    register_fiddle_kind(registry);
    register_l10n_kind(registry);
    register_l10n_target_kind(registry);
    register_magic_enums_kind(registry);
    register_l10n_source_cache_kind(registry);
    return registry;
}

}  // namespace velmora::assets
