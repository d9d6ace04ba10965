#pragma once
// The TextureAtlas asset: one packed image (an atlas page) holding many smaller images, each known
// by one or more `TextureId`s, with the page's size and texture settings. Its image lies beside
// the meta file as "<name>.ktx2" or "<name>.png".

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

// Where a packed image lies, as written: x, y, w, h in the page (from its top-left corner), and
// the whole frame fw, fh with the packed part at ox, oy inside it.
struct Placement {
    std::uint32_t x = 0, y = 0, w = 0, h = 0, fw = 0, fh = 0, ox = 0, oy = 0;
    bool operator==(const Placement&) const = default;
};

// A placement as the texture store uses it, vertical coordinates counted from the bottom:
// `trim` (left, bottom, right, top) in frame pixels, `position` of the packed part's bottom-left
// corner in the page, `size` of the whole frame. Computed in wrapping 32-bit arithmetic.
struct AtlasRegion {
    std::array<std::uint32_t, 4> trim{};
    UVec2 position;
    UVec2 size;
    bool operator==(const AtlasRegion&) const = default;

    static AtlasRegion from_placement(const Placement& p, std::uint32_t page_height);
};

struct SerializedImagePosition {
    std::vector<TextureId> texture_ids;
    Placement placement;
};

struct PackedImageSerialization {
    std::vector<SerializedImagePosition> animations;
    UVec2 dimensions;
};

struct TextureAtlasMetaProperties {
    TextureFilterKind filter_kind = TextureFilterKind::Nearest;
    TextureWrap texture_wrap = TextureWrap::Repeat;
    TextureFilterKind mipmap_filter_kind = TextureFilterKind::Nearest;
    bool srgb = true;
    PackedImageSerialization packed;
};

// 4 values (x, y, w, h: the frame is the packed image) or 8.
template <>
struct TomlRead<Placement> {
    static TomlResult<Placement> read(const TomlValue& v);
};

template <>
struct TomlRecord<SerializedImagePosition> {
    static constexpr std::string_view name = "SerializedImagePosition";
    static constexpr auto fields = std::tuple{
        toml_field<&SerializedImagePosition::texture_ids>("texture_ids"),
        toml_field<&SerializedImagePosition::placement>("placement"),
    };
};

// Exactly two u32 values.
TomlResult<UVec2> read_exact_u32_pair(const TomlValue& v);

template <>
struct TomlRecord<PackedImageSerialization> {
    static constexpr std::string_view name = "PackedImageSerialization";
    static constexpr auto fields = std::tuple{
        toml_field<&PackedImageSerialization::animations>("animations"),
        toml_field<&PackedImageSerialization::dimensions>("dimensions", &read_exact_u32_pair),
    };
};

// The texture settings are read as the keys come; every other key is set aside and read as the
// `PackedImageSerialization` afterwards.
template <>
struct TomlRead<TextureAtlasMetaProperties> {
    static TomlResult<TextureAtlasMetaProperties> read(const TomlValue& v);
};

struct TextureAtlas {
    std::unordered_map<TextureId, AtlasRegion> placements;
    UVec2 dimensions;
    TextureWrap texture_wrap = TextureWrap::Repeat;
    TextureFilterKind filter_kind = TextureFilterKind::Nearest;
    TextureFilterKind mipmap_filter_kind = TextureFilterKind::Nearest;
    bool srgb = true;

    KlaResult<void> check_dimensions(const AnimationBin& bin) const { return check_image_dimensions(bin, dimensions); }
};

// The TextureAtlas kind's payload.
struct TextureAtlasAsset {
    static constexpr std::string_view kind_name = "TextureAtlas";
    static constexpr bool engine_kind = true;
    using Shared = TextureAtlas;

    std::optional<AnimationBin> image;  // absent until decoded
    std::shared_ptr<TextureAtlas> atlas;

    std::shared_ptr<TextureAtlas>& shared() { return atlas; }
    const std::shared_ptr<TextureAtlas>& shared() const { return atlas; }
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_texture_atlas(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                                std::string text, MetaPath meta_path, LoadFlags flags);

KlaResult<void> load_payload_images(AssetContainer<TextureAtlasAsset>& container, const AssetLoader& loader,
                                    AssetDatabase& db);

}  // namespace kiln::kla
