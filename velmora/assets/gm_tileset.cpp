/*
 * Loads the GmTileset kind. The TomlRecord specialization maps the "size" and "target_animation"
 * keys onto the record. load_gm_tileset runs load_game_kind with a build step that refuses a zero
 * size and shares the record, and register_gm_tileset_kind enters the loader with its container.
 * After loading, warn_about_tilesets_without_images checks each tileset's animation id.
 */
#include "velmora/assets/gm_tileset.hpp"

#include <fmt/format.h>

#include "kiln/kla/animation.hpp"
#include "velmora/assets/log.hpp"

// How the record reads from TOML; only this file reads it (the header declares the instantiation).
template <>
struct kiln::kla::TomlRecord<velmora::assets::GmTileset> {
    static constexpr std::string_view name = "GmTileset";
    static constexpr auto fields = std::tuple{
        toml_field<&velmora::assets::GmTileset::size>("size"),
        toml_field<&velmora::assets::GmTileset::target_animation>("target_animation"),
    };
};

namespace velmora::assets {

LoadedEntry load_gm_tileset(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                            std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<GmTileset>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](GmTileset record, kiln::kla::DataFileContext& context,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<GmTilesetAsset> {
            // Users divide room sizes by the tile size.
            if (record.size == 0)
                return anvil::unexpected(anvil::util::ErrorReport(
                    fmt::format("tileset `{}` has a tile size of 0", context.meta_path.path())));
            // The record is copied into a new shared GmTileset, the handle that
            // get_shared<GmTilesetAsset> hands to room building.
            return GmTilesetAsset{std::make_shared<GmTileset>(record)};
        });
}

void warn_about_tilesets_without_images(const kiln::kla::AssetDatabase& db) {
    // Entries with a null handle are passed over; the check only warns and never fails or removes
    // a tileset.
    db.container<GmTilesetAsset>().for_each([&](const kiln::kla::AssetEntry<GmTilesetAsset>& entry) {
        if (!entry.payload.tileset) return;
        const kiln::kla::AssetId image = entry.payload.tileset->target_animation;
        if (db.get<kiln::kla::AnimationAsset>(image)) return;
        assets_log().warn("the tileset {} names the target animation {}, which is no loaded Animation",
                          entry.meta_path.path(), kiln::kla::to_hex(image));
    });
}

void register_gm_tileset_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<GmTilesetAsset>(registry, &load_gm_tileset);
}

}  // namespace velmora::assets

// The one instantiation of the record's reading, declared in the header.
template kiln::kla::KlaResult<velmora::assets::GmTileset> kiln::kla::parse_asset_properties<velmora::assets::GmTileset>(std::string_view);
