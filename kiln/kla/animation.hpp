#pragma once
// The Animation asset: a sprite strip of `frame_len` frames of `frame_size` pixels laid out row
// by row in one image, with the frames' timing, origin, optional nine-slice borders, sampling
// settings and tags. Its image lies beside the meta file as "<name>.ktx2" or "<name>.png".

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/offset.hpp"
#include "kiln/kla/project_settings.hpp"

namespace kiln::kla {

enum class TextureWrap : std::uint8_t { Clamp, Repeat, Mirror };

enum class NineSliceDrawMethod : std::uint8_t { Stretch, Repeat };

// Borders of a nine-slice image. `top` and `bottom` hold the stored form: the image height minus
// the border as written in the meta file.
struct NineSlice {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    NineSliceDrawMethod draw_method = NineSliceDrawMethod::Stretch;
    bool operator==(const NineSlice&) const = default;
};

// One duration for every frame, or one per frame.
using AnimationDuration = std::variant<float, std::vector<float>>;

struct FrameRect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FrameRect&) const = default;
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

    // Frame i's rectangle in the image's pixels (y from the first stored row), or none past the
    // last frame.
    std::optional<FrameRect> frame_rect(std::uint32_t i) const;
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

}  // namespace kiln::kla
