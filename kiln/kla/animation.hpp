#pragma once
// The Animation asset: a sprite strip of `frame_len` frames of `frame_size` pixels laid out row
// by row in one image, with the frames' timing, origin, optional nine-slice borders, sampling
// settings and tags. Its image lies beside the meta file as "<name>.ktx2" or "<name>.png".

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_container.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/offset.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/kla/texture_id.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

enum class TextureWrap : std::uint8_t { Clamp, Repeat, Mirror };

enum class NineSliceDrawMethod : std::uint8_t { Stretch, Repeat };

// Borders of a nine-slice image. In an `Animation`, `top` and `bottom` hold the stored form: the
// image height minus the border as written in the meta file.
struct NineSlice {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    NineSliceDrawMethod draw_method = NineSliceDrawMethod::Stretch;
    bool operator==(const NineSlice&) const = default;
};

// One duration for every frame (Constant), or one per frame (PerFrame).
using AnimationDuration = std::variant<float, std::vector<float>>;

struct FrameRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FrameRect&) const = default;
};

// The `asset_properties` of an Animation as written.
struct AnimationDeserialized {
    UVec2 frame_size;
    std::uint32_t frame_len = 1;
    std::optional<UVec2> dimensions;
    TextureFilterKind filter_kind = TextureFilterKind::Nearest;
    TextureFilterKind mipmap_filter_kind = TextureFilterKind::Nearest;
    TextureWrap wrap = TextureWrap::Repeat;
    AnimationDuration duration = 0.0f;
    Offset offset;
    std::optional<NineSlice> nine_slice;
    bool srgb = true;
    std::optional<std::set<std::string>> tags;
    std::optional<std::string> atlas;
};

struct Animation {
    UVec2 frame_size;
    std::uint32_t frame_len = 1;
    UVec2 dimensions;
    std::uint32_t columns = 1;
    AnimationDuration duration = 0.0f;
    Offset offset;
    std::optional<NineSlice> nine_slice;
    TextureFilterKind filter_kind = TextureFilterKind::Nearest;
    TextureFilterKind mipmap_filter_kind = TextureFilterKind::Nearest;
    TextureWrap wrap = TextureWrap::Repeat;
    bool srgb = true;
    std::set<std::string> tags;
    std::optional<std::string> atlas;

    // Validates and converts; the error is the message alone.
    static anvil::Result<Animation, std::string> from_deserialized(const AnimationDeserialized& d);

    // Frame i's rectangle in the image's pixels (y from the first stored row), or none past the
    // last frame.
    std::optional<FrameRect> frame_rect(std::uint32_t i) const;
    // Whether a decoded image has this Animation's dimensions.
    KlaResult<void> check_dimensions(const AnimationBin& bin) const;
};

// "animation_bin.dimensions != self.dimensions, ..." for an image of the wrong size.
KlaResult<void> check_image_dimensions(const AnimationBin& bin, UVec2 expected);

template <>
struct TomlEnum<TextureWrap> {
    static constexpr std::array variants{
        std::pair{std::string_view("Clamp"), TextureWrap::Clamp},
        std::pair{std::string_view("Repeat"), TextureWrap::Repeat},
        std::pair{std::string_view("Mirror"), TextureWrap::Mirror},
    };
};
extern template TomlResult<TextureWrap> read_toml_enum<TextureWrap>(const TomlValue&);

template <>
struct TomlEnum<NineSliceDrawMethod> {
    static constexpr std::array variants{
        std::pair{std::string_view("Stretch"), NineSliceDrawMethod::Stretch},
        std::pair{std::string_view("stretch"), NineSliceDrawMethod::Stretch},
        std::pair{std::string_view("Repeat"), NineSliceDrawMethod::Repeat},
        std::pair{std::string_view("repeat"), NineSliceDrawMethod::Repeat},
    };
};
extern template TomlResult<NineSliceDrawMethod> read_toml_enum<NineSliceDrawMethod>(const TomlValue&);

// [x, y] of u32; elements past the second are ignored.
template <>
struct TomlRead<UVec2> {
    static TomlResult<UVec2> read(const TomlValue& v);
};

// A number (Constant) or an array of numbers (PerFrame).
template <>
struct TomlRead<AnimationDuration> {
    static TomlResult<AnimationDuration> read(const TomlValue& v);
};

template <>
struct TomlRecord<NineSlice> {
    static constexpr std::string_view name = "NineSlice";
    static constexpr auto fields = std::tuple{
        toml_field<&NineSlice::left>("left"),
        toml_field<&NineSlice::right>("right"),
        toml_field<&NineSlice::top>("top"),
        toml_field<&NineSlice::bottom>("bottom"),
        toml_field<&NineSlice::draw_method>("draw_method").also("draw").or_default(),
    };
};
extern template TomlResult<NineSlice> read_record<NineSlice>(const TomlValue&);

// A string or an array of strings, gathered into a set.
TomlResult<std::optional<std::set<std::string>>> read_one_or_many_string(const TomlValue& v);

template <>
struct TomlRecord<AnimationDeserialized> {
    using A = AnimationDeserialized;
    static constexpr std::string_view name = "AnimationDeserialized";
    static constexpr auto fields = std::tuple{
        toml_field<&A::frame_size>("frame_size"),
        toml_field<&A::frame_len>("frame_len").or_default(),
        toml_field<&A::dimensions>("dimensions"),
        toml_field<&A::filter_kind>("filter_kind").or_default(),
        toml_field<&A::mipmap_filter_kind>("mipmap_filter_kind").or_default(),
        toml_field<&A::wrap>("wrap").also("texture_wrap").or_default(),
        toml_field<&A::duration>("duration").or_default(),
        toml_field<&A::offset>("offset").or_default(),
        toml_field<&A::nine_slice>("nine_slice"),
        toml_field<&A::srgb>("srgb").or_default(),
        toml_field<&A::tags>("tags", &read_one_or_many_string),
        toml_field<&A::atlas>("atlas"),
    };
};

// Reads `AnimationDeserialized` and validates it into an `Animation`; a validation failure is a
// reader error at the value.
template <>
struct TomlRead<Animation> {
    static TomlResult<Animation> read(const TomlValue& v);
};

// The Animation kind's payload.
struct AnimationAsset {
    static constexpr std::string_view kind_name = "Animation";
    static constexpr bool engine_kind = true;
    using Shared = Animation;

    std::optional<AnimationBin> image;  // absent until decoded
    std::shared_ptr<Animation> animation;

    std::shared_ptr<Animation>& shared() { return animation; }
    const std::shared_ptr<Animation>& shared() const { return animation; }
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_animation(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                            std::string text, MetaPath meta_path, LoadFlags flags);

// Decodes the image of every Animation that has none yet.
KlaResult<void> load_payload_images(AssetContainer<AnimationAsset>& container, const AssetLoader& loader,
                                    AssetDatabase& db);

// The frames from `range.first` up to `range.second` whose texture the store does not hold yet:
// returns the next one with its rectangle and moves the range past it.
template <class Holds>
std::optional<std::pair<TextureId, FrameRect>> animation_frame_search(const Animation& animation, AssetId id,
                                                                      std::pair<std::uint32_t, std::uint32_t>& range,
                                                                      Holds&& holds) {
    while (range.first < range.second) {
        const std::uint32_t i = range.first++;
        const TextureId texture{id, i};
        const std::optional<FrameRect> rect = animation.frame_rect(i);
        if (rect && !holds(texture)) return std::pair{texture, *rect};
    }
    return std::nullopt;
}

}  // namespace kiln::kla
