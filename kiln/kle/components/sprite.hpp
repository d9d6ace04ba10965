#pragma once
// The sprite component (an Animation with its colour and animator state) and the four sprite
// draws that are the bodies of the sprite builtins. A draw resolves the sprite through the game,
// picks the frame and queues one sprite into the frame's draw state through a `SpriteSink`, which
// is available only during draw events.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "anvil/util/result.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/interfaces/vec2.hpp"
#include "kiln/kle/utils/animator.hpp"

namespace kiln::kle {

inline constexpr kla::Color kOpaqueWhite{255, 255, 255, 255};

// Where and how a sprite frame is drawn.
struct SpriteTransform {
    float x = 0.0f;
    float y = 0.0f;
    float x_scale = 1.0f;
    float y_scale = 1.0f;
    float angle = 0.0f;  // radians
};

namespace detail {
template <class Resolve>
using ResolveError = typename std::invoke_result_t<Resolve&>::error_type;
}  // namespace detail

class SpriteSink;

struct SpriteComponent {
    std::shared_ptr<const kla::Animation> animation;
    kla::AssetId id{};
    kla::Color color = kOpaqueWhite;
    AnimatorState state;

    // Advances the animator by dt seconds.
    void tick(float dt);

    // The sprite draws. `resolve()` returns `anvil::Result<ResolvedSprite, E>` (for `draw`:
    // `InstanceSprite`), whose error is returned unchanged; it runs first, so a failed lookup
    // wins over a missing draw state, which is `DrawStateUnavailable` (E is constructible from
    // it). Queued sprites carry speed 1, time 0 and no loop.

