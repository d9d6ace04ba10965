#pragma once
// Script tests of the world frame: a host record over the test assets, an engine over the
// recording fakes, rooms made by hand, and the test builtins of `world_scripts.hpp` plus:
//
//   test_draw_to_screen(f), test_frame_finish(f)  fill the host's callback slots
//   test_persist(object)                          marks an object persistent across rooms
//   test_goto(room)                               asks for a room change (a room's global id)
//   test_depth()                                  the draw state's current depth
//   test_deactivate(instance)                     deactivates an instance
//   test_deactivate(instance)                     deactivates an instance
//   test_object_named(name)                       the object handle of that name
//   test_present()                                draws Staging onto the window
//   test_fail()                                   fails with a runtime error
//   five_frames, one_frame                        the test animations' ids
//
//   FrameScripts f;
//   f.run("test_object(\"a\", undefined, { step: function() { log(\"Step\"); } });");
//   f.frame();

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kiln/kle/testing/engine_fixture.hpp"
#include "velmora/assets/gm_room/gm_room.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/testing/fake_textures.hpp"
#include "velmora/world/world_host.hpp"

namespace velmora::world::testing {

class FrameScripts {
public:
    FrameScripts();
    // Over assets of the test's own (with the engine's built-in assets).
    explicit FrameScripts(kla::AssetDatabase assets);
    ~FrameScripts();

    // Runs `source` with the World, the engine and the callback state lent; gives what `print`
    // wrote and any error that escaped.
    std::string run(std::string_view source);
    // One world frame, then the engine's choice of flush or presentation (headless: nothing).
    void frame();
    std::string take_log();

    // Adds `room` to the asset database's room records under asset id `id`, readable by scripts
    // as the global `name`.
    void add_room(std::string_view name, kla::AssetId id, assets::GmRoom room);

    vm::Context& cx() { return scripts.cx(); }
    World& world() { return host->world; }

    host::testing::HostScripts scripts;
    kiln::kle::testing::FakeEngine engine;
    FakeTextures textures;
    std::unique_ptr<WorldHost> host;

private:
    std::string log_;
};

// An instance entry of a room's object layer, with property overrides.
assets::GmRoomObject room_instance(std::string class_name, float x = 0, float y = 0,
                                   std::vector<std::pair<std::string, assets::TiledPropertyValue>> properties = {});

}  // namespace velmora::world::testing
