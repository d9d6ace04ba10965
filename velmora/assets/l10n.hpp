#pragma once
// The `L10n` kind: the game's localization metadata, a meta file alone. Its `asset_properties`
// name every language the game knows (display name, the `L10nTarget` asset with its texts, its
// pronoun choices and the settings scripts query) and a table `fiddle_renames`, which the loader
// flattens into (key, name) pairs. The localizer and the `local` builtins read the languages.
//
// Also the `L10nSourceCache` kind, whose meta files only have to load.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/meta_file.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/assets/kind_loader.hpp"

namespace velmora::assets::l10n {

enum class InfusionOrder : std::uint8_t { Adjective = 0, Noun = 1 };

struct PronounEntry {
    std::string display;
    std::vector<std::string> macros;
    bool operator==(const PronounEntry&) const = default;
};

struct Language {
    std::string display_name;
    std::optional<kiln::kla::AssetId> translation;
    std::optional<std::uint64_t> text_input_character_limit;
    std::string default_pronoun;
    InfusionOrder infusion_order = InfusionOrder::Adjective;
    bool automatic_linebreaks = false;
    bool ship = false;
    std::vector<std::string> pronoun_display_order;
    kiln::kla::TomlMap<PronounEntry> pronouns;  // by pronoun key
    bool operator==(const Language&) const = default;
};

struct L10nMetaData {
    kiln::kla::TomlMap<std::vector<std::string>> fiddle_renames;
    kiln::kla::TomlMap<Language> languages;  // by language code
    bool operator==(const L10nMetaData&) const = default;
};

// A TOML integer of 0 or more, named "usize" in errors.
kiln::kla::TomlResult<std::optional<std::uint64_t>> read_character_limit(const kiln::kla::TomlValue& v);

}  // namespace velmora::assets::l10n

namespace velmora::assets {

// What the `L10n` kind keeps: the rename pairs (one per name of each `fiddle_renames` entry, in
// document order) and the languages as read.
struct L10nData {
    std::vector<std::pair<std::string, std::string>> fiddle_renames;
    kiln::kla::TomlMap<l10n::Language> languages;
    bool operator==(const L10nData&) const = default;
};

struct L10n {
    static constexpr std::string_view kind_name = "L10n";
    using Shared = L10nData;
    std::shared_ptr<L10nData> data;
    std::shared_ptr<L10nData>& shared() { return data; }
    const std::shared_ptr<L10nData>& shared() const { return data; }
};

struct L10nSourceCache {
    static constexpr std::string_view kind_name = "L10nSourceCache";
    using Shared = kiln::kla::NoAssetProperties;
    std::shared_ptr<kiln::kla::NoAssetProperties> nothing;
    std::shared_ptr<kiln::kla::NoAssetProperties>& shared() { return nothing; }
    const std::shared_ptr<kiln::kla::NoAssetProperties>& shared() const { return nothing; }
};

// The pairs (key, name) of every list, keys in map order, names in list order.
std::vector<std::pair<std::string, std::string>> flatten_renames(
    const kiln::kla::TomlMap<std::vector<std::string>>& renames);

LoadedEntry load_l10n(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                      kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);
LoadedEntry load_l10n_source_cache(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_l10n_kind(kiln::kla::AssetKindRegistry& registry);
void register_l10n_source_cache_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets

// The record's reading is instantiated once, with its TOML description, in the kind's source
// file; every other reader (tests, benchmarks) links that copy.
extern template kiln::kla::KlaResult<velmora::assets::l10n::L10nMetaData> kiln::kla::parse_asset_properties<velmora::assets::l10n::L10nMetaData>(std::string_view);
