#pragma once
// The `MagicEnums` kind: a meta file alone naming the enums that get conversion functions between
// member values and names (`enum_to_string`) and the enums generated at start-up from the tunable
// values (`enums_to_generate`). The loader keeps, per `enum_to_string` entry, the entry and its two
// function names, and the generated enums' list as read; the script host builds from both.

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kiln/kla/asset_kind_registry.hpp"
#include "kiln/kla/toml_reader.hpp"
#include "velmora/assets/kind_loader.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::assets {

using host::EnumToGenerate;
using host::MagicEnumNames;

struct MagicEnumMetaData {
    std::vector<std::string> enum_to_string;
    std::vector<EnumToGenerate> enums_to_generate;
};

struct MagicEnumsData {
    std::vector<MagicEnumNames> names;  // one per `enum_to_string` entry, in order
    std::vector<EnumToGenerate> enums_to_generate;
};

struct MagicEnums {
    static constexpr std::string_view kind_name = "MagicEnums";
    using Shared = MagicEnumsData;
    std::shared_ptr<MagicEnumsData> data;
    std::shared_ptr<MagicEnumsData>& shared() { return data; }
    const std::shared_ptr<MagicEnumsData>& shared() const { return data; }
};

LoadedEntry load_magic_enums(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags);

void register_magic_enums_kind(kiln::kla::AssetKindRegistry& registry);

}  // namespace velmora::assets

// The record's reading is instantiated once, with its TOML description, in the kind's source
// file; every other reader (tests, benchmarks) links that copy.
extern template kiln::kla::KlaResult<velmora::assets::MagicEnumMetaData> kiln::kla::parse_asset_properties<velmora::assets::MagicEnumMetaData>(std::string_view);
