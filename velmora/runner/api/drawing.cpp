/*
 * Implements the drawing builtins: each draw resolves its sprite, tileset or layer through a
 * borrow of the World, then takes the frame's draw state and queues a sprite or one or more draw
 * records into it; a failure at either step comes back as the builtin's error value. The sprite
 * draws hand a resolver closure and a LentDrawState sink to the engine's SpriteComponent, and
 * finish turns the resulting DrawFailure back into a DrawSpriteErr. Sprite queries run through
 * with_animation, which looks the animation up under a read borrow and maps a missing one to
 * InvalidId. The colour builders pack bytes into one integer, and the registration table hands
 * every builtin out as a span.
 */
#include "velmora/runner/api/drawing.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "velmora/assets/gm_tileset.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/calling_instance.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/sprite_lookup.hpp"
#include "velmora/world/tilemap_draw.hpp"
#include "velmora/world/user_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::drawing {

namespace {

namespace kle = kiln::kle;
using world::DrawState;
using world::World;

// The tint draw_sprite_part uses when the script passes no colour: full white at full alpha.
constexpr Rgba kOpaqueWhite{255, 255, 255, 255};

// Copies the script's channel bytes into the engine's colour in the same r, g, b, a order; packed
// then turns that colour into the u32 form the tilemap view stores.
kla::Color color_of(Rgba c) { return kla::Color{c.r, c.g, c.b, c.a}; }
uint32_t packed(Rgba c) { return world::pack_color(color_of(c)); }

// An anchor the script left out becomes nullopt; a given one supplies its first two elements as x
// and y.
std::optional<kle::Vec2> vec_of(const Anchor& anchor) {
    if (!anchor.value) return std::nullopt;
    return kle::Vec2{(*anchor.value)[0], (*anchor.value)[1]};
}

// What the engine's sprite draws give back: the builtin's error, which a missing draw state
// also becomes.
struct DrawFailure {
    DrawSpriteErr error;
    DrawFailure(DrawSpriteErr e) : error(std::move(e)) {}
    // This constructor is not explicit, so the engine's own DrawStateUnavailable converts on its
    // own into the builtin's DrawStateUnavailable, and the engine's draw result fits Result<void,
    // DrawFailure>.
    DrawFailure(kle::DrawStateUnavailable) : error(DrawStateUnavailable{}) {}
};

// Unwraps the DrawFailure so callers see a plain DrawSpriteErr; success passes through unchanged.
Result<void, DrawSpriteErr> finish(Result<void, DrawFailure> r) {
    if (!r) [[unlikely]]
        return unexpected(std::move(r.error().error));
    return {};
}

// The sprite lookup of the extended draws: the World is borrowed for the lookup alone.
auto sprite_resolver(vm::Context& cx, int64_t sprite) {
    // cx is captured by reference, so the closure is valid only while the call it is passed to is
    // running; the sprite id is copied.
    return [&cx, sprite]() -> Result<kle::ResolvedSprite, DrawFailure> {
        auto found = world::resolve_sprite_animation(*borrow<World>(cx), sprite);
        if (!found) [[unlikely]]
            return unexpected(DrawFailure(DrawSpriteErr(std::move(found).error())));
        return std::move(*found);
    };
}

// An f32 number rounded half away from zero into 0..255; NaN gives 0.
uint8_t channel_byte(float v) { return anvil::util::saturating_cast<uint8_t>(std::round(v * 255.0f)); }

// d × 40 in single precision, truncated into u32 (negative and NaN 0, past the range the maximum).
uint32_t frame_ticks(float d) { return anvil::util::saturating_cast<uint32_t>(d * 40.0f); }

}  // namespace

// ---- Sprite draws --------------------------------------------------------------------------

