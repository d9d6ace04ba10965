/*
 * Works out an instance's collision shape in its own coordinates, scaled by image_xscale and
 * image_yscale. The source is the instance's mask if it has one, else the mask shape of its
 * sprite, else a 1×1 box. A second function moves such a shape by an offset to give the engine's
 * collision shape. Float results are saturated into integers, and positions are summed in 64 bits
 * before saturating, so extreme scales or offsets clamp instead of wrapping.
 */
#include "velmora/world/instance_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "anvil/util/saturate.hpp"
#include "kiln/kla/shape.hpp"

namespace velmora::world {

namespace {

using anvil::util::saturating_cast;
using anvil::util::saturating_narrow;

int32_t to_i32(float v) { return saturating_cast<int32_t>(double(v)); }
uint32_t to_u32(float v) { return saturating_cast<uint32_t>(double(v)); }

const kla::Shape* source_shape(const Instance& instance, const SpriteShapeTable& shapes, const kla::AssetDatabase& assets) {
    if (instance.mask) return instance.mask->shape.get();
    auto it = shapes.find(instance.sprite.id);
    if (it == shapes.end()) return nullptr;
    const auto* entry = assets.get<kla::ShapeAsset>(it->second);
    // A sprite listed in the table whose shape asset is absent or not loaded ends the process.
    if (!entry || !entry->payload.shape)
        anvil::fatal("the mask shape " + kla::to_hex(it->second) + " of sprite " + kla::to_hex(instance.sprite.id) +
                     " is not loaded");
    return entry->payload.shape.get();
}

}  // namespace

InstanceShape instance_shape(const Instance& instance, const SpriteShapeTable& shapes, const kla::AssetDatabase& assets) {
    static const kla::Shape kUnitBox{kla::ShapeBox{{0, 0}, {1, 1}}};
    const kla::Shape* source = source_shape(instance, shapes, assets);
    if (!source) source = &kUnitBox;
    const float sx = instance.image_xscale;
    const float sy = instance.image_yscale;
    // A zero scale on either axis gives a default-constructed shape, whatever the source shape is.
    if (sx == 0.0f || sy == 0.0f) return {};
    if (const auto* box = std::get_if<kla::ShapeBox>(&source->value)) {
        const float w = float(box->dimensions[0]) * sx;
        const float h = float(box->dimensions[1]) * sy;
        // A negative scale flips the box: width 10 at offset 2 with sx = −1 gives w = −10 and x =
        // −2 + (−10) = −12, so the box spans −12 to −2 with a width of 10.
        const float x = float(box->offset[0]) * sx + std::min(w, 0.0f);
        const float y = float(box->offset[1]) * sy + std::min(h, 0.0f);
        return InstanceShape::box(to_i32(x), to_i32(y), to_u32(std::fabs(w)), to_u32(std::fabs(h)));
    }
    if (const auto* circle = std::get_if<kla::ShapeCircle>(&source->value)) {
        const float x = float(circle->offset[0]) * sx;
        const float y = float(circle->offset[1]) * sy;
        // Only the x scale sizes the radius; sy only moves the centre.
        return InstanceShape::circle(to_i32(x), to_i32(y), to_u32(std::fabs(sx) * float(circle->radius)));
    }
    return {};
}

kle::CollisionShape collision_shape_at(const InstanceShape& shape, int32_t dx, int32_t dy) {
    // The 64-bit sums keep INT32_MAX + 1 from wrapping, and the narrowing below clamps it instead.
    const int64_t x = int64_t(shape.x) + dx;
    const int64_t y = int64_t(shape.y) + dy;
    switch (shape.kind) {
    case InstanceShape::Kind::Box:
        return kle::CollisionShape::rectangle(saturating_narrow<int32_t>(x), saturating_narrow<int32_t>(y),
                                              saturating_narrow<int32_t>(x + int64_t(shape.width)),
                                              saturating_narrow<int32_t>(y + int64_t(shape.height)));
    case InstanceShape::Kind::Circle:
        return kle::CollisionShape::circle(saturating_narrow<int32_t>(x), saturating_narrow<int32_t>(y), shape.radius);
    case InstanceShape::Kind::Empty: break;
    }
    return kle::CollisionShape::empty();
}

}  // namespace velmora::world
