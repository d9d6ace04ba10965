/*
 * Builds the World's start-time tables from an asset database and turns a texture region into a
 * frame placement. FileNameIndex keeps its pairs in a vector, in insertion order, and a hash map
 * from each name to its position in that vector. Its transparent hash lets string_view lookups run
 * without building a string. The region table is filled in two passes, atlases then animations,
 * and that order decides which entry wins for an id found in both.
 */
#include "velmora/world/start_tables.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kiln/kla/shape.hpp"

namespace velmora::world {

bool FileNameIndex::insert(std::string name, kla::AssetId id) {
    // Checking first keeps the vector and the map in step: a duplicate leaves both untouched.
    if (index_.find(std::string_view(name)) != index_.end()) return false;
    // The map's value is the position the pair is about to take, 0 for the first name. The name is
    // copied here before it is moved into the vector; swapping these lines would leave the key
    // empty.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), id);
    return true;
}

std::optional<kla::AssetId> FileNameIndex::find(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return entries_[it->second].second;
}

kla::KlaResult<void> index_by_file_name(FileNameIndex& index, const kla::MetaPath& meta_path, kla::AssetId id) {
    const std::string_view name = meta_path.asset_name();
    // The duplicate check is done here rather than through insert's false so the error can give
    // both ids; the insert below then always succeeds.
    if (const std::optional<kla::AssetId> existing = index.find(name))
        return anvil::unexpected(anvil::util::ErrorReport(
            fmt::format("{} and {} both have the same file_name", kla::to_hex(*existing), kla::to_hex(id))));
    index.insert(std::string(name), id);
    return {};
}

kla::KlaResult<FileNameIndex> build_file_name_index(const kla::AssetDatabase& db) {
    FileNameIndex index;
    for (const auto& container : db.registry().containers()) {
        const std::string_view kind = container->kind_name();
        // The kind name must match one of the indexed kinds exactly; other containers are skipped.
        if (std::find(std::begin(kIndexedKinds), std::end(kIndexedKinds), kind) == std::end(kIndexedKinds)) continue;
        for (const auto& [meta_path, id] : container->meta_paths())
            if (auto r = index_by_file_name(index, meta_path, id); !r) return anvil::unexpected(std::move(r.error()));
    }
    return index;
}

SpriteShapeTable build_sprite_shapes(const kla::AssetDatabase& db) {
    SpriteShapeTable table;
    db.container<kla::ShapeAsset>().for_each([&](const auto& entry) {
        for (const kla::AssetId sprite : entry.meta.required_assets) table.insert_or_assign(sprite, entry.meta.id);
    });
    return table;
}

TextureRegionTable build_texture_regions(const kla::AssetDatabase& db) {
    TextureRegionTable table;
    db.container<kla::TextureAtlasAsset>().for_each([&](const auto& entry) {
        if (!entry.payload.atlas) return;
        const kla::UVec2 page = entry.payload.atlas->dimensions;
        for (const auto& [texture, region] : entry.payload.atlas->placements)
            table.insert_or_assign(texture, AtlasFrame{region, page});
    });
    db.container<kla::AnimationAsset>().for_each([&](const auto& entry) {
        const kla::Animation* animation = entry.payload.animation.get();
        if (!animation) return;
        for (uint32_t i = 0; i < animation->frame_len; ++i) {
            const std::optional<kla::FrameRect> rect = animation->frame_rect(i);
            if (!rect) break;  // no frames per row: nothing can be placed
            // Frame i of an animation is keyed by the animation's id and i.
            table.try_emplace(kla::TextureId{entry.meta.id, i}, StripFrame{*rect, animation->dimensions});
        }
    });
    return table;
}

FramePlacement frame_placement(const TextureRegion& region) {
    // A strip frame is never trimmed: it spans its whole rectangle. A 16×16 frame at (32, 0) in a
    // 64×16 strip gives {0, 0, 16, 16, 32, 0, 64, 16}.
    if (const auto* strip = std::get_if<StripFrame>(&region))
        return FramePlacement{0, 0, strip->rect.width, strip->rect.height, strip->rect.x, strip->rect.y,
                              strip->image_size.x, strip->image_size.y};
    const AtlasFrame& atlas = std::get<AtlasFrame>(region);
    const auto& trim = atlas.region.trim;  // left, bottom, right, top, rows from the bottom
    return FramePlacement{trim[0], trim[1], trim[2], trim[3], atlas.region.position.x, atlas.region.position.y,
                          atlas.page_size.x, atlas.page_size.y};
}

}  // namespace velmora::world
