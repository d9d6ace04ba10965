/*
 * Turns an Animation's TOML asset properties into a checked `Animation` and loads it as an asset
 * entry. The small readers (pair, duration, tags) feed `read_toml<AnimationDeserialized>`, and
 * `TomlRead<Animation>` then runs `from_deserialized`, turning its message into a reader error at
 * the value. `load_animation` parses, rejects content that cannot play, and decodes the image at
 * once only when the flags ask for it. Otherwise `load_payload_images` decodes the missing images
 * later. `frame_rect` depends on the `columns` that validation computes.
 */
#include "kiln/kla/animation.hpp"

#include <cmath>

#include <fmt/format.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/image_loader.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

TomlResult<UVec2> TomlRead<UVec2>::read(const TomlValue& v) {
    auto pair = read_toml_pair<std::uint32_t>(v, false);
    if (!pair) return anvil::unexpected(std::move(pair).error());
    return UVec2{(*pair)[0], (*pair)[1]};
}

TomlResult<AnimationDuration> TomlRead<AnimationDuration>::read(const TomlValue& v) {
    auto number = read_toml<float>(v);
    // A single number is tried first and becomes the Constant form.
    if (number) return AnimationDuration(*number);
    if (v.is(TomlKind::Array)) {
        std::vector<float> per_frame;
        bool all_numbers = true;
        for (const TomlValue& e : v.as_array()) {
            auto f = read_toml<float>(e);
            if (!f) {
                all_numbers = false;
                break;
            }
            per_frame.push_back(*f);
        }
        // An empty array passes too and yields an empty per-frame list. `from_deserialized` then
        // rejects it unless `frame_len` is 0.
        if (all_numbers) return AnimationDuration(std::move(per_frame));
    }
    // Reached for any other kind, or for an array holding a non-number.
    return anvil::unexpected(
        TomlError::custom("data did not match any variant of untagged enum AnimationDuration", v.position()));
}

TomlResult<std::optional<std::set<std::string>>> read_one_or_many_string(const TomlValue& v) {
    // A lone string becomes a one-element set. In the array form, duplicates collapse, and an
    // empty array gives an empty set rather than no value.
    if (v.is(TomlKind::String)) return std::optional<std::set<std::string>>(std::set<std::string>{v.as_string()});
    if (v.is(TomlKind::Array)) {
        std::set<std::string> many;
        bool all_strings = true;
        for (const TomlValue& e : v.as_array()) {
            if (!e.is(TomlKind::String)) {
                all_strings = false;
                break;
            }
            many.insert(e.as_string());
        }
        if (all_strings) return std::optional<std::set<std::string>>(std::move(many));
    }
    return anvil::unexpected(
        TomlError::custom("data did not match any variant of untagged enum OneOrManyString", v.position()));
}

