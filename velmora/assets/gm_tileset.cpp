#include "velmora/assets/gm_tileset.hpp"

#include <fmt/format.h>

namespace velmora::assets {

LoadedEntry load_gm_tileset(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                            std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<GmTileset>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](GmTileset record, kiln::kla::DataFileContext& context,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<GmTilesetAsset> {
            // Users divide room sizes by the tile size.
            if (record.size == 0)
                return anvil::unexpected(kiln::kla::ErrorReport(
                    fmt::format("tileset `{}` has a tile size of 0", context.meta_path.path())));
            return GmTilesetAsset{std::make_shared<GmTileset>(record)};
        });
}

void register_gm_tileset_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<GmTilesetAsset>(registry, &load_gm_tileset);
}

}  // namespace velmora::assets
