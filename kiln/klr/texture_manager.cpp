/*
 * Keeps textures in generational slots, each with a count of the ids mapped to it, and maps each
 * TextureId to a region of one slot. Inserts create or take a texture, store it with a count of 0,
 * then map ids through map, which raises the count. remove and remapping lower it through
 * release_region, which deletes the texture at 0. A texture stored with no ids stays until take
 * removes it.
 */
#include "kiln/klr/texture_manager.hpp"

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "kiln/klr/log.hpp"

namespace kiln::klr {

namespace {

// The error names the label in quotes; the label is set only on a texture that was created.
kla::KlaResult<Texture> create_labelled(const GlContext& context, std::string_view label, const TextureUpload& upload) {
    auto texture = Texture::create(context, upload);
    if (!texture) return anvil::unexpected(std::move(texture).error().context(fmt::format("texture {:?}", label)));
    texture->with_label(label);
    return texture;
}

}  // namespace

TextureKey TextureManager::store(Texture texture) { return textures_.insert(Stored{std::move(texture), 0}); }

void TextureManager::map(const RegionPlacement& placement, TextureKey key) {
    Stored& stored = textures_[key];
    // The region records the texture's size at mapping time; key is expected to name a stored
    // texture.
    const Region region{placement.trim, placement.position, placement.size, stored.texture.size(), key};
    auto [present, inserted] = regions_.try_emplace(placement.id, region);
    // Counted before the duplicate check, so the new texture gains the id either way. When the id
    // already pointed at another texture, that texture loses a count and may be deleted; remapping
    // to the same key nets zero.
    ++stored.regions;
    if (inserted) return;
    texture_manager_log().error("TextureManager already contained `{}`. We will use this new Texture instead.",
                                placement.id.debug());
    const TextureKey old = present->key;
    *present = region;
    release_region(old);
}

void TextureManager::release_region(TextureKey key) {
    Stored* stored = textures_.get(key);
    if (stored == nullptr) anvil::fatal("invalid key");
    // Only reaching 0 deletes; a slot stored with a count of 0 is never reached here.
    if (--stored->regions == 0) textures_.remove(key);
}

kla::KlaResult<TextureKey> TextureManager::insert_texture(const GlContext& context, std::string_view label,
                                                          const TextureUpload& upload,
                                                          const std::optional<RegionPlacement>& region) {
    const TextureKey key = store(ANVIL_TRY(create_labelled(context, label, upload)));
    if (region) map(*region, key);
    return key;
}

kla::KlaResult<TextureKey> TextureManager::insert_with_regions(const GlContext& context, std::string_view label,
                                                               const TextureUpload& upload,
                                                               std::span<const RegionPlacement> regions) {
    const TextureKey key = store(ANVIL_TRY(create_labelled(context, label, upload)));
    for (const RegionPlacement& region : regions) map(region, key);
    return key;
}

kla::KlaResult<TextureKey> TextureManager::insert_atlas(
    const GlContext& context, std::string_view label, const TextureUpload& upload,
    const std::unordered_map<kla::TextureId, kla::AtlasRegion>& placements) {
    const TextureKey key = store(ANVIL_TRY(create_labelled(context, label, upload)));
    for (const auto& [id, placement] : placements) {
        // The atlas's four trim values are copied in order into a TrimRect.
        const TrimRect trim{placement.trim[0], placement.trim[1], placement.trim[2], placement.trim[3]};
        map(RegionPlacement{id, trim, placement.position, placement.size}, key);
    }
    return key;
}

TextureKey TextureManager::insert_animation_frames(Texture texture, const FrameLayout& layout, kla::AssetId animation,
                                                   std::uint32_t first, std::uint32_t end) {
    if (layout.columns == 0) anvil::fatal("a sprite strip with no columns");
    if (first > end || end > layout.frame_count)
        anvil::fatal(fmt::format("frames {}..{} of a strip of {} frames", first, end, layout.frame_count));
    const TextureKey key = store(std::move(texture));
    // An empty range stores the texture with no ids.
    for (std::uint32_t i = first; i < end; ++i) {
        // Frames run row by row: with 4 columns of 16 × 8 frames, frame 6 sits at (2 × 16, 1 × 8)
        // = (32, 8).
        const kla::UVec2 position{(i % layout.columns) * layout.frame_size.x, (i / layout.columns) * layout.frame_size.y};
        map(RegionPlacement{kla::TextureId{animation, i}, kUntrimmed, position, layout.frame_size}, key);
    }
    return key;
}

TextureKey TextureManager::insert_attachment(Texture texture) { return store(std::move(texture)); }

Texture TextureManager::take(TextureKey key) {
    // Removes the slot whatever its count; regions_ is left as it is.
    auto stored = textures_.remove(key);
    if (!stored) anvil::fatal("invalid key");
    return std::move(stored->texture);
}

std::optional<ResolvedTexture> TextureManager::get(kla::TextureId id) const {
    const Region* found = regions_.find(id);
    if (found == nullptr) return std::nullopt;
    const Region& region = *found;
    const Stored* stored = textures_.get(region.key);
    // An id whose slot is empty cannot resolve to a GL name and stops the program.
    if (stored == nullptr) anvil::fatal(fmt::format("{} maps to an empty texture slot", id.debug()));
    return ResolvedTexture{stored->texture.name(), region.key, region.position, region.trim, region.texture_size};
}

std::optional<ResolvedTexture> TextureManager::resolve(const TextureRef& ref) const {
    if (const auto* id = std::get_if<kla::TextureId>(&ref)) return get(*id);
    const TextureKey key = std::get<TextureKey>(ref);
    // A key resolves to the whole texture: position 0, 0 and a trim covering its full size; a
    // stale key gives nullopt.
    if (!textures_.contains(key)) return std::nullopt;
    const Texture& t = textures_.get(key)->texture;
    return ResolvedTexture{t.name(), key, kla::UVec2{0, 0}, TrimRect{0, 0, t.width(), t.height()}, t.size()};
}

void TextureManager::remove(kla::TextureId id) {
    const Region* found = regions_.find(id);
    if (found == nullptr) return;
    // The key is copied before erase, since found points into the map.
    const TextureKey key = found->key;
    regions_.erase(id);
    release_region(key);
}

const Texture* TextureManager::texture(TextureKey key) const {
    const Stored* stored = textures_.get(key);
    return stored ? &stored->texture : nullptr;
}

}  // namespace kiln::klr
