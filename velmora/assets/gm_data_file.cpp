#include "velmora/assets/gm_data_file.hpp"

#include <fmt/format.h>

namespace velmora::assets {

using kiln::kla::KlaResult;

KlaResult<kiln::kla::Bytes> load_gm_data_file(kiln::kla::DataFileContext& context) {
    // Only a read that succeeds records its path, so neither failure leaves a trace.
    if (auto json = kiln::kla::read_data_file(context, "json")) return std::move(*json);
    if (auto bin = kiln::kla::read_data_file(context, "bin")) return std::move(*bin);
    const std::string_view name = context.meta_path.asset_name();
    return anvil::unexpected(anvil::util::ErrorReport(fmt::format("No file \"{}.json\"or \"{}.bin\"", name, name)));
}

LoadedEntry load_gm_data_file_kind(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext& context,
           kiln::kla::LoadFlags) -> KlaResult<GmDataFile> {
            if (auto json = kiln::kla::read_data_file(context, "json"))
                return GmDataFile{std::make_shared<kiln::kla::Bytes>(std::move(*json)), true};
            auto bytes = load_gm_data_file(context);
            if (!bytes) return anvil::unexpected(std::move(bytes).error());
            return GmDataFile{std::make_shared<kiln::kla::Bytes>(std::move(*bytes)), false};
        });
}

void register_gm_data_file_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<GmDataFile>(registry, &load_gm_data_file_kind);
}

}  // namespace velmora::assets
