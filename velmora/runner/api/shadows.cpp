/*
 * Draws many sprites per call for the `shadows` module: a script-built collection of caster
 * records, or the own instances of the object named "obj_grass_backing". The `ArgReader`
 * specialisation wraps the first argument's array pointer in a `Collection`, and
 * `shadows_draw_shadow_collection` walks its groups and records, reading members through
 * `number_at` and `integer_at` and keeping the last sprite id's animation across consecutive
 * records. Both builtins queue sprites on the borrowed draw state with `push_sprite`. Both fail
 * with `DrawStateUnavailable` when that borrow yields nothing, and they skip bad records or
 * instances without reporting them.
 */
#include "velmora/runner/api/shadows.hpp"

#include <cstdint>
#include <optional>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/util/saturate.hpp"
#include "anvil/vm/array.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::host {

// A missing argument reads as undefined, so it fails like any other non-array: the type error
// names "Array" and the value found.
Result<runner::api::shadows::Collection, vm::TypeError> ArgReader<runner::api::shadows::Collection>::read(ArgCursor& a) {
    const vm::Value v = a.next_or_undefined();
    if (!v.is_array()) [[unlikely]]
        return unexpected(anvil::stdlib::type_error("Array", v));
    return runner::api::shadows::Collection{v.as_array()};
}

}  // namespace velmora::host

namespace velmora::runner::api::shadows {

namespace {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
using world::DrawState;
using world::World;

// The caster record's members read here (`ShadowCasterField`).
enum Field : size_t { WorldX = 1, WorldY = 2, SpriteIndex = 3, ImageIndex = 4, ImageXScale = 5, ImageAlpha = 7 };

// A member that is a number (booleans count as 0 or 1); a record too short for it has none.
std::optional<double> number_at(const vm::Array::Ref& record, size_t i) {
    // An index at or past the end means the record is too short, so the caller skips that record
    // instead of reading out of bounds.
    if (i >= record.size()) return std::nullopt;
    const vm::Value& v = record[i];
    if (v.is_float()) return v.as_float();
    if (v.is_integer()) return double(v.as_integer());
    if (v.is_boolean()) return v.as_boolean() ? 1.0 : 0.0;
    return std::nullopt;
}

// As an integer: floats truncated, saturating, NaN 0.
std::optional<int64_t> integer_at(const vm::Array::Ref& record, size_t i) {
    if (i >= record.size()) return std::nullopt;
    const vm::Value& v = record[i];
    if (v.is_integer()) return v.as_integer();
    if (v.is_float()) return anvil::util::saturating_cast<int64_t>(v.as_float());
    if (v.is_boolean()) return v.as_boolean() ? 1 : 0;
    return std::nullopt;
}

}  // namespace

Result<void, DrawStateUnavailable> shadows_draw_shadow_collection(vm::Context& cx, Collection collection,
                                                                   Rgba colour) {
    const auto w = borrow<World>(cx);
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) [[unlikely]]
        return unexpected(DrawStateUnavailable{});

    // Casters of one sprite usually come together: the last sprite's handle is kept between them.
    kle::SpriteComponent sprite;
    // Only the frame is changed per record below, so every draw uses an otherwise default animator
    // state.
    sprite.state = kle::AnimatorState{};
    // Starts empty so that the first record always looks its asset up. An id whose lookup failed
    // is also remembered, so the records after it with that id are skipped without another lookup.
    std::optional<int64_t> last_id;
    const kla::Animation* animation = nullptr;
    // Multiplied by each record's alpha below: a colour alpha of 200 and a record alpha of 0.5
    // give 100.
    const float collection_alpha = static_cast<float>(colour.a);

