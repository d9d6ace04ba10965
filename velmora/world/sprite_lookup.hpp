#pragma once
// How the sprite draws and queries find their sprite, and the frame's draw state as the engine's
// sprite draws reach it. A sprite is named by the 64 bits of a script integer taken as an
// Animation's asset id.

#include <cstdint>
#include <variant>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "velmora/host/host_error.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace vm = anvil::vm;

class World;

// The Animation `sprite` names, or null.
const kla::Animation* find_animation(const World& world, int64_t sprite);

// The Animation with a shared handle and its id, or `InvalidId("Animation")`.
anvil::Result<kle::ResolvedSprite, host::InvalidId> resolve_sprite_animation(const World& world, int64_t sprite);

// Why a sprite could not be found for the calling instance: no such sprite, or an instance that
// is gone (a handle kept past its instance's removal).
using InstanceSpriteErr = std::variant<host::InvalidId, host::InstanceIsDead>;

// The lent `DrawState`, borrowed for each sprite queued: unavailable outside draw events.
class LentDrawState final : public kle::SpriteSink {
public:
    explicit LentDrawState(vm::Context& cx) : cx_(cx) {}
    bool push_sprite(const kle::SpriteTransform& transform, const kle::SpriteComponent& sprite,
                     const kle::SpriteDrawOptions& options) override;
    bool available() const override;

private:
    vm::Context& cx_;
};

}  // namespace velmora::world
