// Trellis points found by name and position, listed for the game, and the map hubs of rooms.

#include "velmora/runner/api/trellis_points.hpp"

#include <gtest/gtest.h>

#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "velmora/assets/rooms.hpp"
#include "velmora/runner/api/testing/room_world.hpp"

namespace velmora::runner::api {
namespace {

using assets::GmRoomObject;
using assets::TiledInstance;
using assets::TiledPropertyValue;
using assets::TrellisPoint;
using testing::RoomWorld;

// Fixture shared by the trellis and map hub tests. It adds the objects obj_door and obj_lamp, and
// three rooms. Room 0x500 gets three points, inserted as entrance, bench, lamp. Room 0x501 gets
// one point, and room 0x502 gets none. Nothing adds obj_bench or obj_well, so looking up the
// object of those points fails.
class Trellis: public ::testing::Test {
protected:
    Trellis() {
        w.add_object("obj_door");
        const uint64_t lamp = w.add_object("obj_lamp");
        // Binds the script global obj_lamp to the lamp object's user data, so that scripts can
        // check `r.object_index == obj_lamp`. The id returned by add_object is what finds that
        // object.
        w.set_global("obj_lamp", vm::Value::user_data(w.world.object(lamp).user_data.get()));
        auto& menu = w.add_room(0x500, "tiled/rooms/Setup/rm_menu", 320, 180);
        // TrellisPoint is built in the order class name, direction, prop name, x, y, as the
        // outputs below confirm. Entrance and bench both sit at (10, 20), which lets the
        // by-position test check which one is taken first.
        menu.trellis_points.insert_or_assign("entrance", TrellisPoint{"obj_door", 0.5f, std::nullopt, 10, 20});
        menu.trellis_points.insert_or_assign("bench", TrellisPoint{"obj_bench", std::string("north"),
                                                                   TiledPropertyValue(int32_t{3}), 10, 20});
        // The lamp's direction is a bool and its prop name is a string, so these values need not
        // be numbers. Its y of -6 is later found by position.
        menu.trellis_points.insert_or_assign("lamp", TrellisPoint{"obj_lamp", true, std::string("lit"), 5, -6});
        auto& town = w.add_room(0x501, "rooms/rm_town", 320, 180);
        town.trellis_points.insert_or_assign("well", TrellisPoint{"obj_well", int32_t{3}, std::nullopt, 1, 2});
        // A room that has no points at all, so lookups in it find nothing.
        w.add_room(0x502, "rooms/rm_empty", 320, 180);
    }

