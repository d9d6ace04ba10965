#include "velmora/assets/gm_data_file.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velmora/assets/log.hpp"

namespace velmora::assets {

using kiln::kla::KlaResult;

namespace {

struct DataFileBytes {
    kiln::kla::Bytes bytes;
    bool from_json;
};

KlaResult<DataFileBytes> read_json_else_bin(kiln::kla::DataFileContext& context) {
    // Only a read that succeeds records its path, so a missing file leaves no trace. One that is
    // there but cannot be read (a folder, a FIFO, no access) is said with its path and cause:
    // passed over for the binary file with a warning, or, when that fails too, as the error, for
    // "No file" would be wrong.
    auto json = kiln::kla::read_data_file(context, "json", kiln::kla::kMaxJsonDataFileSize);
    if (json) return DataFileBytes{std::move(*json), true};
    auto bin = kiln::kla::read_data_file(context, "bin");
    if (bin) {
        if (!kiln::kla::is_missing_file(json.error()))
            assets_log().warn("{}; \"{}.bin\" is used instead", fmt::join(json.error().chain(), ": "),
                              context.meta_path.asset_name());
        return DataFileBytes{std::move(*bin), false};
    }
    if (!kiln::kla::is_missing_file(json.error())) return anvil::unexpected(std::move(json).error());
    if (!kiln::kla::is_missing_file(bin.error())) return anvil::unexpected(std::move(bin).error());
    const std::string_view name = context.meta_path.asset_name();
    return anvil::unexpected(anvil::util::ErrorReport(fmt::format("No file \"{}.json\"or \"{}.bin\"", name, name)));
}

}  // namespace

KlaResult<kiln::kla::Bytes> load_gm_data_file(kiln::kla::DataFileContext& context) {
    auto read = read_json_else_bin(context);
    if (!read) return anvil::unexpected(std::move(read).error());
    return std::move(read->bytes);
}

LoadedEntry load_gm_data_file_kind(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                                   std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext& context,
           kiln::kla::LoadFlags) -> KlaResult<GmDataFile> {
            auto read = read_json_else_bin(context);
            if (!read) return anvil::unexpected(std::move(read).error());
            return GmDataFile{std::make_shared<kiln::kla::Bytes>(std::move(read->bytes)), read->from_json};
        });
}

void register_gm_data_file_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<GmDataFile>(registry, &load_gm_data_file_kind);
}

}  // namespace velmora::assets
