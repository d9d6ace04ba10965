#pragma once
// Script tests of the object module: a real World and heap, the module's builtins and the native
// enums registered as the game registers them, the loans taken as the world frame takes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/builtins.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/shape.hpp"
#include "velmora/runner/api/object.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::object::testing {

namespace world = velmora::world;
namespace kla = kiln::kla;

// One row of a table of calls that fail: the call and the error text it gives.
struct ErrorCase {
    const char* call;
    const char* error;
};

inline const char* const kNotObject = "type error, expected ObjectUserData, found a different user data";
inline const char* const kMismatch = "UserData type mismatch";

// `unbind(f)`: the function with no bound `this`, so that as a handler it runs with its instance
// (a function written at the top level is bound to the globals).
inline vm::Value unbind(vm::Context& cx, vm::Value f) { return vm::rebind_this(cx, f, vm::Value()); }
inline const BuiltinRow kFixtureBuiltins[] = {
    builtin_row<&unbind>("velmora::runner::api::object::testing::unbind"),
};

class ObjectScripts : public ::testing::Test {
protected:
    ObjectScripts() {
        if (!w.host.add_builtins(object_builtins())) anvil::fatal("object builtins not registered");
        if (!w.host.add_builtins(kFixtureBuiltins)) anvil::fatal("fixture builtins not registered");
        EnumTable table(w.cx());
        if (!register_script_enums(table)) anvil::fatal("enums not registered");
        w.host.set_enums(table.to_enum_set());
    }

    // Runs `source`; gives the log lines followed by what the run printed or its escaped error.
    std::string run(std::string_view source) {
        std::string out = w.run(source);
        return w.take_log() + out;
    }

    // The object named `name` in the name index.
    const world::GameObject& object(std::string_view name) { return w.world.object(w.object_named(name)); }

    // A layer of the current room; gives its id.
    uint64_t add_layer(std::string name, int16_t depth, world::LayerState state = world::LayerState::Active) {
        world::RoomLayer layer;
        layer.name = std::move(name);
        layer.depth = depth;
        layer.state = state;
        return w.world.layers.insert(std::move(layer));
    }

    // Assets the World's database gains for a test: a Shape, and an Animation of `frames` frames
    // with the given durations (its mask entered into the sprite mask table when given).
    kla::AssetId add_shape(uint64_t id, kla::Shape shape) {
        const kla::AssetId asset{id};
        auto entry = kla::make_entry(kla::MetaProperties{asset, "Shape", {}}, meta_path(asset), {},
                                     kla::ShapeAsset{std::make_shared<kla::Shape>(std::move(shape)), {}});
        if (!w.world.assets.insert_entry(std::move(entry), false)) anvil::fatal("test shape not inserted");
        return asset;
    }
    kla::AssetId add_animation(uint64_t id, uint32_t frames, kla::AnimationDuration duration,
                               std::optional<kla::AssetId> mask = std::nullopt) {
        const kla::AssetId asset{id};
        auto animation = std::make_shared<kla::Animation>();
        animation->frame_size = {8, 8};
        animation->frame_len = frames;
        animation->dimensions = {8 * frames, 8};
        animation->columns = frames;
        animation->duration = std::move(duration);
        auto entry = kla::make_entry(kla::MetaProperties{asset, "Animation", {}}, meta_path(asset), {},
                                     kla::AnimationAsset{std::nullopt, std::move(animation)});
        if (!w.world.assets.insert_entry(std::move(entry), false)) anvil::fatal("test animation not inserted");
        if (mask) w.world.shapes[asset] = *mask;
        return asset;
    }
    static kla::MetaPath meta_path(kla::AssetId id) { return kla::MetaPath::make(kla::to_hex(id) + ".meta.toml").value(); }

    world::testing::WorldScripts w;
};

}  // namespace velmora::runner::api::object::testing
