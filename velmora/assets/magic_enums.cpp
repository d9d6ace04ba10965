/*
 * Describes how the `MagicEnums` meta record and its `EnumToGenerate` entries read from TOML, and
 * builds the kind's payload from them. `load_magic_enums` receives the read `MagicEnumMetaData`.
 * For each `enum_to_string` entry it derives the function names through
 * `host::magic_enum_function_names`, and it keeps `enums_to_generate` as read.
 * `register_magic_enums_kind` binds the kind to that loader.
 */
#include "velmora/assets/magic_enums.hpp"

// How the record reads from TOML; only this file reads it (the header declares the instantiation).
template <>
struct kiln::kla::TomlRecord<velmora::host::EnumToGenerate> {
    using R = velmora::host::EnumToGenerate;
    static constexpr std::string_view name = "EnumToGenerate";
    static constexpr auto fields = std::tuple{
        toml_field<&R::name>("name"),
        toml_field<&R::path>("path"),
    };
};

template <>
struct kiln::kla::TomlRecord<velmora::assets::MagicEnumMetaData> {
    using R = velmora::assets::MagicEnumMetaData;
    static constexpr std::string_view name = "MagicEnumMetaData";
    static constexpr auto fields = std::tuple{
        toml_field<&R::enum_to_string>("enum_to_string"),
        toml_field<&R::enums_to_generate>("enums_to_generate"),
    };
};

namespace velmora::assets {

LoadedEntry load_magic_enums(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<MagicEnumMetaData>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](MagicEnumMetaData record, kiln::kla::DataFileContext&,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<MagicEnums> {
            // The builder reads no data files and cannot fail. The names are derived here at load
            // time; in the fixture `Crop` yields `Crop_to_string` and `string_to_Crop`.
            return MagicEnums{std::make_shared<MagicEnumsData>(MagicEnumsData{
                host::magic_enum_function_names(record.enum_to_string), std::move(record.enums_to_generate)})};
        });
}

void register_magic_enums_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<MagicEnums>(registry, &load_magic_enums);
}

}  // namespace velmora::assets

// The one instantiation of the record's reading, declared in the header.
template kiln::kla::KlaResult<velmora::assets::MagicEnumMetaData> kiln::kla::parse_asset_properties<velmora::assets::MagicEnumMetaData>(std::string_view);