Result<void, DrawSpriteErr> draw_sprite(BuiltinCall& call, int64_t sprite, uint32_t subimage, Xy<float> at,
                                        Anchor anchor) {
    // The caller is resolved first because the sprite lookup below takes the instance as an
    // argument.
    auto self = calling_instance_for_drawing(call);
    if (!self) [[unlikely]]
        return unexpected(DrawSpriteErr(std::move(self).error()));
    vm::Context& cx = call.cx();
    // The sink is built from the context; if the draw state cannot be had, that failure comes back
    // through the engine's result as DrawStateUnavailable.
    world::LentDrawState sink(cx);
    // Copied out so the resolver below captures a plain id rather than the Result.
    const world::InstanceId caller = *self;
    auto resolve = [&]() -> Result<kle::InstanceSprite, DrawFailure> {
        auto found = borrow<World>(cx)->instance_animation(sprite, caller);
        if (!found) [[unlikely]]
            return unexpected(std::visit([](auto& e) { return DrawFailure(DrawSpriteErr(std::move(e))); }, found.error()));
        return std::move(*found);
    };
    // The position becomes the engine's Vec2, and the anchor stays optional.
    return finish(kle::SpriteComponent::draw(resolve, sink, subimage, kle::Vec2{at.x, at.y}, vec_of(anchor)));
}

// Unlike draw_sprite, no calling instance is involved: the sprite id goes straight to
// sprite_resolver.
Result<void, DrawSpriteErr> draw_sprite_ext(vm::Context& cx, int64_t sprite, uint32_t subimage, Xy<float> at,
                                            Xy<float> scale, double rotation, Rgba colour, Anchor anchor) {
    world::LentDrawState sink(cx);
    return finish(kle::SpriteComponent::draw_ext(sprite_resolver(cx, sprite), sink, subimage, kle::Vec2{at.x, at.y},
                                                 kle::Vec2{scale.x, scale.y}, rotation, color_of(colour),
                                                 vec_of(anchor)));
}

// The part is a corner and a size in unsigned pixels of the frame; an absent colour falls back to
// opaque white.
Result<void, DrawSpriteErr> draw_sprite_part(vm::Context& cx, int64_t sprite, uint32_t subimage, Xy<uint32_t> corner,
                                             Xy<uint32_t> size, Xy<float> at, OptionalRgba colour) {
    world::LentDrawState sink(cx);
    return finish(kle::SpriteComponent::draw_part(sprite_resolver(cx, sprite), sink, subimage, corner.x, corner.y,
                                                  size.x, size.y, kle::Vec2{at.x, at.y},
                                                  color_of(colour.value.value_or(kOpaqueWhite))));
}

// size is the target width and height in floats; colour and anchor convert as in draw_sprite_ext.
Result<void, DrawSpriteErr> draw_sprite_stretched_ext(vm::Context& cx, int64_t sprite, uint32_t subimage,
                                                      Xy<float> at, Xy<float> size, Rgba colour, Anchor anchor) {
    world::LentDrawState sink(cx);
    return finish(kle::SpriteComponent::draw_stretched_ext(sprite_resolver(cx, sprite), sink, subimage,
                                                           kle::Vec2{at.x, at.y}, kle::Vec2{size.x, size.y},
                                                           color_of(colour), vec_of(anchor)));
}

// Queues the calling instance's own sprite at its position, scale and angle.
Result<void, DrawSelfErr> draw_self(BuiltinCall& call) {
    auto self = calling_instance_for_drawing(call);
    if (!self) [[unlikely]]
        return unexpected(DrawSelfErr(std::move(self).error()));
    vm::Context& cx = call.cx();
    const auto w = borrow<World>(cx);  // held while the sprite is queued
    const world::Instance* instance = w->find_instance(*self);
    if (!instance) [[unlikely]]
        return unexpected(DrawSelfErr(InstanceIsDead{}));
    // Returns before the draw state is taken, so an instance without a sprite succeeds even
    // outside draw events.
    if (!instance->has_sprite()) return {};
    // Taken while the World borrow above is still held; that borrow lasts until the function
    // returns.
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) [[unlikely]]
        return unexpected(DrawSelfErr(DrawStateUnavailable{}));
    // A sprite without frames has nothing to draw.
    if (!instance->sprite.animation || instance->sprite.animation->frame_len == 0) [[unlikely]]
        return {};
    (*ds)->push_sprite(kle::SpriteTransform{instance->x, instance->y, instance->image_xscale, instance->image_yscale,
                                         instance->image_angle},
                    instance->sprite, {});
    return {};
}

