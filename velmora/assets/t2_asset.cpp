/*
 * Describes how the `T2` meta record and its eight template tables read from TOML, and loads the
 * kind. Each fact table reads through `read_table_only_map`, so anything but a TOML table is
 * refused, and it keeps the values as raw `TomlValue`s. `load_t2` receives the read `T2Asset`,
 * lists the dialogue sources under the asset's folder by `kT2Suffixes`, and stores both in the
 * payload. Besides the properties parse, the whole-document reading of `T2Asset` is instantiated
 * here too.
 */
#include "velmora/assets/t2_asset.hpp"

#include "velmora/assets/kind_files.hpp"
#include "velmora/assets/meta_maps.hpp"

// How the record reads from TOML; only this file reads it (the header declares the instantiation).
template <>
struct kiln::kla::TomlRecord<velmora::assets::AutoGeneratingTemplates> {
    using R = velmora::assets::AutoGeneratingTemplates;
    static constexpr std::string_view name = "AutoGeneratingTemplates";
    static constexpr auto fields = std::tuple{
        toml_field<&R::single_npc_data>("single_npc_data"),   toml_field<&R::museum_set_data>("museum_set_data"),
        toml_field<&R::museum_item_data>("museum_item_data"), toml_field<&R::perk_data>("perk_data"),
        toml_field<&R::quests>("quests"),                     toml_field<&R::cutscene>("cutscene"),
        toml_field<&R::festivals>("festivals"),               toml_field<&R::all_items>("all_items"),
    };
};

template <>
struct kiln::kla::TomlRecord<velmora::assets::T2Asset> {
    using R = velmora::assets::T2Asset;
    static constexpr std::string_view name = "T2Asset";
    static constexpr auto fields = std::tuple{
        toml_field<&R::initial_data>("initial_data"),
        toml_field<&R::auto_generated>("auto_generated"),
    };
};

namespace kiln::kla {

// Reads the table with its values left as raw `TomlValue`s, then wraps the map in `FactTable`. A
// date-time or any other non-table value fails, expecting "a map".
TomlResult<velmora::assets::FactTable> TomlRead<velmora::assets::FactTable>::read(const TomlValue& v) {
    auto map = velmora::assets::read_table_only_map<TomlValue>(v);
    if (!map) return anvil::unexpected(std::move(map).error());
    return velmora::assets::FactTable{std::move(*map)};
}

}  // namespace kiln::kla

namespace velmora::assets {

LoadedEntry load_t2(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                    kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<T2Asset>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](T2Asset record, kiln::kla::DataFileContext& context, kiln::kla::LoadFlags) -> kiln::kla::KlaResult<T2> {
            // Passes the suffixes and the size cap to `list_kind_files`, and any error it returns
            // fails the whole asset. A suffix test matches on the path's end, so `items.toml`
            // counts through its trailing `s.toml`.
            auto sources = list_kind_files(context, kT2Suffixes, kiln::kla::kMaxSourceFileSize);
            if (!sources) return anvil::unexpected(std::move(sources).error());
            // The record moves into shared ownership, while the source list is held by value in
            // the payload.
            return T2{std::make_shared<T2Asset>(std::move(record)), std::move(*sources)};
        });
}

void register_t2_kind(kiln::kla::AssetKindRegistry& registry) { register_game_kind<T2>(registry, &load_t2); }

}  // namespace velmora::assets

// The one instantiation of the record's reading, declared in the header.
template kiln::kla::KlaResult<velmora::assets::T2Asset> kiln::kla::parse_asset_properties<velmora::assets::T2Asset>(std::string_view);
template kiln::kla::TomlResult<velmora::assets::T2Asset> kiln::kla::read_toml_document<velmora::assets::T2Asset>(std::string_view);