    // `draw_sprite`: at `position`, with the calling instance's scale and colour.
    template <class Resolve>
    static anvil::Result<void, detail::ResolveError<Resolve>> draw(Resolve&& resolve, SpriteSink& sink,
                                                                   std::uint32_t subimage, Vec2 position,
                                                                   std::optional<Vec2> anchor);
    // `draw_sprite_ext`: scaled, rotated by `degrees` and tinted.
    template <class Resolve>
    static anvil::Result<void, detail::ResolveError<Resolve>> draw_ext(Resolve&& resolve, SpriteSink& sink,
                                                                       std::uint32_t subimage, Vec2 position,
                                                                       Vec2 scale, double degrees, kla::Color color,
                                                                       std::optional<Vec2> anchor);
    // `draw_sprite_part`: the rectangle (left, top, width, height) of the frame, rows counted
    // from the top, unscaled with its top-left corner at `position`. Only the part inside the
    // frame is queued, where it would lie in the whole rectangle; a rectangle wholly outside
    // queues nothing.
    template <class Resolve>
    static anvil::Result<void, detail::ResolveError<Resolve>> draw_part(Resolve&& resolve, SpriteSink& sink,
                                                                        std::uint32_t subimage, std::uint32_t left,
                                                                        std::uint32_t top, std::uint32_t width,
                                                                        std::uint32_t height, Vec2 position,
                                                                        kla::Color color);
    // `draw_sprite_stretched_ext`: stretched to `size` pixels and tinted.
    template <class Resolve>
    static anvil::Result<void, detail::ResolveError<Resolve>> draw_stretched_ext(Resolve&& resolve, SpriteSink& sink,
                                                                                 std::uint32_t subimage,
                                                                                 Vec2 position, Vec2 size,
                                                                                 kla::Color color,
                                                                                 std::optional<Vec2> anchor);
};

struct SpriteTiling {
    bool repeat_x = false;
    bool repeat_y = false;
    float scroll_x = 0.0f;
    float scroll_y = 0.0f;
};

// A rectangle of a frame in texels, rows counted from the image's bottom.
struct SpriteSourceRect {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    friend constexpr bool operator==(SpriteSourceRect, SpriteSourceRect) = default;
};

struct SpriteDrawOptions {
    std::optional<SpriteTiling> tiling = std::nullopt;
    std::optional<Vec2> size = std::nullopt;    // replaces scale × frame size
    std::optional<Vec2> anchor = std::nullopt;  // of the top-left corner, in drawn widths and heights
    std::optional<SpriteSourceRect> source = std::nullopt;
    std::optional<std::int16_t> depth = std::nullopt;  // none: the draw state's current depth
};

// The frame's draw state as a sprite draw reaches it.
class SpriteSink {
public:
    // Queues one sprite. False when no draw state is lent (outside draw events) or it is already
    // borrowed; nothing is queued then.
    virtual bool push_sprite(const SpriteTransform& transform, const SpriteComponent& sprite,
                             const SpriteDrawOptions& options) = 0;
    // Whether a sprite could be queued now; asked by draws that turn out to queue nothing.
    virtual bool available() const = 0;

protected:
    ~SpriteSink() = default;
};

// The error of a draw attempted without a draw state. The game's error type is constructible
// from it.
struct DrawStateUnavailable {
    static constexpr std::string_view kMessage =
        "`DrawState` was not available -- it is only available in draw events";
};

// A sprite as the game's lookup finds it.
struct ResolvedSprite {
    std::shared_ptr<const kla::Animation> animation;
    kla::AssetId id{};
};

// A sprite looked up for the calling instance, with the instance's scale and colour.
struct InstanceSprite {
    ResolvedSprite sprite;
    Vec2 scale{1.0f, 1.0f};
    kla::Color color = kOpaqueWhite;
};

// `subimage` modulo the frame count; none for an Animation without frames, which cannot be drawn.
inline std::optional<std::uint32_t> select_frame(const kla::Animation& animation, std::uint32_t subimage) {
    if (animation.frame_len == 0) [[unlikely]]
        return std::nullopt;
    return subimage % animation.frame_len;
}

// The part of the rectangle (left, top, width, height), rows counted from the top, that lies
// inside a frame of `frame_size`: its offset from the rectangle's top-left corner and the source
// rectangle with rows counted from the frame's bottom. None when nothing of it lies inside.
struct FramePart {
    Vec2 offset;
    SpriteSourceRect source;
};
std::optional<FramePart> frame_part(kla::UVec2 frame_size, std::uint32_t left, std::uint32_t top,
                                    std::uint32_t width, std::uint32_t height);

namespace detail {

template <class E>
anvil::Result<void, E> draws_nothing(const SpriteSink& sink) {
    if (!sink.available()) return anvil::unexpected(E(DrawStateUnavailable{}));
    return {};
}

template <class E>
anvil::Result<void, E> queue_sprite(SpriteSink& sink, const SpriteTransform& transform, SpriteComponent sprite,
                                    std::uint32_t subimage, const SpriteDrawOptions& options) {
    const std::optional<std::uint32_t> frame = select_frame(*sprite.animation, subimage);
    if (!frame) [[unlikely]]
        return draws_nothing<E>(sink);
    sprite.state.frame = *frame;
    if (!sink.push_sprite(transform, sprite, options)) return anvil::unexpected(E(DrawStateUnavailable{}));
    return {};
}

}  // namespace detail

template <class Resolve>
anvil::Result<void, detail::ResolveError<Resolve>> SpriteComponent::draw(Resolve&& resolve, SpriteSink& sink,
                                                                          std::uint32_t subimage, Vec2 position,
                                                                          std::optional<Vec2> anchor) {
    using E = detail::ResolveError<Resolve>;
    auto found = resolve();
    if (!found) return anvil::unexpected(std::move(found).error());
    InstanceSprite& s = *found;
    return detail::queue_sprite<E>(sink, SpriteTransform{position.x, position.y, s.scale.x, s.scale.y, 0.0f},
                                   SpriteComponent{std::move(s.sprite.animation), s.sprite.id, s.color, {}}, subimage,
                                   SpriteDrawOptions{.anchor = anchor});
}

template <class Resolve>
anvil::Result<void, detail::ResolveError<Resolve>> SpriteComponent::draw_ext(Resolve&& resolve, SpriteSink& sink,
                                                                              std::uint32_t subimage, Vec2 position,
                                                                              Vec2 scale, double degrees,
                                                                              kla::Color color,
                                                                              std::optional<Vec2> anchor) {
    using E = detail::ResolveError<Resolve>;
    auto found = resolve();
    if (!found) return anvil::unexpected(std::move(found).error());
    const auto angle = static_cast<float>(degrees * 0.017453292519943295);
    return detail::queue_sprite<E>(sink, SpriteTransform{position.x, position.y, scale.x, scale.y, angle},
                                   SpriteComponent{std::move(found->animation), found->id, color, {}}, subimage,
                                   SpriteDrawOptions{.anchor = anchor});
}

template <class Resolve>
anvil::Result<void, detail::ResolveError<Resolve>> SpriteComponent::draw_part(Resolve&& resolve, SpriteSink& sink,
                                                                               std::uint32_t subimage,
                                                                               std::uint32_t left, std::uint32_t top,
                                                                               std::uint32_t width, std::uint32_t height,
                                                                               Vec2 position, kla::Color color) {
    using E = detail::ResolveError<Resolve>;
    auto found = resolve();
    if (!found) return anvil::unexpected(std::move(found).error());
    const std::optional<FramePart> part = frame_part(found->animation->frame_size, left, top, width, height);
    if (!part) return detail::draws_nothing<E>(sink);
    return detail::queue_sprite<E>(
        sink, SpriteTransform{position.x + part->offset.x, position.y + part->offset.y, 1.0f, 1.0f, 0.0f},
        SpriteComponent{std::move(found->animation), found->id, color, {}}, subimage,
        SpriteDrawOptions{.anchor = Vec2{0.0f, 0.0f}, .source = part->source});
}

template <class Resolve>
anvil::Result<void, detail::ResolveError<Resolve>> SpriteComponent::draw_stretched_ext(
    Resolve&& resolve, SpriteSink& sink, std::uint32_t subimage, Vec2 position, Vec2 size, kla::Color color,
    std::optional<Vec2> anchor) {
    using E = detail::ResolveError<Resolve>;
    auto found = resolve();
    if (!found) return anvil::unexpected(std::move(found).error());
    return detail::queue_sprite<E>(sink, SpriteTransform{position.x, position.y, 1.0f, 1.0f, 0.0f},
                                   SpriteComponent{std::move(found->animation), found->id, color, {}}, subimage,
                                   SpriteDrawOptions{.size = size, .anchor = anchor});
}

}  // namespace kiln::kle
