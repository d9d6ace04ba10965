#pragma once
// The `GmTileset` kind: a meta file alone, whose `asset_properties` give the side of one square
// tile and the Animation that holds the tileset's image. Tile builtins and room building find the
// record through `get_shared<GmTilesetAsset>`.

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/assets/kind_loader.hpp"

namespace velmora::assets {

struct GmTileset {
    std::uint32_t size = 0;  // pixels; never 0 once loaded
    kiln::kla::AssetId target_animation{};
    bool operator==(const GmTileset&) const = default;
};

struct GmTilesetAsset {
    static constexpr std::string_view kind_name = "GmTileset";
    using Shared = GmTileset;
    std::shared_ptr<GmTileset> tileset;
    std::shared_ptr<GmTileset>& shared() { return tileset; }
    const std::shared_ptr<GmTileset>& shared() const { return tileset; }
};

// Reads the record; a tile size of 0 is read here and refused by the loader, which knows the path.
LoadedEntry load_gm_tileset(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                            std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_gm_tileset_kind(kiln::kla::AssetKindRegistry& registry);

// Logs a WARN naming the meta file of every tileset whose `target_animation` is no loaded
// Animation: its tiles would draw nothing, and a script drawing one fails far from the cause.
void warn_about_tilesets_without_images(const kiln::kla::AssetDatabase& db);

}  // namespace velmora::assets

// The record's reading is instantiated once, with its TOML description, in the kind's source
// file; every other reader (tests, benchmarks) links that copy.
extern template kiln::kla::KlaResult<velmora::assets::GmTileset> kiln::kla::parse_asset_properties<velmora::assets::GmTileset>(std::string_view);
