/*
 * Describes how the `L10n` meta record reads from TOML, and loads two kinds from it. Each
 * `TomlRecord` specialization pairs a struct's members with their TOML keys, and
 * `read_character_limit` is the custom reader for the one field that needs a range check.
 * `load_l10n` hands `load_game_kind` a builder that turns the read `L10nMetaData` into shared
 * `L10nData`, flattening `fiddle_renames` on the way. `load_l10n_source_cache` needs nothing but
 * empty properties. The two `register_*` functions bind each kind to its loader in the registry.
 */
#include "velmora/assets/l10n.hpp"

// How the record reads from TOML; only this file reads it (the header declares the instantiation).
template <>
struct kiln::kla::TomlEnum<velmora::assets::l10n::InfusionOrder> {
    using E = velmora::assets::l10n::InfusionOrder;
    // Pairs each TOML spelling with its `InfusionOrder` enumerator; each spelling is the
    // enumerator's own name.
    static constexpr std::array variants{
        std::pair{std::string_view("Adjective"), E::Adjective},
        std::pair{std::string_view("Noun"), E::Noun},
    };
};

template <>
struct kiln::kla::TomlRecord<velmora::assets::l10n::PronounEntry> {
    using R = velmora::assets::l10n::PronounEntry;
    static constexpr std::string_view name = "PronounEntry";
    // Each `toml_field` binds a member pointer to its TOML key, and the member's type decides how
    // the value reads.
    static constexpr auto fields = std::tuple{
        toml_field<&R::display>("display"),
        toml_field<&R::macros>("macros"),
    };
};

template <>
struct kiln::kla::TomlRecord<velmora::assets::l10n::Language> {
    using R = velmora::assets::l10n::Language;
    static constexpr std::string_view name = "Language";
    // `text_input_character_limit` is the one field given its own reader, so its value goes
    // through `read_character_limit` rather than the default reading of
    // `std::optional<std::uint64_t>`.
    static constexpr auto fields = std::tuple{
        toml_field<&R::display_name>("display_name"),
        toml_field<&R::translation>("translation"),
        toml_field<&R::text_input_character_limit>("text_input_character_limit",
                                                    &velmora::assets::l10n::read_character_limit),
        toml_field<&R::default_pronoun>("default_pronoun"),
        toml_field<&R::infusion_order>("infusion_order"),
        toml_field<&R::automatic_linebreaks>("automatic_linebreaks"),
        toml_field<&R::ship>("ship"),
        toml_field<&R::pronoun_display_order>("pronoun_display_order"),
        toml_field<&R::pronouns>("pronouns"),
    };
};

template <>
struct kiln::kla::TomlRecord<velmora::assets::l10n::L10nMetaData> {
    using R = velmora::assets::l10n::L10nMetaData;
    static constexpr std::string_view name = "L10nMetaData";
    static constexpr auto fields = std::tuple{
        toml_field<&R::fiddle_renames>("fiddle_renames"),
        toml_field<&R::languages>("languages"),
    };
};

namespace velmora::assets {

namespace l10n {

// Reads an integer in [0, INT64_MAX] and widens it to `uint64_t`. The upper bound keeps the cast
// lossless: 500 reads as 500, and -1 fails. Whatever error `read_integer_in_range` reports is
// passed through unchanged.
kiln::kla::TomlResult<std::optional<std::uint64_t>> read_character_limit(const kiln::kla::TomlValue& v) {
    auto n = kiln::kla::read_integer_in_range(v, 0, INT64_MAX, "usize");
    if (!n) return anvil::unexpected(std::move(n).error());
    // Every successful read yields a present optional.
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
}

}  // namespace l10n

// Walks the entries in stored order and each list in order, emitting one pair per name; a key with
// an empty list contributes nothing. For example, zucchini → [crops/squash, crops/marrow] and
// apple → [crops/apple] give three pairs, with zucchini first twice.
std::vector<std::pair<std::string, std::string>> flatten_renames(
    const kiln::kla::TomlMap<std::vector<std::string>>& renames) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, names] : renames.entries)
        for (const std::string& name : names) out.emplace_back(key, name);
    return out;
}

// With `L10nMetaData` as the record type, `load_game_kind` hands the builder the read record. The
// builder ignores the context and flags, so it reads no data files, and it never fails.
LoadedEntry load_l10n(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                      kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<l10n::L10nMetaData>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](l10n::L10nMetaData record, kiln::kla::DataFileContext&, kiln::kla::LoadFlags) -> kiln::kla::KlaResult<L10n> {
            // The languages are moved, not copied, into the fresh `L10nData` that the payload
            // shares.
            return L10n{std::make_shared<L10nData>(
                L10nData{flatten_renames(record.fiddle_renames), std::move(record.languages)})};
        });
}

// The record is `NoAssetProperties` and the builder always succeeds with an empty shared value, so
// such an asset loads whenever its meta file's empty properties do.
LoadedEntry load_l10n_source_cache(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext&,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<L10nSourceCache> {
            return L10nSourceCache{std::make_shared<kiln::kla::NoAssetProperties>()};
        });
}

// Binds the `L10n` kind to `load_l10n` in the registry; `register_l10n_source_cache_kind` does the
// same for the cache kind.
void register_l10n_kind(kiln::kla::AssetKindRegistry& registry) { register_game_kind<L10n>(registry, &load_l10n); }

void register_l10n_source_cache_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<L10nSourceCache>(registry, &load_l10n_source_cache);
}

}  // namespace velmora::assets

// The one instantiation of the record's reading, declared in the header.
template kiln::kla::KlaResult<velmora::assets::l10n::L10nMetaData> kiln::kla::parse_asset_properties<velmora::assets::l10n::L10nMetaData>(std::string_view);
