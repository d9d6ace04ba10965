#pragma once
// Script tests of the World's objects and instances: a heap with the standard library, a World
// over a small asset database, an engine over the recording fakes, and a few test builtins that
// make objects and instances natively:
//
//   test_object(name, parent, handlers)  an object named `name` (parent: an object handle or
//                                        undefined); the struct's event keys ("step", "draw", ...)
//                                        become its handlers, other fields its default variables
//   test_create(object, x, y[, overrides[, layer]])
//                                        an instance at depth 0 (or on layer id `layer`), its
//                                        initial variables applied, then its Create handler run;
//                                        gives its handle
//   test_destroy(instance)               `destroy_instance`
//   log(...)                             one line of `log()`, the values' display texts
//
//   WorldScripts w;
//   EXPECT_EQ(w.run("var a = test_object(\"a\", undefined, {}); log(a);"), "");
//   EXPECT_EQ(w.log(), "0\n");

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/world/world.hpp"

namespace velmora::world::testing {

// Assets of the tests: the engine kinds and built-in assets, plus
//   kFiveFrames  a 16 × 16 Animation of 5 frames, whose mask is kBoxShape
//   kOneFrame    an 8 × 8 Animation of 1 frame, no mask
//   kBoxShape    a box at offset (−2, −3) of 4 × 6
//   kCircleShape a circle at offset (1, 2) of radius 5
inline constexpr kla::AssetId kFiveFrames{0x100};
inline constexpr kla::AssetId kOneFrame{0x101};
inline constexpr kla::AssetId kBoxShape{0x200};
inline constexpr kla::AssetId kCircleShape{0x201};
kla::AssetDatabase test_assets();

// `test_object`, `test_create` and `test_destroy`, for fixtures of their own.
std::span<const host::BuiltinRow> world_test_builtins();
// `log(...)`, appending to `out`.
void register_test_log(host::Registration& r, std::string* out);

class WorldScripts {
public:
    WorldScripts();
    // Over assets of the test's own (with the engine's built-in assets).
    explicit WorldScripts(kla::AssetDatabase assets);

    // Runs `source` with the World, the engine and the callback state lent; gives what `print`
    // wrote and any error that escaped ("error: ...").
    std::string run(std::string_view source);
    // Compiles once, for running many times (benchmarks).
    host::testing::HostScripts::Compiled compile(std::string_view source);
    std::string run(const host::testing::HostScripts::Compiled& chunk);

    // What `log` wrote since the last `take_log`.
    std::string take_log();
    // What an event run gives, as a transcript line: "ran", "no handler" or "error: ...".
    std::string run_event(ObjectEvent event, InstanceId id);

    // A global the scripts can read (a handle the test made natively, for example).
    void set_global(std::string_view name, const vm::Value& value);
    // The object named `name` (made by `test_object`); stops the test when there is none.
    uint64_t object_named(std::string_view name) const;
    vm::Value instance_value(InstanceId id) { return vm::Value::user_data(world.instance(id).user_data.get()); }
    vm::Value object_value(std::string_view name) {
        return vm::Value::user_data(world.object(object_named(name)).user_data.get());
    }

    vm::Context& cx() { return host.cx(); }
    ScriptHost script_host() { return ScriptHost{cx(), *idle_thread, *engine.engine, callbacks}; }

    host::testing::HostScripts host;
    World world;
    kiln::kle::testing::FakeEngine engine;
    CallbackState callbacks;
    vm::Thread* idle_thread = nullptr;  // the thread events run on

private:
    anvil::gc::DynamicRoot<vm::Thread> idle_thread_root_;
    std::string log_;
};

}  // namespace velmora::world::testing
