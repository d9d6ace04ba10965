/*
 * Finds sprites as Animation assets, taking a script integer's 64 bits as the asset id, and
 * forwards the engine's sprite draws to the frame's lent DrawState. The lookups go from a bare
 * pointer, to a shared handle with its id, to that handle plus the calling instance's scale and
 * colour. LentDrawState keeps no draw state of its own: it borrows one from the context on each
 * call.
 */
#include "velmora/world/sprite_lookup.hpp"

#include "velmora/host/loans.hpp"
#include "velmora/world/draw_state.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world {

const kla::Animation* find_animation(const World& world, int64_t sprite) {
    // A negative script integer keeps its bits: -1 becomes the all-ones id.
    const auto* entry = world.assets.get<kla::AnimationAsset>(kla::AssetId{static_cast<uint64_t>(sprite)});
    return entry ? entry->payload.animation.get() : nullptr;
}

anvil::Result<kle::ResolvedSprite, host::InvalidId> resolve_sprite_animation(const World& world, int64_t sprite) {
    const auto* entry = world.assets.get<kla::AnimationAsset>(kla::AssetId{static_cast<uint64_t>(sprite)});
    // An entry with an empty animation handle counts as missing, the same as no entry.
    if (!entry || !entry->payload.animation) [[unlikely]]
        return anvil::unexpected(host::InvalidId("Animation"));
    return kle::ResolvedSprite{entry->payload.animation, entry->meta.id};
}

anvil::Result<kle::InstanceSprite, InstanceSpriteErr> World::instance_animation(int64_t sprite,
                                                                                 InstanceId caller) const {
    // The sprite is checked first, so a bad sprite reports InvalidId even when the caller is also
    // gone.
    auto found = resolve_sprite_animation(*this, sprite);
    if (!found) [[unlikely]]
        return anvil::unexpected(InstanceSpriteErr(std::move(found).error()));
    const Instance* instance = find_instance(caller);
    if (!instance) [[unlikely]]
        return anvil::unexpected(InstanceSpriteErr(host::InstanceIsDead{}));
    return kle::InstanceSprite{std::move(*found), kle::Vec2{instance->image_xscale, instance->image_yscale},
                               instance->sprite.color};
}

bool LentDrawState::push_sprite(const kle::SpriteTransform& transform, const kle::SpriteComponent& sprite,
                                const kle::SpriteDrawOptions& options) {
    auto ds = host::borrow_draw_state<DrawState>(cx_);
    // With no DrawState lent, the sprite is dropped and the caller learns it from false.
    if (!ds) return false;
    (*ds)->push_sprite(transform, sprite, options);
    return true;
}

bool LentDrawState::available() const { return host::borrow_draw_state<DrawState>(cx_).has_value(); }

}  // namespace velmora::world