// Only closures and callbacks are accepted; anything else gives a TypeError that names what was
// passed.
Result<void, vm::TypeError> draw_to_screen(vm::Context& cx, vm::Value callable) {
    if (!callable.is_closure() && !callable.is_callback()) [[unlikely]]
        return unexpected(anvil::stdlib::type_error("callback or closure", callable));
    // Replaces whatever callable was stored before; CallableSlot::holding keeps this one in the
    // callback state.
    borrow_mut<world::CallbackState>(cx)->draw_to_screen = world::CallableSlot::holding(cx, callable);
    return {};
}

// ---- Tiles ---------------------------------------------------------------------------------

Result<void, DrawTileErr> draw_tile(vm::Context& cx, int64_t tileset, int64_t tile_data, uint32_t frame,
                                    Xy<float> at) {
    // The record is filled in two phases: the texture and source rectangle under the World borrow,
    // and the rest after that borrow ends, when the draw state is taken.
    world::DrawRecord record;
    {
        const auto w = borrow<World>(cx);
        // Only the low 16 bits of tile_data are the tile index, and the higher bits are dropped:
        // 0x20005 gives index 5.
        const uint32_t index = static_cast<uint32_t>(static_cast<uint64_t>(tile_data) & 0xFFFFu);
        if (index == 0xFFFFu) return {};  // no tile
        // The tileset number is reinterpreted as an unsigned asset id; a missing entry and one
        // whose payload holds no tileset both give InvalidId.
        const auto* entry = w->assets.get<assets::GmTilesetAsset>(kla::AssetId{static_cast<uint64_t>(tileset)});
        if (!entry || !entry->payload.tileset) [[unlikely]]
            return unexpected(DrawTileErr(InvalidId("GmTileset")));
        const assets::GmTileset& set = *entry->payload.tileset;
        // The tileset's image is the animation it targets, and that animation's frame size decides
        // the grid.
        const kla::Animation* image = world::find_animation(*w, static_cast<int64_t>(set.target_animation));
        if (!image) [[unlikely]]
            return unexpected(DrawTileErr(InvalidId("Animation")));
        // Tiles per row and rows from the frame, as a tilemap counts them.
        const uint32_t size = set.size;
        // A tile size of 0 gives 0 columns and rows, which the check below catches instead of
        // dividing by zero. A 64x32 frame with size 16 gives 4 columns and 2 rows.
        const uint32_t columns = size == 0 ? 0 : image->frame_size.x / size;
        const uint32_t rows = size == 0 ? 0 : image->frame_size.y / size;
        // With 4 columns and 2 rows, index 7 lies in row 1 and passes; index 8 lies in row 2 and
        // is rejected.
        if (columns == 0 || index / columns >= rows) [[unlikely]]
            return unexpected(DrawTileErr(InvalidTileIndex{}));
        // Inside the frame, so every edge fits 32 bits.
        const uint32_t x0 = index % columns * size, y0 = index / columns * size;
        // The frame argument selects the frame of the target animation's texture; it is not
        // checked against the frame count here.
        record.texture = kla::TextureId{set.target_animation, frame};
        // One tile square, from the corner (x0, y0) to (x0 + size, y0 + size).
        record.src = world::SourceRect{x0, y0, x0 + size, y0 + size};
        // Drawn at the tile's own size, with no scaling.
        record.width = record.height = static_cast<float>(size);
    }
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) [[unlikely]]
        return unexpected(DrawTileErr(DrawStateUnavailable{}));
    // Origin at the top-left corner, full white colour and angle 0 below: a tile is drawn
    // unrotated at its position.
    record.origin = kle::Vec2{0.0f, 0.0f};
    record.color = 0xFFFFFFFFu;
    record.x = at.x;
    record.y = at.y;
    DrawState& d = **ds;
    // Depth comes from the draw state's current depth through world::map_depth; pass id and extra
    // copy the draw state's current values, so the record joins the pass now in progress.
    record.depth = world::map_depth(d.current_depth());
    record.angle = 0.0f;
    record.pass_id = d.pass_id();
    record.extra = d.extra();
    d.push_record(record);
    return {};
}

