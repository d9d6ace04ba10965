#pragma once
// The records of game objects and of their instances. An object is a class: a name, an optional
// parent, one handler per object event, default variables and a persist-across-rooms flag. An
// instance is one live member of a class: its handlers (resolved along the parent chain when it
// was made), placement, transform, sprite, shape override, visibility, state and variables.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "anvil/vm/object.hpp"
#include "anvil/vm/user_data.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/shape.hpp"
#include "kiln/kle/components/sprite.hpp"
#include "velmora/world/callable_slot.hpp"
#include "velmora/world/instance_id.hpp"
#include "velmora/world/instance_id_set.hpp"
#include "velmora/world/rooted.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace kle = kiln::kle;

// Parent chains hold at most this many objects (the object and 255 ancestors).
inline constexpr size_t kMaxObjectChain = 256;

struct GameObject {
    std::optional<uint64_t> parent;
    EventSlots events;  // the object's own handlers; inherited ones are not copied here
    std::string name;
    InstanceIdSet instances;  // of this object and of every descendant
    Rooted<vm::UserData> user_data;
    Rooted<vm::Object> default_variables;  // empty for none
    bool persists = false;
};

enum class InstanceState : uint8_t { Active = 0, Deactivated = 1, Destroyed = 2 };

// Where an instance sits in the draw order: at a depth of its own, or on a layer (whose depth it
// then takes).
struct Placement {
    enum class Kind : uint8_t { Depth = 0, Layer = 1 };
    Kind kind = Kind::Depth;
    int16_t depth = 0;   // for `Depth`
    uint64_t layer = 0;  // for `Layer`: the layer's id

    static constexpr Placement at_depth(int16_t depth) { return {Kind::Depth, depth, 0}; }
    static constexpr Placement on_layer(uint64_t layer) { return {Kind::Layer, 0, layer}; }
    bool is_layer() const { return kind == Kind::Layer; }
};

// A collision shape that replaces the sprite's.
struct InstanceMask {
    std::shared_ptr<const kla::Shape> shape;
    kla::AssetId id{};
};

// The fields scripts and the frame touch most come first, so that with the slot's generation they
// share the record's first cache line; the handler slots, read once per event run, come last.
struct Instance {
    float x = 0.0f, y = 0.0f;
    float image_xscale = 1.0f, image_yscale = 1.0f;
    float image_angle = 0.0f;  // radians
    bool visible = true;
    InstanceState state = InstanceState::Active;
    // Set while `destroy_instance` runs the instance's Destroy and Cleanup handlers, so that a
    // second destruction meanwhile is refused.
    bool under_destruction = false;
    uint64_t object = 0;
    Placement placement;
    Rooted<vm::UserData> user_data;  // the instance's `InstanceUserData`
    Rooted<vm::Object> variables;
    // The animation with its asset id (`sprite_index`; the clear pixel for none), `image_blend`
    // in r, g, b, `image_alpha` in a, and the animator: `image_speed`, time and `image_index`.
    kle::SpriteComponent sprite;
    float draw_x_offset = 0.0f, draw_y_offset = 0.0f;
    std::optional<InstanceMask> mask;
    EventSlots events;

    bool is_active() const { return state == InstanceState::Active; }
    bool is_destroyed() const { return state == InstanceState::Destroyed; }
    // The clear pixel counts as no sprite.
    bool has_sprite() const { return sprite.id != kla::kClearPixelId; }
};

}  // namespace velmora::world