    RoomWorld w;
};

// With no flags, undefined or 0, the result has only x and y. Other bit sets add keys after them.
// The name joins the last segment of the room path with the key: "tiled/rooms/Setup/rm_menu" with
// "entrance" gives "rm_menu/entrance". The room key prints as 1280, which is 0x500.
TEST_F(Trellis, RequestsChooseTheKeysOfTheResult) {
    EXPECT_EQ(w.run("print(string(struct_get_names(trellis_point_find_by_name(0x500, \"entrance\"))));\n"
                    "print(string(struct_get_names(trellis_point_find_by_name(0x500, \"entrance\", undefined))));\n"
                    "print(string(trellis_point_find_by_name(0x500, \"entrance\", 0)));\n"
                    "print(string(trellis_point_find_by_name(0x500, \"entrance\", 33)));\n"
                    "print(string(trellis_point_find_by_name(0x500, \"entrance\", 2 | 16 | 64)));"),
              "[x, y]\n"
              "[x, y]\n"
              "{ x: 10, y: 20 }\n"
              "{ x: 10, y: 20, room: 1280 }\n"
              "{ x: 10, y: 20, direction: 0.5, name: rm_menu/entrance }\n");
}

TEST_F(Trellis, AllSevenKeysOrSixWhenTheObjectIsMissing) {
    // Captures the module's logger to check that exactly one lookup failed.
    anvil::test_support::LogCapture log(anvil::named_logger("velmora::runner::api::trellis_points"));
    // Bench's obj_bench was never added as an object. Its result drops only object_index and still
    // returns the other six keys. The lamp's lookup finds its object.
    EXPECT_EQ(w.run("var r = trellis_point_find_by_name(0x500, \"lamp\", 31);\n"
                    "print(string(struct_get_names(r)));\n"
                    "print(r.room, r.direction, r.object_index == obj_lamp, r.prop_name, r.name);\n"
                    "var b = trellis_point_find_by_name(0x500, \"bench\", 31);\n"
                    "print(string(struct_get_names(b)));\n"
                    "print(b.direction, b.prop_name, b.name);"),
              "[x, y, room, direction, object_index, prop_name, name]\n"
              "1280 true true lit rm_menu/lamp\n"
              "[x, y, room, direction, prop_name, name]\n"
              "north 3 rm_menu/bench\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error failed to get TrellisPoint object_index for obj_bench"});
}

TEST_F(Trellis, PropNameIsUndefinedWhenThePointHasNone) {
    // Entrance has no prop name, yet the key is still present when asked for, holding undefined.
    EXPECT_EQ(w.run("var r = trellis_point_find_by_name(0x500, \"entrance\", 8);\n"
                    "print(string(struct_get_names(r)), r.prop_name);"),
              "[x, y, prop_name] undefined\n");
}

TEST_F(Trellis, NamesMatchTheLowercaseKeyExactly) {
    // Matching is exact and case-sensitive: "Entrance" and the prefix "entr" both miss. A room
    // with no points and the unknown room 0x599 also give undefined rather than an error.
    EXPECT_EQ(w.run("print(trellis_point_find_by_name(0x500, \"Entrance\"), trellis_point_find_by_name(0x500, \"entr\"),"
                    " trellis_point_find_by_name(0x502, \"entrance\"), trellis_point_find_by_name(0x599, \"entrance\"));"),
              "undefined undefined undefined undefined\n");
    // A missing name argument is a type error, not a miss.
    EXPECT_EQ(w.run("trellis_point_find_by_name(0x500);"),
              "error: runtime error: type error, expected string, found undefined\n");
    EXPECT_EQ(w.run("trellis_point_find_by_name(0x500, 3);"),
              "error: runtime error: type error, expected string, found integer\n");
    // The flag argument must convert to i64, so a string is refused.
    EXPECT_EQ(w.run("trellis_point_find_by_name(0x500, \"lamp\", \"x\");"),
              "error: runtime error: type error, expected i64, found string\n");
}

TEST_F(Trellis, ByPositionTakesTheFirstInFileOrderAndRefusesUnknownRooms) {
    // (10, 20) yields entrance, not bench, because the first inserted point wins. 10.9 becomes the
    // i32 10 and still matches. Without a fourth argument only x and y come back.
    EXPECT_EQ(w.run("print(trellis_point_find_by_position(0x500, 10, 20, 16).name,"
                    " trellis_point_find_by_position(0x500, 5, -6, 16).name, trellis_point_find_by_position(0x500, 5, 6),"
                    " trellis_point_find_by_position(0x502, 0, 0), string(trellis_point_find_by_position(0x500, 10.9, 20)));"),
              "rm_menu/entrance rm_menu/lamp undefined undefined { x: 10, y: 20 }\n");
    // Unlike find_by_name, an unknown room here is an error, not undefined.
    EXPECT_EQ(w.run("trellis_point_find_by_position(0x599, 10, 20);"),
              "error: runtime error: invalid asset id, required VelmoraRoom\n");
    EXPECT_EQ(w.run("trellis_point_find_by_position(0x500, 10);"),
              "error: runtime error: type error, expected an i32 argument for a y-coordinate, found no parameter\n");
    // 3000000000 exceeds the i32 maximum of 2147483647.
    EXPECT_EQ(w.run("trellis_point_find_by_position(0x500, 3000000000, 1);"),
              "error: runtime error: type error, expected i32, found integer out of range\n");
}

TEST_F(Trellis, AllPointsListRoomsInContainerOrderAndPointsInFileOrder) {
    // Rooms follow in container order, and room 0x502 adds nothing. Points within each room keep
    // their insertion order.
    EXPECT_EQ(w.run("print(string(trellis_points_all(1, 2)));"),
              "[rm_menu/entrance, rm_menu/bench, rm_menu/lamp, rm_town/well]\n");
}

// insert_or_assign on an existing key replaces the value but keeps the key's first position. find
// reports a missing key as nullptr.
TEST(TrellisTable, ALaterPointOfANameReplacesItWhereItStands) {
    assets::TrellisPointTable table;
    table.insert_or_assign("b", TrellisPoint{"one", 1, std::nullopt, 0, 0});
    table.insert_or_assign("a", TrellisPoint{"two", 1, std::nullopt, 0, 0});
    table.insert_or_assign("b", TrellisPoint{"three", 1, std::nullopt, 0, 0});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.begin()->first, "b");
    EXPECT_EQ(table.begin()->second.class_name, "three");
    EXPECT_EQ(table.at("a").class_name, "two");
    EXPECT_EQ(table.find("c"), nullptr);
}

// ---- Map hubs -------------------------------------------------------------------------------