// Draws the layer's visible tiles at the given offset, unscaled and unrotated.
Result<void, DrawTilemapErr> draw_tilemap(vm::Context& cx, int64_t layer, Xy<float> at, OptionalRgba colour) {
    // Borrowed for writing: the layer's colour is the call's to replace. The replacement lives in
    // the draw's view only, so the layer keeps its own colour whatever happens.
    const auto w = borrow_mut<World>(cx);
    // The layer number is reinterpreted as an unsigned LayerRef. A reference with no index, an
    // empty slot and a layer without a tilemap all give LayerDoesNotExist.
    const std::optional<uint64_t> index =
        world::layer_index_of(w->layers, world::LayerRef{static_cast<uint64_t>(layer)});
    const world::RoomLayer* found = index ? w->layers.get(*index) : nullptr;
    if (!found || !found->tilemap) [[unlikely]]
        return unexpected(DrawTilemapErr(LayerDoesNotExist{}));
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) [[unlikely]]
        return unexpected(DrawTilemapErr(DrawStateUnavailable{}));
    world::TilemapDraw view = world::tilemap_draw_of(*found->tilemap);
    // Only a colour the script passed overrides the view's colour, packed into its u32 form.
    if (colour.value) view.color = packed(*colour.value);
    // Scale 1, angle 0, and the last argument left empty.
    world::draw_tilemap_visible(**ds, kle::SpriteTransform{at.x, at.y, 1.0f, 1.0f, 0.0f}, view, std::nullopt);
    return {};
}

// ---- Sprite queries ------------------------------------------------------------------------

namespace {

// Runs f on the animation while the World is borrowed for reading and returns f's result, so f
// must not keep references to the animation after it returns; a sprite id with no animation gives
// InvalidId("Animation").
template <class F>
auto with_animation(vm::Context& cx, int64_t sprite, F&& f) -> Result<decltype(f(std::declval<const kla::Animation&>())), InvalidId> {
    const auto w = borrow<World>(cx);
    const kla::Animation* animation = world::find_animation(*w, sprite);
    if (!animation) [[unlikely]]
        return unexpected(InvalidId("Animation"));
    return f(*animation);
}

}  // namespace

std::array<float, 2> sprite_origin(const kla::Animation& animation) {
    const float w = static_cast<float>(animation.frame_size.x), h = static_cast<float>(animation.frame_size.y);
    float x = 0.0f, y = 0.0f;
    switch (animation.offset.horizontal.kind) {
        case kla::HorizontalOffset::Kind::Left: x = 0.0f; break;
        // A frame 33 pixels wide gives 16.5 here, which is floored to 16 at the end.
        case kla::HorizontalOffset::Kind::Middle: x = w * 0.5f; break;
        case kla::HorizontalOffset::Kind::Right: x = w; break;
        // Pixel offsets are taken as given and then floored like the rest, so -0.5 becomes -1.
        case kla::HorizontalOffset::Kind::Pixels: x = animation.offset.horizontal.pixels; break;
    }
    switch (animation.offset.vertical.kind) {
        case kla::VerticalOffset::Kind::Top: y = 0.0f; break;
        case kla::VerticalOffset::Kind::Middle: y = h * 0.5f; break;
        case kla::VerticalOffset::Kind::Bottom: y = h; break;
        case kla::VerticalOffset::Kind::Pixels: y = animation.offset.vertical.pixels; break;
    }
    return {std::floor(x), std::floor(y)};
}

Result<int64_t, InvalidId> sprite_get_width(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) { return int64_t{a.frame_size.x}; });
}

Result<int64_t, InvalidId> sprite_get_height(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) { return int64_t{a.frame_size.y}; });
}

