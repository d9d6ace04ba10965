#pragma once
// The texture store: every texture of the game in one slot store, and a map from each
// `TextureId` (an asset id and a frame) to the region of the texture that holds that image.
// Sprite strips, atlas pages and glyph pages are mapped by id; framebuffer attachments are kept
// by their slot key alone.
//
// Slot keys are generational: a key whose texture was removed never names the texture that
// later takes its slot. A texture is deleted when the last id mapped to it goes, whether by
// `remove` or by another texture taking the id over; attachments, mapped by no id, stay until
// their framebuffer takes them out.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "anvil/util/id_map.hpp"
#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/klr/region.hpp"
#include "kiln/klr/region_map.hpp"
#include "kiln/klr/texture.hpp"

namespace kiln::klr {

// One id to map, as an insert takes it.
struct RegionPlacement {
    kla::TextureId id;
    TrimRect trim = kUntrimmed;
    kla::UVec2 position;
    kla::UVec2 size;
};

struct ResolvedTexture {
    GLuint texture = 0;
    TextureKey key;
    kla::UVec2 position;
    TrimRect trim;
    kla::UVec2 texture_size;
};

// How a draw record names its image.
using TextureRef = std::variant<TextureKey, kla::TextureId>;

// A sprite strip's frames laid out row by row.
struct FrameLayout {
    kla::UVec2 frame_size;
    std::uint32_t columns = 0;
    std::uint32_t frame_count = 0;
};

class TextureManager {
public:
    // One texture, mapped by one id or by none (single images, glyph pages).
    kla::KlaResult<TextureKey> insert_texture(const GlContext& context, std::string_view label,
                                              const TextureUpload& upload,
                                              const std::optional<RegionPlacement>& region = std::nullopt);
    // One texture, many ids (the frames of a strip).
    kla::KlaResult<TextureKey> insert_with_regions(const GlContext& context, std::string_view label,
                                                   const TextureUpload& upload,
                                                   std::span<const RegionPlacement> regions);
    // One atlas page and every image packed into it.
    kla::KlaResult<TextureKey> insert_atlas(const GlContext& context, std::string_view label,
                                            const TextureUpload& upload,
                                            const std::unordered_map<kla::TextureId, kla::AtlasRegion>& placements);
    // Stores a texture made elsewhere and maps frames [first, end) of the strip `animation`.
    // Frames past the strip's count and a layout without columns are broken invariants of a
    // loaded animation and stop the program.
    TextureKey insert_animation_frames(Texture texture, const FrameLayout& layout, kla::AssetId animation,
                                       std::uint32_t first, std::uint32_t end);
    // Stores a framebuffer attachment, mapped by no id.
    TextureKey insert_attachment(Texture texture);
    // Takes a texture out by its key (an attachment being replaced); an empty slot stops the
    // program with "invalid key".
    Texture take(TextureKey key);

    std::optional<ResolvedTexture> get(kla::TextureId id) const;
    std::optional<ResolvedTexture> resolve(const TextureRef& ref) const;
    bool lookup(kla::TextureId id) const { return regions_.contains(id); }
    // Unmaps the id; deletes its texture when no other id maps to it.
    void remove(kla::TextureId id);

    const Texture* texture(TextureKey key) const;
    std::size_t texture_count() const { return textures_.size(); }
    std::size_t region_count() const { return regions_.size(); }
    bool has_regions() const { return !regions_.empty(); }

private:
    struct Stored {
        Texture texture;
        std::uint32_t regions = 0;  // ids mapped to this texture
    };

    TextureKey store(Texture texture);
    void map(const RegionPlacement& placement, TextureKey key);
    void release_region(TextureKey key);

    anvil::util::IdMap<Stored, TextureKey> textures_;
    RegionMap regions_;
};

}  // namespace kiln::klr
