#include "kiln/kla/config_asset.hpp"

#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

TomlResult<ConfigAsset> TomlRead<ConfigAsset>::read(const TomlValue& v) {
    if (!v.is(TomlKind::Table) && !v.is(TomlKind::DateTime))
        return anvil::unexpected(TomlError::invalid_type(v.found(), "a map", v.position()));
    return ConfigAsset{TomlValue::table(table_entries(v), v.position())};
}

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_config(std::unique_ptr<BinaryReader>, MetaProperties meta, std::string text,
                                                         MetaPath meta_path, LoadFlags) {
    auto config = parse_asset_properties<ConfigAsset>(text);
    if (!config) return anvil::unexpected(std::move(config).error());
    return make_entry(std::move(meta), std::move(meta_path), {},
                      ConfigTableAsset{std::make_shared<ConfigAsset>(std::move(*config)), {}});
}

}  // namespace kiln::kla