anvil::Result<Animation, std::string> Animation::from_deserialized(const AnimationDeserialized& d) {
    Animation a;
    a.frame_size = d.frame_size;
    a.frame_len = d.frame_len;
    // When `dimensions` is absent, the frames form a single row. For example, `frame_size` [16,
    // 16] and `frame_len` 8 give [128, 16].
    if (d.dimensions) {
        a.dimensions = *d.dimensions;
    } else {
        // Both factors are 32-bit, so the 64-bit product cannot overflow; only the fit into 32
        // bits needs checking.
        const std::uint64_t width = std::uint64_t{d.frame_size.x} * d.frame_len;
        if (width > UINT32_MAX)
            return anvil::unexpected(fmt::format("`frame_size.x` {} times `frame_len` {} is wider than {} pixels",
                                                 d.frame_size.x, d.frame_len, UINT32_MAX));
        a.dimensions = UVec2{static_cast<std::uint32_t>(width), d.frame_size.y};
    }
    // A zero part divides only a zero whole, so a zero `frame_size.y` requires a zero
    // `dimensions.y`.
    auto divides = [](std::uint32_t part, std::uint32_t whole) { return part == 0 ? whole == 0 : whole % part == 0; };
    if (!divides(a.frame_size.x, a.dimensions.x))
        return anvil::unexpected(std::string("`frame_size.x` does not divide evenly into `dimensions.x`"));
    if (!divides(a.frame_size.y, a.dimensions.y))
        return anvil::unexpected(std::string("`frame_size.y` does not divide evenly into `dimensions.y`"));
    // `divides` accepts 0 into 0, so this check is still needed before the division below.
    if (a.frame_size.x == 0) return anvil::unexpected(std::string("`frame_size.x` must not be 0"));
    // For example, `dimensions.x` 128 and `frame_size.x` 16 give 8 columns.
    a.columns = a.dimensions.x / a.frame_size.x;

    using Wide = unsigned __int128;
    // Three 32-bit factors can exceed 64 bits. Both axes divide evenly, so the area comparison is
    // exactly `frame_len <= columns * rows`. For example, 10 frames of 16x16 need 2560 pixels, but
    // 64x32 holds 2048, so it fails.
    const Wide needed = Wide{a.frame_len} * a.frame_size.x * a.frame_size.y;
    const Wide available = Wide{a.dimensions.x} * a.dimensions.y;
    if (needed > available)
        return anvil::unexpected(fmt::format("`frame_len` {} is too high for `frame_size` {} and `dimensions` {}",
                                             a.frame_len, a.frame_size.text(), a.dimensions.text()));
    if (const auto* per_frame = std::get_if<std::vector<float>>(&d.duration)) {
        if (per_frame->size() != a.frame_len)
            return anvil::unexpected(fmt::format("`durations.len()` must be the same as `frame_len` ({} vs {})",
                                                 per_frame->size(), a.frame_len));
        // A NaN passes this test, because `f < 0` is false for it; `check_playable` rejects it at
        // load.
        for (float f : *per_frame)
            if (f < 0.0f) return anvil::unexpected(std::string("all durations must be 0 or positive"));
    }
    a.duration = d.duration;
    // Absent tags leave the set empty.
    if (d.tags) a.tags = *d.tags;
    if (d.nine_slice) {
        NineSlice n = *d.nine_slice;
        // Stored as distances from the bottom edge, in wrapping 32-bit arithmetic.
        n.top = static_cast<std::int32_t>(a.dimensions.y - static_cast<std::uint32_t>(d.nine_slice->top));
        n.bottom = static_cast<std::int32_t>(a.dimensions.y - static_cast<std::uint32_t>(d.nine_slice->bottom));
        a.nine_slice = n;
    }
    a.offset = d.offset;
    a.filter_kind = d.filter_kind;
    a.mipmap_filter_kind = d.mipmap_filter_kind;
    a.wrap = d.wrap;
    a.srgb = d.srgb;
    a.atlas = d.atlas;
    return a;
}

TomlResult<Animation> TomlRead<Animation>::read(const TomlValue& v) {
    auto d = read_toml<AnimationDeserialized>(v);
    if (!d) return anvil::unexpected(std::move(d).error());
    auto a = Animation::from_deserialized(*d);
    // The plain message is attached to the position of the whole properties value.
    if (!a) return anvil::unexpected(TomlError::custom(std::move(a).error(), v.position()));
    return std::move(*a);
}

std::optional<FrameRect> Animation::frame_rect(std::uint32_t i) const {
    // `columns` can be 0 when `dimensions.x` is 0; the guard keeps the division below from
    // dividing by zero.
    if (i >= frame_len || columns == 0) return std::nullopt;
    // Frames fill rows left to right. With 4 columns and 16x16 frames, frame 6 is at x 32, y 16.
    return FrameRect{(i % columns) * frame_size.x, (i / columns) * frame_size.y, frame_size.x, frame_size.y};
}

