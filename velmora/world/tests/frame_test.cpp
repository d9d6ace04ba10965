// The world frame on scripts: room changes, the step events, the draw lists and the screen
// callables, with transcripts of what the handlers saw compared against golden files.

#include "velmora/world/world_host.hpp"

#include <gtest/gtest.h>

#include <string>

#include "anvil/util/testing/golden.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/util/named_logger.hpp"
#include "velmora/world/testing/frame_scripts.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::world {
namespace {

using testing::FrameScripts;
using testing::room_instance;

constexpr kla::AssetId kRoomOne{0x501};
constexpr kla::AssetId kRoomTwo{0x502};

RoomLayerRecord object_layer(std::string name, int16_t depth, std::vector<RoomObject> objects) {
    RoomLayerRecord layer;
    layer.name = std::move(name);
    layer.depth = depth;
    layer.content = RoomObjects{std::move(objects)};
    return layer;
}

// The handlers every logging object has: each logs its event with the instance's `name`.
#define LOGGING_HANDLERS                                                         \
    "create: function() { log(\"Create\", self.name, self.x, self.speed); },"  \
    "room_start: function() { log(\"RoomStart\", self.name); },"              \
    "cleanup: function() { log(\"Cleanup\", self.name); },"                   \
    "destroy: function() { log(\"Destroy\", self.name); },"                   \
    "name: \"?\", speed: 1,"

TEST(WorldFrame, ARoomChangeRunsItsEventsInOrder) {
    FrameScripts f;
    RoomRecord one;
    one.width_px = 640;
    one.height_px = 360;
    one.background_colour = {10, 20, 30, 255};
    one.layers.push_back(object_layer("Instances", 2,
                                      {room_instance("obj_a", 1, 1, {{"name", std::string("a1")}}),
                                       room_instance("obj_b", 2, 2, {{"name", std::string("b1")}, {"speed", 7}}),
                                       room_instance("obj_x", 0, 0),
                                       room_instance("obj_c", 3, 3, {{"name", std::string("c1")}, {"x", 30.5f}})}));
    one.layers.push_back(object_layer("Lower", 1, {room_instance("obj_b", 4, 4, {{"name", std::string("b2")}})}));
    RoomRecord two;
    two.layers.push_back(object_layer("Only", 1, {room_instance("obj_b", 5, 5, {{"name", std::string("b3")}})}));
    f.add_room("rm_one", kRoomOne, std::move(one));
    f.add_room("rm_two", kRoomTwo, std::move(two));

    const std::string source = R"(
        test_persist(test_object("obj_a", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() { log("RoomEnd", self.name); },
        }));
        test_object("obj_b", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() {
                log("RoomEnd", self.name);
                // Destroyed during RoomEnd: it still gets its RoomEnd, but no Cleanup at the change.
                if (self.name == "b1") with (test_object_named("obj_c")) test_destroy(self);
            },
            step: function() {
                if (self.name == "b2") { test_deactivate(self); test_goto(rm_two); }
            },
        });
        test_object("obj_c", undefined, {)" LOGGING_HANDLERS R"(
            room_end: function() { log("RoomEnd", self.name); },
        });
        test_draw_to_screen(function() {});
        test_goto(rm_one);
    )";
    ASSERT_EQ(f.run(source), "");

    anvil::test_support::LogCapture warnings(anvil::named_logger("velmora::world"));
    f.frame();
    std::string transcript = "-- frame 1\n" + f.take_log();
    transcript += "-- warnings\n" + warnings.text();
    EXPECT_EQ(f.world().current_room, kRoomOne);
    EXPECT_EQ(f.world().background_color, 0xFF1E140Au);
    f.frame();
    transcript += "-- frame 2\n" + f.take_log();
    f.frame();
    transcript += "-- frame 3\n" + f.take_log();
    EXPECT_EQ(f.world().current_room, kRoomTwo);
    EXPECT_EQ(f.world().instances.size(), 2u);  // a1 (persistent) and b3
    // The persistent instance left its old layer, keeping its depth; the new room's first layer
    // (id 0) is not its own.
    const Instance& a1 = f.world().instance(InstanceId(0, 1));
    EXPECT_FALSE(a1.placement.is_layer());
    EXPECT_EQ(a1.placement.depth, 2);
    EXPECT_EQ(f.world().layer(0).instances.size(), 1u);
    anvil::test_support::expect_golden("tests/golden/room_change.txt", transcript);
}

}  // namespace
}  // namespace velmora::world
