#pragma once
// Script tests of the object module: a real World and heap, the module's builtins and the native
// enums registered as the game registers them, the loans taken as the world frame takes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/builtins.hpp"
#include "velmora/runner/api/object.hpp"
#include "velmora/runner/enums.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api::object::testing {

namespace world = velmora::world;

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

    world::testing::WorldScripts w;
};

}  // namespace velmora::runner::api::object::testing
