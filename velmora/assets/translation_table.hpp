#pragma once
// The `L10nTarget` kind: the translated texts of one language, a meta file alone whose
// `asset_properties` map each localization key to the language's text. A language of the `L10n`
// metadata names its table by this asset's id.

#include <memory>
#include <string>
#include <string_view>

#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/assets/kind_loader.hpp"

namespace velmora::assets {

// Localization key → text, in document order. Every key is an entry; every value is a string.
struct TranslationTable : kiln::kla::TomlMap<std::string> {
    bool operator==(const TranslationTable&) const = default;
};

struct L10nTarget {
    static constexpr std::string_view kind_name = "L10nTarget";
    using Shared = TranslationTable;
    std::shared_ptr<TranslationTable> table;
    std::shared_ptr<TranslationTable>& shared() { return table; }
    const std::shared_ptr<TranslationTable>& shared() const { return table; }
};

LoadedEntry load_l10n_target(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_l10n_target_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets

// A table only: anything else, a date-time included, expects "a map".
template <>
struct kiln::kla::TomlRead<velmora::assets::TranslationTable> {
    static TomlResult<velmora::assets::TranslationTable> read(const TomlValue& v);
};

// The record's reading is instantiated once, with its TOML description, in the kind's source
// file; every other reader (tests, benchmarks) links that copy.
extern template kiln::kla::KlaResult<velmora::assets::TranslationTable> kiln::kla::parse_asset_properties<velmora::assets::TranslationTable>(std::string_view);
