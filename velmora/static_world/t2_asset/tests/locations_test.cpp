// Locations with the points of their rooms, zones and allowed overlaps.

#include <gtest/gtest.h>

#include "velmora/static_world/t2_asset/locations.hpp"
#include "velmora/static_world/t2_asset/npc_data.hpp"
#include "velmora/static_world/t2_asset/tests/content.hpp"

namespace velmora::static_world::t2_asset {
namespace {

using testing::Content;
using testing::joined;
using testing::LoaderLog;

TEST(Locations, FromTheFileAndTheRooms) {
    Content content;
    Collection collection;
    // Problems that do not end the load go into the collection, so collection.ok() tells whether
    // any were recorded.
    auto locations = build_locations(content.values(), content.rooms(), collection);
    ASSERT_TRUE(locations.has_value()) << locations.error().render();
    EXPECT_TRUE(collection.ok());
    // "default" is never a location and "void" has no room rm_void.
    ASSERT_EQ(locations->size(), 2u);
    const t2::LocationRecord& bakery = locations->at("bakery");
    EXPECT_EQ(bakery.room_name, "rm_bakery");
    EXPECT_FALSE(bakery.outdoor);
    EXPECT_EQ(bakery.building, "bakery");
    // joined lists the names separated by "|". bakery has both door and door/left as points, and
    // oven only as a prop point.
    EXPECT_EQ(joined(bakery.points), "door|door/left");
    EXPECT_EQ(joined(bakery.prop_points), "oven");
    const t2::LocationRecord& town = locations->at("town");
    EXPECT_EQ(town.room_name, "rm_town");
    EXPECT_TRUE(town.outdoor);
    // An outdoor location like town has no building at all, not an empty one.
    EXPECT_FALSE(town.building.has_value());
}

TEST(Locations, Descriptors) {
    Content content;
    const FiddleValues values = content.values();
    Collection collection;
    // NPC records are passed in because each NPC gives a personal zone; here pellara yields
    // personal/pellara.
    auto npcs = build_npcs(values);
    auto locations = build_locations(values, content.rooms(), collection);
    ASSERT_TRUE(npcs && locations);
    auto descriptors = build_location_descriptors(values, *npcs, *locations, collection);
    ASSERT_TRUE(descriptors.has_value()) << descriptors.error().render();
    EXPECT_TRUE(collection.ok());
    // The map goes from point to zone. bakery/door falls in zone bakery/counter, while
    // bakery/door/left and town/square map to themselves.
    const t2::NameMap<std::string> expected = {
        {"bakery/door", "bakery/counter"},
        {"bakery/door/left", "bakery/door/left"},
        {"personal/pellara", "pellara"},
        {"town/square", "town/square"},
    };
    EXPECT_EQ(descriptors->zones, expected);
    EXPECT_EQ(joined(descriptors->allowed_overlaps), "bakery/door/left");
}

// An unknown point in a zone is a collected problem, not a stop. The entry is still made and the
// descriptors are returned.
TEST(Locations, AnUnknownZonePointIsAProblemAndStillEntered) {
    Content content;
    content.files["t2_location_descriptions"] = "allowed_overlaps = []\n[zones.bakery]\ncounter = [\"door\", \"shelf\"]\n";
    const FiddleValues values = content.values();
    Collection collection;
    auto locations = build_locations(values, content.rooms(), collection);
    LoaderLog log;
    // The empty NPC set leaves out personal zones, so only the file's zones are entered.
    auto descriptors = build_location_descriptors(values, {}, *locations, collection);
    ASSERT_TRUE(descriptors.has_value());
    EXPECT_FALSE(collection.ok());
    EXPECT_EQ(descriptors->zones.at("bakery/shelf"), "bakery/counter");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning error: point `shelf` does not exist in room `bakery`, "
                                                     "but we are referencing it in t2_location_descriptions.toml"}));
}

// Unlike an unknown point, each of these returns an error and no descriptors.
TEST(Locations, DescriptionsThatEndTheLoad) {
    struct Case {
        std::string_view what, text, error;
    };
    // A point listed twice in one zone gives the same message as a point in two zones. A prop
    // point such as oven does not count as a point for allowed_overlaps, and an integer where the
    // zones map should be fails at the type check.
    const Case cases[] = {
        {"unknown zone location", "allowed_overlaps = []\nzones = { cellar = { dark = [\"x\"] } }\n",
         "Zone lists `cellar` as a location_id, but that doesn't exist in `t2_location_descriptions`"},
        {"point in two zones", "allowed_overlaps = []\nzones = { bakery = { a = [\"door\"], b = [\"door\"] } }\n",
         "bakery/a is in zones in t2_location_descriptions.toml twice! in `t2_location_descriptions`"},
        {"point twice in one zone", "allowed_overlaps = []\nzones = { bakery = { a = [\"door\", \"door\"] } }\n",
         "bakery/a is in zones in t2_location_descriptions.toml twice! in `t2_location_descriptions`"},
        {"overlap without a slash", "allowed_overlaps = [\"bakery\"]\nzones = {}\n",
         "point had no `/` in it: `bakery` in `t2_location_descriptions`"},
        {"overlap at an unknown location", "allowed_overlaps = [\"cellar/door\"]\nzones = {}\n",
         "t2_location_descriptions/allowed_overlaps lists `cellar` as a location_id, but that doesn't exist in "
         "`t2_location_descriptions`"},
        {"overlap at a prop point", "allowed_overlaps = [\"bakery/oven\"]\nzones = {}\n",
         "point `oven` missing from `bakery` in `t2_location_descriptions`"},
        {"zones not a table", "allowed_overlaps = []\nzones = 3\n",
         "invalid type: integer `3`, expected a map at `zones` in `t2_location_descriptions`"},
    };
    // Each case starts from fresh content with only the descriptions file replaced.
    for (const Case& c : cases) {
        Content content;
        content.files["t2_location_descriptions"] = c.text;
        const FiddleValues values = content.values();
        Collection collection;
        auto locations = build_locations(values, content.rooms(), collection);
        auto descriptors = build_location_descriptors(values, {}, *locations, collection);
        ASSERT_FALSE(descriptors.has_value()) << c.what;
        EXPECT_EQ(descriptors.error().render(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace velmora::static_world::t2_asset