    const auto groups = collection.array->borrow();
    for (size_t g = 0; g < groups.size(); ++g) {
        if (!groups[g].is_array()) continue;
        const auto records = groups[g].as_array()->borrow();
        for (size_t r = 0; r < records.size(); ++r) {
            if (!records[r].is_array()) continue;
            const auto record = records[r].as_array()->borrow();
            // The id is reinterpreted as 64 unsigned bits for the lookup, so a negative id names a
            // very large asset id.
            const std::optional<int64_t> id = integer_at(record, SpriteIndex);
            if (!id) continue;
            if (id != last_id) {
                const auto* entry = w->assets.get<kla::AnimationAsset>(kla::AssetId{static_cast<uint64_t>(*id)});
                // A found entry without an animation counts as missing. `sprite` then keeps the
                // previous animation, but the null `animation` makes the check below skip the
                // record.
                animation = entry ? entry->payload.animation.get() : nullptr;
                if (animation) {
                    sprite.animation = entry->payload.animation;
                    sprite.id = entry->meta.id;
                }
                last_id = id;
            }
            if (!animation) continue;
            const std::optional<double> alpha = number_at(record, ImageAlpha);
            // Written as a negated comparison so that a NaN alpha is skipped too, since any
            // comparison with NaN is false.
            if (!alpha || !(*alpha > 0.1)) continue;
            const std::optional<double> x = number_at(record, WorldX);
            const std::optional<double> y = number_at(record, WorldY);
            const std::optional<double> x_scale = number_at(record, ImageXScale);
            const std::optional<int64_t> image = integer_at(record, ImageIndex);
            if (!x || !y || !x_scale || !image) continue;
            if (animation->frame_len == 0) continue;  // nothing to draw
            // The index keeps its low 32 bits and wraps by the frame count: with 4 frames, image 6
            // draws frame 2, and image -1 (4294967295) draws frame 3.
            sprite.state.frame = static_cast<uint32_t>(static_cast<uint64_t>(*image)) % animation->frame_len;
            const float a = collection_alpha * static_cast<float>(*alpha);
            // Clamped into a byte: 300 becomes 255, 100.7 becomes 100, and a zero, negative or NaN
            // product becomes 0.
            const uint8_t alpha_byte = a >= 255.0f ? 255 : a > 0.0f ? static_cast<uint8_t>(a) : 0;
            sprite.color = kla::Color{colour.r, colour.g, colour.b, alpha_byte};
            (*ds)->push_sprite(kle::SpriteTransform{static_cast<float>(*x), static_cast<float>(*y),
                                                 static_cast<float>(*x_scale), 1.0f, 0.0f},
                            sprite, {});
        }
    }
    return {};
}

// Reports `ObjectMissing` before the draw state is borrowed, so a missing object is reported even
// when no draw state exists. Otherwise each own instance is drawn with its own position, scales,
// angle and sprite.
Result<void, GrassBackingErr> shadows_draw_grass_backing(vm::Context& cx) {
    const auto w = borrow_mut<World>(cx);
    const auto found = w->object_names.find("obj_grass_backing");
    if (found == w->object_names.end()) [[unlikely]]
        return unexpected(GrassBackingErr(tag<"ObjectMissing">));
    auto ds = borrow_draw_state<DrawState>(cx);
    if (!ds) [[unlikely]]
        return unexpected(GrassBackingErr(DrawStateUnavailable{}));
    const uint64_t object = found->second;
    for (const world::InstanceId id : w->object(object).instances) {
        const world::Instance& instance = w->instance(id);
        // The object's set also holds its descendants' instances; only its own are drawn.
        if (instance.object != object) continue;
        // An instance with no animation, or with zero frames, is left undrawn.
        if (!instance.sprite.animation || instance.sprite.animation->frame_len == 0) continue;
        (*ds)->push_sprite(kle::SpriteTransform{instance.x, instance.y, instance.image_xscale, instance.image_yscale,
                                             instance.image_angle},
                        instance.sprite, {});
    }
    return {};
}

namespace {
const BuiltinRow kShadowsBuiltins[] = {
    VELMORA_API_BUILTIN(shadows, shadows_draw_shadow_collection),
    VELMORA_API_BUILTIN(shadows, shadows_draw_grass_backing),
};
}  // namespace

std::span<const BuiltinRow> shadows_builtins() { return kShadowsBuiltins; }

}  // namespace velmora::runner::api::shadows
