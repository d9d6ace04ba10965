#pragma once
// Image loading for the Animation and TextureAtlas kinds: "<name>.ktx2" when it can be read,
// else "<name>.png", decoded into an `AnimationBin` (B, G, R, A pixels, bottom row first).
// KTX2 level data is passed on as stored (after Zstandard decompression), so those files must
// already hold that layout.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/meta_path.hpp"
#include "kiln/kla/png_codec.hpp"

namespace kiln::kla {

KlaResult<AnimationBin> load_image(DataFileContext& context);

// A PNG file: 8-bit RGB or RGBA after expansion (palettes, low bit depths and transparency
// chunks expanded; 16-bit kept, and refused). `meta_path` names the asset in messages.
KlaResult<AnimationBin> load_png(std::span<const std::uint8_t> bytes, const MetaPath& meta_path);

// A KTX2 file in VK_FORMAT_R8G8B8A8_SRGB, plain or Zstandard-supercompressed.
KlaResult<AnimationBin> load_ktx2(std::span<const std::uint8_t> bytes);

// Decodes the image of every entry of an image kind that has none yet, in container order; the
// first failure stops the pass (entries handled before keep their images). With `keep_read_files`
// the files read replace an entry's source-file list.
template <class Payload>
KlaResult<void> decode_missing_images(AssetContainer<Payload>& container, const AssetLoader& loader,
                                      bool keep_read_files) {
    std::optional<anvil::util::ErrorReport> failure;
    container.for_each_mut([&](AssetEntry<Payload>& entry) {
        if (failure || entry.payload.image) return;
        const std::unique_ptr<BinaryReader> reader = loader.binary_reader();
        DataFileContext context(*reader, entry.meta_path, keep_read_files);
        auto image = load_image(context);
        if (!image) {
            failure = std::move(image).error();
            return;
        }
        entry.payload.image = std::move(*image);
        if (keep_read_files) entry.source_files = context.take_read_files();
    });
    if (failure) return anvil::unexpected(std::move(*failure));
    return {};
}

}  // namespace kiln::kla
