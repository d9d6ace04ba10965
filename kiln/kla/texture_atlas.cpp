/*
 * Reads a texture atlas's TOML properties and turns them into a loaded atlas. Placements arrive as
 * arrays of 4 or 8 u32 values. The atlas properties take four settings by hand and pass every
 * other key to the packed-image record. load_texture_atlas then converts each placement into a
 * region keyed by texture id, and decodes image data at load time only when LOAD_DATA_NOW is set.
 */
#include "kiln/kla/texture_atlas.hpp"

#include <fmt/format.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/image_loader.hpp"

namespace kiln::kla {

// Flips the vertical axis: position y is measured from the other edge of the page, and the trim
// box from the other edge of the frame. With page height 256, y 10 and h 20, the region sits at y
// 226. A frame 32 high with oy 4 and h 20 gives a trim from 8 to 28.
AtlasRegion AtlasRegion::from_placement(const Placement& p, std::uint32_t page_height) {
    AtlasRegion r;
    r.trim = {p.ox, p.fh - p.oy - p.h, p.ox + p.w, p.fh - p.oy};
    r.position = UVec2{p.x, page_height - p.y - p.h};
    r.size = UVec2{p.fw, p.fh};
    return r;
}

TomlResult<Placement> TomlRead<Placement>::read(const TomlValue& v) {
    constexpr std::string_view expectation = "a placement of 4 or 8 u32 values";
    if (!v.is(TomlKind::Array)) return anvil::unexpected(TomlError::invalid_type(v.found(), expectation, v.position()));
    const TomlArray& elements = v.as_array();
    std::array<std::uint32_t, 8> values{};
    const std::size_t n = elements.size();
    // Elements are read before the length is judged, so a non-u32 element is reported at its index
    // even in an array of the wrong length. At most 8 elements are read.
    for (std::size_t i = 0; i < n && i < 8; ++i) {
        auto r = read_toml<std::uint32_t>(elements[i]);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_index(i)));
        values[i] = *r;
    }
    if (n < 4 || (n > 4 && n < 8)) return anvil::unexpected(TomlError::invalid_length(n, expectation, v.position()));
    // Any array longer than 8 is reported with length 9, whatever its real size.
    if (n > 8) return anvil::unexpected(TomlError::invalid_length(9, expectation, v.position()));
    const auto& a = values;
    // The short form is an untrimmed frame: the frame size equals w and h, and both offsets are
    // zero.
    if (n == 4) return Placement{a[0], a[1], a[2], a[3], a[2], a[3], 0, 0};
    return Placement{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}

TomlResult<UVec2> read_exact_u32_pair(const TomlValue& v) {
    auto pair = read_toml_pair<std::uint32_t>(v, true);
    if (!pair) return anvil::unexpected(std::move(pair).error());
    return UVec2{(*pair)[0], (*pair)[1]};
}

TomlResult<TextureAtlasMetaProperties> TomlRead<TextureAtlasMetaProperties>::read(const TomlValue& v) {
    // A date-time is accepted because it reads as a one-entry table, whose key then falls through
    // to the packed-image record.
    if (!v.is(TomlKind::Table) && !v.is(TomlKind::DateTime))
        return anvil::unexpected(TomlError::invalid_type(v.found(), "struct TextureAtlasMetaProperties", v.position()));
    TextureAtlasMetaProperties out;
    bool seen_filter = false, seen_wrap = false, seen_mipmap = false, seen_srgb = false;
    TomlTable set_aside;
    // Reads one setting into `slot`, refusing a second occurrence (through the other name).
    auto setting = [](auto& slot, bool& seen, std::string_view name, const TomlEntry& e) -> std::optional<TomlError> {
        if (seen) return TomlError::duplicate_field(name, e.key_position);
        seen = true;
        auto r = read_toml<std::remove_reference_t<decltype(slot)>>(e.value);
        if (!r) return std::move(std::move(r).error().in_key(e.key));
        slot = *r;
        return std::nullopt;
    };
    for (const TomlEntry& e : table_entries(v)) {
        std::optional<TomlError> error;
        if (e.key == "filter_kind" || e.key == "filter") error = setting(out.filter_kind, seen_filter, "filter_kind", e);
        else if (e.key == "texture_wrap" || e.key == "wrap") error = setting(out.texture_wrap, seen_wrap, "texture_wrap", e);
        else if (e.key == "mipmap_filter_kind") error = setting(out.mipmap_filter_kind, seen_mipmap, "mipmap_filter_kind", e);
        else if (e.key == "srgb") error = setting(out.srgb, seen_srgb, "srgb", e);
        else set_aside.push_back(e);
        if (error) return anvil::unexpected(std::move(*error));
    }
    auto packed = read_record_entries<PackedImageSerialization>(set_aside, v.position());
    if (!packed) return anvil::unexpected(std::move(packed).error());
    out.packed = std::move(*packed);
    return out;
}

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_texture_atlas(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                                std::string text, MetaPath meta_path, LoadFlags flags) {
    auto props = parse_asset_properties<TextureAtlasMetaProperties>(text);
    if (!props) return anvil::unexpected(std::move(props).error());
    // The read files are taken from this context only after any image load, so files read while
    // decoding are part of the entry.
    DataFileContext context(*reader, meta_path, has_flag(flags, KEEP_SOURCE_FILES));
    std::optional<AnimationBin> image;
    if (has_flag(flags, LOAD_DATA_NOW)) {
        auto decoded = load_image(context);
        if (!decoded) return anvil::unexpected(std::move(decoded).error());
        image = std::move(*decoded);
    }
    auto atlas = std::make_shared<TextureAtlas>();
    atlas->dimensions = props->packed.dimensions;
    atlas->texture_wrap = props->texture_wrap;
    atlas->filter_kind = props->filter_kind;
    atlas->mipmap_filter_kind = props->mipmap_filter_kind;
    atlas->srgb = props->srgb;
    for (const SerializedImagePosition& position : props->packed.animations) {
        // Regions are flipped against the atlas height taken from the packed dimensions. One
        // region is shared by every texture id listed for the placement.
        const AtlasRegion region = AtlasRegion::from_placement(position.placement, atlas->dimensions.y);
        // A later entry naming the same id wins.
        for (const TextureId& id : position.texture_ids) atlas->placements.insert_or_assign(id, region);
    }
    // Dimensions can only be checked against an image decoded here, so without LOAD_DATA_NOW the
    // CHECK_IMAGE_DIMENSIONS flag has no effect.
    if (image && has_flag(flags, CHECK_IMAGE_DIMENSIONS)) {
        if (auto ok = atlas->check_dimensions(*image); !ok) return anvil::unexpected(std::move(ok).error());
    }
    std::vector<std::string> files = context.take_read_files();
    return make_entry(std::move(meta), std::move(meta_path), std::move(files), TextureAtlasAsset{std::move(image), std::move(atlas)});
}

KlaResult<void> load_payload_images(AssetContainer<TextureAtlasAsset>& container, const AssetLoader& loader,
                                    AssetDatabase& db) {
    return decode_missing_images(container, loader, db.source_files() != nullptr);
}

}  // namespace kiln::kla