Result<int64_t, InvalidId> sprite_get_number(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) { return int64_t{a.frame_len}; });
}

Result<double, InvalidId> sprite_get_xoffset(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) { return double(sprite_origin(a)[0]); });
}

Result<double, InvalidId> sprite_get_yoffset(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) { return double(sprite_origin(a)[1]); });
}

// Returns the origin negated, unlike sprite_get_xoffset and sprite_get_yoffset: an origin of (16,
// 8) gives (-16, -8).
Result<std::array<double, 2>, InvalidId> sprite_get_offset(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [](const kla::Animation& a) {
        const auto o = sprite_origin(a);
        return std::array<double, 2>{-double(o[0]), -double(o[1])};
    });
}

// Builds an object whose frame_info array holds each frame's start tick, its length in ticks and
// its index.
Result<vm::Value, InvalidId> sprite_get_info(vm::Context& cx, int64_t sprite) {
    return with_animation(cx, sprite, [&](const kla::Animation& a) {
        // The keys are interned once and reused for every entry.
        vm::String* frame_key = vm::intern_string(cx, "frame");
        vm::String* duration_key = vm::intern_string(cx, "duration");
        vm::String* index_key = vm::intern_string(cx, "image_index");
        vm::Array* frames = vm::Array::create(cx);
        auto add = [&](uint32_t i, uint32_t start, uint32_t ticks) {
            vm::Object* entry = vm::Object::create(cx);
            entry->set(cx, frame_key, vm::Value::integer(start));
            entry->set(cx, duration_key, vm::Value::integer(ticks));
            entry->set(cx, index_key, vm::Value::integer(i));
            frames->push(cx, vm::Value::object(entry));
        };
        // One duration applies to every frame: 0.1 gives frame_ticks 4, so the frames start at 0,
        // 4, 8 and so on.
        if (const float* d = std::get_if<float>(&a.duration)) {
            const uint32_t ticks = frame_ticks(*d);
            for (uint32_t i = 0; i < a.frame_len; ++i) add(i, ticks * i, ticks);  // wraps
        } else {
            // A per-frame list gives one entry per list element, and each start is the sum of the
            // earlier tick counts: durations 0.05 and 0.1 give ticks 2 and 4, starting at 0 and 2.
            uint32_t start = 0;
            const auto& list = std::get<std::vector<float>>(a.duration);
            for (size_t i = 0; i < list.size(); ++i) {
                const uint32_t ticks = frame_ticks(list[i]);
                add(static_cast<uint32_t>(i), start, ticks);
                start += ticks;  // wraps
            }
        }
        vm::Object* info = vm::Object::create(cx);
        info->set(cx, vm::intern_string(cx, "frame_info"), vm::Value::array(frames));
        // num_subimages reports the animation's frame_len.
        info->set(cx, vm::intern_string(cx, "num_subimages"), vm::Value::integer(a.frame_len));
        return vm::Value::object(info);
    });
}

// Returns the frame's texture region as fractions of its page: left, top, right and bottom edges,
// each divided by the page size.
Result<vm::Value, AnimationDoesNotExit> sprite_get_uvs(vm::Context& cx, int64_t sprite, uint32_t subimage) {
    std::array<float, 4> uv{};
    {
        const auto w = borrow<World>(cx);
        // A missing entry gives the Animation error, whether the sprite or the subimage is
        // unknown.
        const auto it = w->texture_regions.find(kla::TextureId{kla::AssetId{static_cast<uint64_t>(sprite)}, subimage});
        if (it == w->texture_regions.end()) [[unlikely]]
            return unexpected(AnimationDoesNotExit(InvalidId("Animation")));
        const world::FramePlacement p = world::frame_placement(it->second);
        // A 32x16 region placed at (64, 0) on a 256x256 page gives 0.25, 0, 0.375 and 0.0625.
        const float pw = static_cast<float>(p.page_width), ph = static_cast<float>(p.page_height);
        // Edges in wrapping 32-bit arithmetic, as the placement's numbers are.
        uv = {static_cast<float>(p.x) / pw, static_cast<float>(p.y) / ph,
              static_cast<float>(p.x + (p.right - p.left)) / pw, static_cast<float>(p.y + (p.bottom - p.top)) / ph};
    }
    // Built after the World borrow has ended, as four number values in the order computed above.
    vm::Array* out = vm::Array::with_capacity(cx, 4);
    for (float f : uv) out->push(cx, vm::Value::number(double(f)));
    return vm::Value::array(out);
}

