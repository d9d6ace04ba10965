/*
 * Reads and registers the `L10nTarget` kind. The TOML reading of `TranslationTable` takes a
 * table-only map of string values. `load_l10n_target` hands the meta text to `load_game_kind`,
 * which parses that record and passes it to a callback that wraps it in the shared table.
 * `register_l10n_target_kind` enters that loader for the kind.
 */
#include "velmora/assets/translation_table.hpp"

#include "velmora/assets/meta_maps.hpp"

namespace kiln::kla {

TomlResult<velmora::assets::TranslationTable> TomlRead<velmora::assets::TranslationTable>::read(const TomlValue& v) {
    auto map = velmora::assets::read_table_only_map<std::string>(v);
    // Any failure of the map reading becomes this read's error, unchanged.
    if (!map) return anvil::unexpected(std::move(map).error());
    return velmora::assets::TranslationTable{std::move(*map)};
}

}  // namespace kiln::kla

namespace velmora::assets {

LoadedEntry load_l10n_target(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<TranslationTable>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](TranslationTable table, kiln::kla::DataFileContext&,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<L10nTarget> {
            // The context and flags go unused; the table needs only to be moved into shared
            // ownership.
            return L10nTarget{std::make_shared<TranslationTable>(std::move(table))};
        });
}

void register_l10n_target_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<L10nTarget>(registry, &load_l10n_target);
}

}  // namespace velmora::assets

// The one instantiation of the record's reading, declared in the header.
template kiln::kla::KlaResult<velmora::assets::TranslationTable> kiln::kla::parse_asset_properties<velmora::assets::TranslationTable>(std::string_view);
