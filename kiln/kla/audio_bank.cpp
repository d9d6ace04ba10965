/*
 * Loads the two audio bank kinds through one template. It parses the kind's properties from the
 * meta text, then reads the single data file beside the meta file by extension. It then wraps the
 * properties and the raw bytes in an erased asset entry. The two entry points differ only in their
 * types and extension.
 */
#include "kiln/kla/audio_bank.hpp"

#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

namespace {

template <class Properties, class Payload>
KlaResult<std::unique_ptr<ErasedAssetEntry>> load_bank(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                       const std::string& text, MetaPath meta_path, LoadFlags flags,
                                                       std::string_view ext) {
    // Properties are parsed before any file is read, so bad meta text fails without touching the
    // reader.
    auto props = parse_asset_properties<Properties>(text);
    if (!props) return anvil::unexpected(std::move(props).error());
    // The context borrows `*reader`, which lives until this function returns.
    DataFileContext context(*reader, meta_path, has_flag(flags, KEEP_SOURCE_FILES));
    auto bytes = read_data_file(context, ext);
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    // Empty unless KEEP_SOURCE_FILES was set; otherwise it holds the one data file path read
    // above.
    std::vector<std::string> files = context.take_read_files();
    return make_entry(std::move(meta), std::move(meta_path), std::move(files),
                      Payload{std::make_shared<Properties>(*props), std::move(*bytes)});
}

}  // namespace

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_audio_bank(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                             std::string text, MetaPath meta_path, LoadFlags flags) {
    return load_bank<AudioBank, AudioBankAsset>(std::move(reader), std::move(meta), text, std::move(meta_path), flags, "bank");
}

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_audio_strings(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                                std::string text, MetaPath meta_path, LoadFlags flags) {
    // Same path as the bank loader; only the record type, payload type and extension differ.
    return load_bank<AudioStrings, AudioStringsAsset>(std::move(reader), std::move(meta), text, std::move(meta_path), flags,
                                                      "strings.bank");
}

}  // namespace kiln::kla
