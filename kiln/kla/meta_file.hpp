#pragma once
// Meta files: the TOML document beside every asset, with the table `meta_properties` (the same
// keys for every asset) and the table `asset_properties` (keys that depend on the asset's kind).
// Each table is read by its own full parse of the text: the sources read `meta_properties` while
// they list the assets, and each kind's load callback reads `asset_properties` into its own record
// with `parse_asset_properties<P>`.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct MetaProperties {
    AssetId id{};
    std::string asset_kind;
    std::vector<AssetId> required_assets;  // file order, duplicates kept

    bool operator==(const MetaProperties&) const = default;
};

template <>
struct TomlRecord<MetaProperties> {
    static constexpr std::string_view name = "MetaProperties";
    static constexpr auto fields = std::tuple{
        toml_field<&MetaProperties::id>("id"),
        toml_field<&MetaProperties::asset_kind>("asset_kind"),
        toml_field<&MetaProperties::required_assets>("required_assets").or_default(),
    };
};
extern template TomlResult<MetaProperties> read_record<MetaProperties>(const TomlValue&);

// The properties record of the kinds that have none: its table must be present, every key in it
// is skipped.
struct NoAssetProperties {
    bool operator==(const NoAssetProperties&) const = default;
};

template <>
struct TomlRecord<NoAssetProperties> {
    static constexpr std::string_view name = "NoAssetProperties";
    static constexpr std::tuple<> fields{};
};

// The top-level table of a meta file as one read sees it: one field, every other key skipped.
template <class P>
struct MetaPropContainer {
    P asset_properties{};
};

template <class P>
struct TomlRecord<MetaPropContainer<P>> {
    static constexpr std::string_view name = "MetaPropContainer";
    static constexpr auto fields = std::tuple{
        toml_field<&MetaPropContainer<P>::asset_properties>("asset_properties"),
    };
};

struct MetaPropertiesContainer {
    MetaProperties meta_properties;
};

template <>
struct TomlRecord<MetaPropertiesContainer> {
    static constexpr std::string_view name = "MetaPropContainer";
    static constexpr auto fields = std::tuple{
        toml_field<&MetaPropertiesContainer::meta_properties>("meta_properties"),
    };
};

// Reads `meta_properties` of a meta file's text. The error report's root is the TOML reader's
// error, with the text attached.
KlaResult<MetaProperties> parse_meta_properties(std::string_view text);

// Reads `asset_properties` of a meta file's text as the kind's record P.
template <class P>
KlaResult<P> parse_asset_properties(std::string_view text) {
    auto r = read_toml_document<MetaPropContainer<P>>(text);
    if (!r) return anvil::unexpected(toml_report(std::move(r).error()));
    return std::move(r->asset_properties);
}

}  // namespace kiln::kla