// ---- Colours -------------------------------------------------------------------------------

int64_t make_color_rgb(uint8_t red, uint8_t green, uint8_t blue) {
    // Red goes in the low byte, green in the next and blue in the third: (255, 128, 0) gives
    // 0x0080FF.
    return int64_t{red} | int64_t{green} << 8 | int64_t{blue} << 16;
}

// HSV to RGB with the hue in degrees, saturation and value clamped to 0..1, and each channel
// rounded to a byte by channel_byte.
int64_t make_color_hsv(float hue, float saturation, float value) {
    // Above 360 is red, not wrapped round the circle.
    const float clamped = hue < 0.0f ? 0.0f : hue > 360.0f ? 360.0f : hue;
    const float h = std::fmod(clamped, 360.0f);
    const float s = saturation < 0.0f ? 0.0f : saturation > 1.0f ? 1.0f : saturation;
    const float v = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    const float c = s * v;
    // x is the middle channel before m is added. Hue 90 with s 1 and v 1 gives c 1 and x 0.5, so
    // red 0.5, green 1 and blue 0, which become the bytes 128, 255 and 0.
    const float x = (1.0f - std::fabs(std::fmod(h / 60.0f, 2.0f) - 1.0f)) * c;
    // m lifts every channel so that the largest one equals v.
    const float m = v - c;
    float r, g, b;
    if (h < 60.0f) r = c, g = x, b = 0.0f;
    else if (h < 120.0f) r = x, g = c, b = 0.0f;
    else if (h < 180.0f) r = 0.0f, g = c, b = x;
    else if (h < 240.0f) r = 0.0f, g = x, b = c;
    else if (h < 300.0f) r = x, g = 0.0f, b = c;
    else r = c, g = 0.0f, b = x;
    return make_color_rgb(channel_byte(r + m), channel_byte(g + m), channel_byte(b + m));
}

// ---- Registration --------------------------------------------------------------------------

namespace {
// In the game's registration order.
const BuiltinRow kDrawingBuiltins[] = {
    VELMORA_API_BUILTIN(drawing, make_color_rgb),
    VELMORA_API_BUILTIN(drawing, make_color_hsv),
    VELMORA_API_BUILTIN(drawing, sprite_get_info),
    VELMORA_API_BUILTIN(drawing, sprite_get_number),
    VELMORA_API_BUILTIN(drawing, sprite_get_width),
    VELMORA_API_BUILTIN(drawing, sprite_get_height),
    VELMORA_API_BUILTIN(drawing, sprite_get_xoffset),
    VELMORA_API_BUILTIN(drawing, sprite_get_yoffset),
    VELMORA_API_BUILTIN(drawing, sprite_get_offset),
    VELMORA_API_BUILTIN(drawing, draw_self),
    VELMORA_API_BUILTIN(drawing, draw_sprite),
    VELMORA_API_BUILTIN(drawing, draw_sprite_ext),
    VELMORA_API_BUILTIN(drawing, draw_sprite_stretched_ext),
    VELMORA_API_BUILTIN(drawing, draw_sprite_part),
    VELMORA_API_BUILTIN(drawing, draw_tilemap),
    VELMORA_API_BUILTIN(drawing, draw_tile),
    VELMORA_API_BUILTIN(drawing, draw_to_screen),
    VELMORA_API_BUILTIN(drawing, sprite_get_uvs),
};
}  // namespace

// Returns the static table, so the span stays valid for the life of the program.
std::span<const BuiltinRow> drawing_builtins() { return kDrawingBuiltins; }

}  // namespace velmora::runner::api::drawing
