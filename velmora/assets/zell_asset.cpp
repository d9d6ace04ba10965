/*
 * Loads the `Zell` kind. The load callback first parses the meta text's asset properties, which
 * hold none. It then reads the "<name>.zell" data file through a context over the entry's reader,
 * parses it and converts it into a JSON value tree. The entry holds that tree in shared ownership,
 * together with the files the context read. Registration enters the callback under the kind's name
 * and adds the kind's container.
 */
#include "velmora/assets/zell_asset.hpp"

#include <utility>

#include "kiln/kla/meta_file.hpp"
#include "zell/json_tree.hpp"
#include "zell/parser.hpp"

namespace velmora::assets {

using kiln::kla::KlaResult;

KlaResult<anvil::stdlib::JsonValue> load_zell_asset(kiln::kla::DataFileContext& context) {
    auto text = kiln::kla::read_data_file_with_ext(context, "zell", kiln::kla::kMaxSourceFileSize);
    if (!text) return anvil::unexpected(std::move(text).error());
    // The data path is what parse diagnostics name the file by.
    const std::string file_name = context.meta_path.data_path("zell");
    return zell::to_json_tree(zell::parse(*text, file_name));
}

KlaResult<std::unique_ptr<kiln::kla::ErasedAssetEntry>> load_zell_kind(std::unique_ptr<kiln::kla::BinaryReader> reader,
                                                                       kiln::kla::MetaProperties meta, std::string text,
                                                                       kiln::kla::MetaPath meta_path,
                                                                       kiln::kla::LoadFlags flags) {
    auto props = kiln::kla::parse_asset_properties<kiln::kla::NoAssetProperties>(text);
    // A bad property section stops the load before any data file is read.
    if (!props) return anvil::unexpected(std::move(props).error());
    // The KEEP_SOURCE_FILES flag decides how the context keeps source files; the files it read go
    // to the entry below.
    kiln::kla::DataFileContext context(*reader, meta_path, kiln::kla::has_flag(flags, kiln::kla::KEEP_SOURCE_FILES));
    auto tree = load_zell_asset(context);
    if (!tree) return anvil::unexpected(std::move(tree).error());
    return kiln::kla::make_entry(std::move(meta), std::move(meta_path), context.take_read_files(),
                                 Zell{std::make_shared<anvil::stdlib::JsonValue>(std::move(*tree))});
}

void register_zell_kind(kiln::kla::AssetKindRegistry& registry) {
    registry.register_kind(Zell::kind_name, &load_zell_kind);
    registry.add_container<Zell>();
}

}  // namespace velmora::assets
