#include "velmora/assets/magic_enums.hpp"

namespace velmora::assets {

LoadedEntry load_magic_enums(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<MagicEnumMetaData>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](MagicEnumMetaData record, kiln::kla::DataFileContext&,
           kiln::kla::LoadFlags) -> kiln::kla::KlaResult<MagicEnums> {
            return MagicEnums{std::make_shared<MagicEnumsData>(MagicEnumsData{
                host::magic_enum_function_names(record.enum_to_string), std::move(record.enums_to_generate)})};
        });
}

void register_magic_enums_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<MagicEnums>(registry, &load_magic_enums);
}

}  // namespace velmora::assets