// A map object whose name is `name`: the one optional name rooms give their objects, which the
// dungeon reads too; a property called "name" is just another property.
GmRoomObject hub(std::string name, std::vector<std::pair<std::string, TiledPropertyValue>> properties,
                 float x = 4.0f, float y = 8.5f) {
    // The hub's own name is the instance name, and it is kept apart from its properties.
    TiledInstance instance{std::move(name), {}};
    // Adds a "name" property to every hub. The tests can then show that this property never stands
    // in for the instance name.
    instance.properties.emplace("name", std::string("not the hub's name"));
    for (auto& [key, value]: properties) instance.properties.emplace(std::move(key), std::move(value));
    GmRoomObject object;
    object.kind = std::move(instance);
    object.x = x;
    object.y = y;
    return object;
}

// Only the first layer named MapHubs is read, so "later" in the second layer never appears. Of the
// six hubs, four are dropped: one has an empty name, one has an int asset_x, one has no locations
// and one has numeric locations. Only square and dots remain.
TEST_F(Trellis, MapHubsReadTheFirstMapHubsLayer) {
    auto& room = *w.world.assets.get<assets::GmRoomAsset>(kiln::kla::AssetId(0x501))->payload.room;
    w.add_object_layer(room, "MapHubs",
                       {hub("square", {{"asset_x", 1.5f}, {"asset_y", 2.0f}, {"locations", std::string("Town.square, Beach.north pier, Farm")}}),
                        hub("", {{"asset_x", 1.5f}, {"asset_y", 2.0f}, {"locations", std::string("A")}}),
                        hub("int", {{"asset_x", int32_t{1}}, {"asset_y", 2.0f}, {"locations", std::string("A")}}),
                        hub("nolocs", {{"asset_x", 1.0f}, {"asset_y", 2.0f}}),
                        hub("numlocs", {{"asset_x", 1.0f}, {"asset_y", 2.0f}, {"locations", 3.0f}}),
                        hub("dots", {{"asset_x", 0.25f}, {"asset_y", -1.0f}, {"locations", std::string("A., B")}}, -1.0f, 0.0f)});
    w.add_object_layer(room, "MapHubs", {hub("later", {{"asset_x", 1.0f}, {"asset_y", 2.0f}, {"locations", std::string("Z")}})});
    // The hub name is not among the output keys. The default x and y of 4 and 8.5 come from hub.
    EXPECT_EQ(w.run("var h = map_hubs_in(0x501); print(array_length(h));\n"
                    "print(string(h[0]));\n"
                    "print(string(h[1]));"),
              "2\n"
              "{ x: 4, y: 8.5, asset_x: 1.5, asset_y: 2, locations: [square, north pier, Farm] }\n"
              "{ x: -1, y: 0, asset_x: 0.25, asset_y: -1, locations: [B] }\n");
}

// Location text splits only at a comma followed by a blank. Each piece loses everything up to and
// including its first dot, and empty pieces vanish. For example, "x.y.z, , .q" gives "y.z", then
// an empty piece that is dropped, then "q". "A,B" stays whole because it has no blank.
TEST_F(Trellis, LocationTextsSplitAtCommaAndBlank) {
    auto& room = *w.world.assets.get<assets::GmRoomAsset>(kiln::kla::AssetId(0x501))->payload.room;
    const char* texts[] = {"A.b, c", "A., B", "A,B", "", "x.y.z, , .q"};
    std::vector<GmRoomObject> hubs;
    for (const char* t: texts) hubs.push_back(hub("h", {{"asset_x", 1.0f}, {"asset_y", 1.0f}, {"locations", std::string(t)}}));
    w.add_object_layer(room, "MapHubs", std::move(hubs));
    EXPECT_EQ(w.run("var h = map_hubs_in(0x501); for (var i = 0; i < array_length(h); i++) { print(string(h[i].locations)); }"),
              "[b, c]\n[B]\n[A,B]\n[]\n[y.z, q]\n");
}

TEST_F(Trellis, RoomsWithoutAnObjectLayerOfHubsGiveNone) {
    auto& town = *w.world.assets.get<assets::GmRoomAsset>(kiln::kla::AssetId(0x501))->payload.room;
    // The first layer named MapHubs here is a tile layer. The object layer after it is never
    // reached, so 0x501 gives an empty array, as does 0x500, which has no such layer.
    w.add_tile_layer(town, "MapHubs", RoomWorld::kTiles8, 2, 2);
    w.add_object_layer(town, "MapHubs", {hub("h", {{"asset_x", 1.0f}, {"asset_y", 1.0f}, {"locations", std::string("a")}})});
    EXPECT_EQ(w.run("print(string(map_hubs_in(0x500)), string(map_hubs_in(0x501)));"), "[] []\n");
    // An unknown room is an error here too.
    EXPECT_EQ(w.run("map_hubs_in(0x599);"), "error: runtime error: invalid asset id, required VelmoraRoom\n");
}

}  // namespace
}  // namespace velmora::runner::api
