#include "velmora/assets/l10n.hpp"

namespace velmora::assets {

namespace l10n {

kiln::kla::TomlResult<std::optional<std::uint64_t>> read_character_limit(const kiln::kla::TomlValue& v) {
    auto n = kiln::kla::read_integer_in_range(v, 0, INT64_MAX, "usize");
    if (!n) return anvil::unexpected(std::move(n).error());
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
}

}  // namespace l10n

std::vector<std::pair<std::string, std::string>> flatten_renames(
    const kiln::kla::TomlMap<std::vector<std::string>>& renames) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, names] : renames.entries)
        for (const std::string& name : names) out.emplace_back(key, name);
    return out;
}

LoadedEntry load_l10n(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                      kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<l10n::L10nMetaData>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](l10n::L10nMetaData record, kiln::kla::DataFileContext&, kiln::kla::LoadFlags) -> kiln::kla::KlaResult<L10n> {
            return L10n{std::make_shared<L10nData>(
                L10nData{flatten_renames(record.fiddle_renames), std::move(record.languages)})};
        });
}

LoadedEntry load_l10n_source_cache(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext&,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<L10nSourceCache> {
            return L10nSourceCache{std::make_shared<kiln::kla::NoAssetProperties>()};
        });
}

void register_l10n_kind(kiln::kla::AssetKindRegistry& registry) { register_game_kind<L10n>(registry, &load_l10n); }

void register_l10n_source_cache_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<L10nSourceCache>(registry, &load_l10n_source_cache);
}

}  // namespace velmora::assets
