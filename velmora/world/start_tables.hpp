#pragma once
// The World's lookup tables built once at start from the asset database: the index of assets by
// file name, the sprite mask table (animation id → its collision Shape's id) and the region of
// every atlas image and animation frame.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/meta_path.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kla/texture_id.hpp"

namespace velmora::world {

namespace kla = kiln::kla;

// Asset name → asset id for the kinds scripts name by file name, in insertion order.
class FileNameIndex {
public:
    // False (and nothing changes) when the name is already there.
    bool insert(std::string name, kla::AssetId id);
    std::optional<kla::AssetId> find(std::string_view name) const;
    const std::vector<std::pair<std::string, kla::AssetId>>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::pair<std::string, kla::AssetId>> entries_;
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
};

// The kinds the file-name index covers.
inline constexpr std::string_view kIndexedKinds[] = {"GmDataFile", "GmTileset", "Animation", "Font", "VelmoraRoom"};

// One insertion: the meta path's asset name maps to `id`. A name already indexed fails with
// "{} and {} both have the same file_name" (the stored id, then the new one, in hexadecimal).
kla::KlaResult<void> index_by_file_name(FileNameIndex& index, const kla::MetaPath& meta_path, kla::AssetId id);

// Every asset of the indexed kinds, container by container in registration order.
kla::KlaResult<FileNameIndex> build_file_name_index(const kla::AssetDatabase& db);

// Animation id → the id of the Shape that lists it among its required assets; a later shape
// listing the same animation replaces the earlier one.
using SpriteShapeTable = std::unordered_map<kla::AssetId, kla::AssetId>;
SpriteShapeTable build_sprite_shapes(const kla::AssetDatabase& db);

// Where an image lies: its placement in an atlas page, or a frame of an animation strip.
struct StripFrame {
    kla::FrameRect rect;
    kla::UVec2 image_size;
    bool operator==(const StripFrame&) const = default;
};
// A placement in an atlas page, with the page's size.
struct AtlasFrame {
    kla::AtlasRegion region;
    kla::UVec2 page_size;
    bool operator==(const AtlasFrame&) const = default;
};
using TextureRegion = std::variant<AtlasFrame, StripFrame>;
using TextureRegionTable = std::unordered_map<kla::TextureId, TextureRegion>;

// Where a frame's pixels lie in its texture, in the texture's rows: the frame's rectangle (left,
// top, right, bottom; a trimmed atlas image keeps only part of its frame), the rectangle's corner
// in the texture and the texture's size.
struct FramePlacement {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t x = 0, y = 0;
    uint32_t page_width = 0, page_height = 0;
    bool operator==(const FramePlacement&) const = default;
};
FramePlacement frame_placement(const TextureRegion& region);

// Atlas placements first (a later atlas replaces an earlier one's entry), then every animation
// frame whose id no atlas placed. An animation without frames per row adds nothing.
TextureRegionTable build_texture_regions(const kla::AssetDatabase& db);

}  // namespace velmora::world
