#include "kiln/kla/font.hpp"

#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_font(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                       std::string text, MetaPath meta_path, LoadFlags flags) {
    auto font = parse_asset_properties<Font>(text);
    if (!font) return anvil::unexpected(std::move(font).error());
    DataFileContext context(*reader, meta_path, has_flag(flags, KEEP_SOURCE_FILES));
    // The .otf is only the fallback for a missing .ttf: a .ttf that is there but cannot be read
    // (a damaged archive entry, an archive changed while it was read) is reported as itself.
    auto bytes = read_data_file(context, "ttf");
    if (!bytes && is_missing_file(bytes.error())) bytes = read_data_file(context, "otf");
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    std::vector<std::string> files = context.take_read_files();
    return make_entry(std::move(meta), std::move(meta_path), std::move(files),
                      FontAsset{std::make_shared<Font>(*font),
                                std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes))});
}

}  // namespace kiln::kla
