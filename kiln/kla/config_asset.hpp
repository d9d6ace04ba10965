#pragma once
// The Config asset: a meta file whose `asset_properties` table is kept whole, keys in file order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct ConfigAsset {
    TomlValue table;  // always a table
};

template <>
struct TomlRead<ConfigAsset> {
    static TomlResult<ConfigAsset> read(const TomlValue& v);
};

// The Config kind's payload; its data value is always empty.
struct ConfigTableAsset {
    static constexpr std::string_view kind_name = "Config";
    static constexpr bool engine_kind = true;
    using Shared = ConfigAsset;

    std::shared_ptr<ConfigAsset> config;
    std::vector<std::uint8_t> data;

    std::shared_ptr<ConfigAsset>& shared() { return config; }
    const std::shared_ptr<ConfigAsset>& shared() const { return config; }
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_config(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                         std::string text, MetaPath meta_path, LoadFlags flags);

}  // namespace kiln::kla
