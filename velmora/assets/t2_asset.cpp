#include "velmora/assets/t2_asset.hpp"

#include "velmora/assets/kind_files.hpp"
#include "velmora/assets/meta_maps.hpp"

namespace kiln::kla {

TomlResult<velmora::assets::FactTable> TomlRead<velmora::assets::FactTable>::read(const TomlValue& v) {
    auto map = velmora::assets::read_table_only_map<TomlValue>(v);
    if (!map) return anvil::unexpected(std::move(map).error());
    return velmora::assets::FactTable{std::move(*map)};
}

}  // namespace kiln::kla

namespace velmora::assets {

LoadedEntry load_t2(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                    kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<T2Asset>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](T2Asset record, kiln::kla::DataFileContext& context, kiln::kla::LoadFlags) -> kiln::kla::KlaResult<T2> {
            auto sources = list_kind_files(context, kT2Suffixes);
            if (!sources) return anvil::unexpected(std::move(sources).error());
            return T2{std::make_shared<T2Asset>(std::move(record)), std::move(*sources)};
        });
}

void register_t2_kind(kiln::kla::AssetKindRegistry& registry) { register_game_kind<T2>(registry, &load_t2); }

}  // namespace velmora::assets
