/*
 * Loaders and registration for the Gml and Fiddle kinds. Both loaders go through load_folder_kind,
 * which calls load_game_kind with no asset properties. Its payload is built from list_kind_files
 * over the kind's suffixes and size cap. Each register function ties a kind to its loader.
 */
#include "velmora/assets/folder_kinds.hpp"

#include "velmora/assets/kind_files.hpp"

namespace velmora::assets {

namespace {

template <class Payload, std::size_t N>
LoadedEntry load_folder_kind(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                             const std::string& text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags,
                             const std::array<std::string_view, N>& suffixes, std::uint64_t max_size) {
    return load_game_kind<kiln::kla::NoAssetProperties>(
        std::move(reader), std::move(meta), text, std::move(meta_path), flags,
        [&](kiln::kla::NoAssetProperties, kiln::kla::DataFileContext& context,
            kiln::kla::LoadFlags) -> kiln::kla::KlaResult<Payload> {
            Payload payload;
            std::vector<std::string>* not_text = nullptr;
            // Checked at compile time: Gml has `not_text` and collects the files that are not text
            // into it. Fiddle has none, so the listing gets a null pointer.
            if constexpr (requires { payload.not_text; }) not_text = &payload.not_text;
            auto files = list_kind_files(context, suffixes, max_size, not_text);
            // A listing error fails the whole asset; no partial payload is kept.
            if (!files) return anvil::unexpected(std::move(files).error());
            // The listing is moved into a shared SourceFiles, which is what the kind's shared()
            // hands out.
            payload.files = std::make_shared<SourceFiles>(std::move(*files));
            return payload;
        });
}

}  // namespace

LoadedEntry load_gml(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta, std::string text,
                     kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    // Scripts are capped at the source-file size limit.
    return load_folder_kind<Gml>(std::move(reader), std::move(meta), text, std::move(meta_path), flags, kGmlSuffixes,
                                 kiln::kla::kMaxSourceFileSize);
}

LoadedEntry load_fiddle(std::unique_ptr<kiln::kla::BinaryReader> reader, kiln::kla::MetaProperties meta,
                        std::string text, kiln::kla::MetaPath meta_path, kiln::kla::LoadFlags flags) {
    // TOML files take the TOML size limit instead.
    return load_folder_kind<Fiddle>(std::move(reader), std::move(meta), text, std::move(meta_path), flags,
                                    kFiddleSuffixes, kiln::kla::kMaxTomlFileSize);
}

void register_gml_kind(kiln::kla::AssetKindRegistry& registry) { register_game_kind<Gml>(registry, &load_gml); }

void register_fiddle_kind(kiln::kla::AssetKindRegistry& registry) {
    register_game_kind<Fiddle>(registry, &load_fiddle);
}

}  // namespace velmora::assets