KlaResult<void> check_image_dimensions(const AnimationBin& bin, UVec2 expected) {
    // Both axes must match exactly.
    if (bin.dimensions == expected) return {};
    return anvil::unexpected(ErrorReport(
        fmt::format("animation_bin.dimensions != self.dimensions, animation_bin.dimensions: {}, self.dimensions: {}",
                    bin.dimensions.text(), expected.text())));
}

KlaResult<void> Animation::check_dimensions(const AnimationBin& bin) const {
    return check_image_dimensions(bin, dimensions);
}

namespace {

// Content the engine cannot show: no frames at all, or per-frame timings that never advance.
KlaResult<void> check_playable(const Animation& a, const MetaPath& meta_path) {
    if (a.frame_len == 0)
        return anvil::unexpected(ErrorReport(fmt::format("Animation {} has no frames (`frame_len` is 0)", meta_path.debug())));
    // A constant duration of 0 is accepted; only NaN is refused here.
    if (const auto* constant = std::get_if<float>(&a.duration); constant && std::isnan(*constant))
        return anvil::unexpected(ErrorReport(fmt::format("Animation {} has a NaN duration", meta_path.debug())));
    if (const auto* per_frame = std::get_if<std::vector<float>>(&a.duration)) {
        bool all_zero = true;
        for (float f : *per_frame) {
            if (std::isnan(f))
                return anvil::unexpected(ErrorReport(fmt::format("Animation {} has a NaN frame duration", meta_path.debug())));
            if (f != 0.0f) all_zero = false;
        }
        // A per-frame list that reaches here is non-empty, because its length equals `frame_len`,
        // which is already known to be nonzero.
        if (all_zero)
            return anvil::unexpected(
                ErrorReport(fmt::format("Animation {} has frame durations that are all 0", meta_path.debug())));
    }
    return {};
}

}  // namespace

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_animation(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                            std::string text, MetaPath meta_path, LoadFlags flags) {
    auto animation = parse_asset_properties<Animation>(text);
    if (!animation) return anvil::unexpected(std::move(animation).error());
    // Content is rejected before any data file is read.
    if (auto playable = check_playable(*animation, meta_path); !playable) return anvil::unexpected(std::move(playable).error());
    DataFileContext context(*reader, meta_path, has_flag(flags, KEEP_SOURCE_FILES));
    std::optional<AnimationBin> image;
    // Without `LOAD_DATA_NOW` the image stays empty until `load_payload_images` decodes it.
    if (has_flag(flags, LOAD_DATA_NOW)) {
        auto decoded = load_image(context);
        if (!decoded) return anvil::unexpected(std::move(decoded).error());
        if (has_flag(flags, CHECK_IMAGE_DIMENSIONS)) {
            if (auto ok = animation->check_dimensions(*decoded); !ok) return anvil::unexpected(std::move(ok).error());
        }
        image = std::move(*decoded);
    }
    // Taken after decoding, so the list includes the image file that was read.
    std::vector<std::string> files = context.take_read_files();
    // `make_shared` leaves the new Animation with a use count of 1, which `replace_in_place`
    // demands when this entry replaces an existing id.
    return make_entry(std::move(meta), std::move(meta_path), std::move(files),
                      AnimationAsset{std::move(image), std::make_shared<Animation>(std::move(*animation))});
}

KlaResult<void> load_payload_images(AssetContainer<AnimationAsset>& container, const AssetLoader& loader,
                                    AssetDatabase& db) {
    // The flag is true when the database's `source_files()` is non-null.
    return decode_missing_images(container, loader, db.source_files() != nullptr);
}

// These explicit instantiations match the `extern template` declarations in the header, so these
// readers are compiled only here.
template TomlResult<TextureWrap> read_toml_enum<TextureWrap>(const TomlValue&);
template TomlResult<NineSliceDrawMethod> read_toml_enum<NineSliceDrawMethod>(const TomlValue&);
template TomlResult<NineSlice> read_record<NineSlice>(const TomlValue&);

}  // namespace kiln::kla
