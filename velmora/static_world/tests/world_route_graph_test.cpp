/*
 * Tests world_route_graph: how it reads the locations and doors data files and names the file and
 * entry in each error, how route_room turns a GmRoom into the points, size and collision tiles the
 * grid search uses, and how the route graph comes out for two hand-built rooms. Helpers build JSON
 * values, points, tile layers over a small tileset and a room container keyed by asset id.
 * TwoRooms sets out a world whose door links and walking costs are checked against the grid search
 * run directly.
 */
#include "velmora/static_world/world_route_graph.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anvil/stdlib/json_reader.hpp"
#include "hyperpath/grid_search.hpp"

namespace velmora::static_world {
namespace {

using anvil::stdlib::JsonValue;

JsonValue json(std::string_view text) {
    auto value = anvil::stdlib::read_json(text);
    EXPECT_TRUE(value) << text;
    // A parse failure is recorded and an empty JSON value is returned, so the case still runs and
    // fails on its own checks.
    return value ? std::move(*value) : JsonValue();
}

assets::TrellisPoint point_at(std::int32_t x, std::int32_t y) {
    assets::TrellisPoint p;
    // Every point gets the class obj_point.
    p.class_name = "obj_point";
    p.x = x;
    p.y = y;
    return p;
}

// A tile layer over a tileset image of 4 x 3 tiles of 8 pixels, cells as the room build stores them.
assets::GmRoomLayer tile_layer(std::string name, std::vector<std::uint16_t> stored, std::uint32_t width) {
    auto animation = std::make_shared<kiln::kla::Animation>();
    animation->frame_size = {32, 24};
    animation->dimensions = {32, 24};
    auto tileset = std::make_shared<assets::GmTileset>();
    tileset->size = 8;
    // The height is the cell count over the width: 4 cells at width 2 give 2 rows.
    auto grid = assets::Grid::filled(assets::kEmptyTileCell, width, static_cast<std::uint32_t>(stored.size()) / width);
    EXPECT_TRUE(grid);
    // The stored tile goes into the upper 16 bits of each 32-bit cell: 5 becomes 0x50000 and the
    // empty tile 0xFFFF becomes 0xFFFF0000.
    for (std::size_t i = 0; i < stored.size(); ++i) grid->cells()[i] = std::uint32_t{stored[i]} << 16;
    assets::GmRoomLayer layer;
    layer.name = std::move(name);
    layer.content = assets::GmRoomTiles{assets::GmRoomTilemap{{tileset, {}}, {animation, {}}, std::move(*grid)}};
    return layer;
}

struct RoomFixture {
    assets::GmRoomContainer rooms;

    // Records take the kind and meta path the room build gives them, keyed by id and put
    // unregistered. A bad path returns from this helper only.
    void add(std::uint64_t id, std::string asset_name, assets::GmRoom room) {
        kiln::kla::MetaProperties meta;
        meta.id = kiln::kla::AssetId{id};
        meta.asset_kind = "__NeverMade__";
        auto path = kiln::kla::MetaPath::make("rooms/" + asset_name + ".meta.toml");
        ASSERT_TRUE(path);
        rooms.put_unregistered(std::make_unique<kiln::kla::AssetEntry<assets::GmRoomAsset>>(
            std::move(meta), std::move(*path), std::vector<std::string>{},
            assets::GmRoomAsset{std::make_shared<assets::GmRoom>(std::move(room))}));
    }
};

// A 64 by 64 pixel room with no layers and so no collision; a repeated point name replaces the
// earlier one.
assets::GmRoom open_room(std::vector<std::pair<std::string, assets::TrellisPoint>> points) {
    assets::GmRoom room;
    room.width_px = 64;
    room.height_px = 64;
    for (auto& [name, p] : points) room.trellis_points.insert_or_assign(name, p);
    return room;
}

assets::DataFiles files(std::string_view locations, std::string_view doors) {
    assets::DataFiles out;
    // An empty string leaves that file out, which the error cases use for a missing file.
    if (!locations.empty()) out.files.emplace("locations", json(locations));
    if (!doors.empty()) out.files.emplace("doors", json(doors));
    return out;
}

TEST(RouteLocations, EveryFormOfAnEntry) {
    // Each form of an entry: null, a room name, an object with gm_room, an empty object and a
    // one-element array.
    auto table = read_route_locations(json(R"({"town": null, "farm": "rm_farmstead", "cave": {"gm_room": "rm_deep"},
        "shop": {}, "mine": ["rm_mine2"], "default": null})"));
    ASSERT_TRUE(table) << table.error().render();
    std::map<std::string, std::optional<std::string>, std::less<>> expected{
        {"town", std::nullopt},      {"farm", "rm_farmstead"}, {"cave", "rm_deep"},
        {"shop", std::nullopt},      {"mine", "rm_mine2"},     {"default", std::nullopt}};
    EXPECT_EQ(*table, expected);
}

TEST(RouteLocations, BadDataNamesTheFileAndEntry) {
    struct Case {
        const char* locations;
        const char* doors;
        const char* message;  // the start of the report
    };
    const Case cases[] = {
        {"", "{}", "data file \"locations\": no entry found for key"},
        {"{}", "", "data file \"doors\": no entry found for key"},
        {"[1]", "{}", "data file \"locations\": expected an object of locations, found an array"},
        {R"({"town": 5})", "{}", "data file \"locations\": entry \"town\": "},
        {R"({"town": {"gm_room": 3}})", "{}", "data file \"locations\": entry \"town\": "},
        {"{}", R"({"a/b": 3})", "data file \"doors\": entry \"a/b\": expected a string, found a number"},
        {"{}", R"("a/b")", "data file \"doors\": expected an object of door ends, found a string"},
    };
    // No rooms and no runtime: each of these errors comes from the data alone.
    RoomFixture none;
    for (const Case& c : cases) {
        auto built = gather_route_graph_source(files(c.locations, c.doors), none.rooms, nullptr);
        ASSERT_FALSE(built) << c.locations << " " << c.doors;
        EXPECT_TRUE(built.error().message().starts_with(c.message)) << built.error().message();
    }
}

TEST(RouteRoom, PointsSizeAndTheFirstTileLayersInMapNumbering) {
    assets::GmRoom room = open_room({{"door", point_at(4, 8)}, {"bed", point_at(-3, 70)}});
    // Stored 8 is the map's tile 0, 5 stays 5, 3 is 11; the empty tile stays empty.
    room.layers.push_back(tile_layer("Tiles_Collision", {8, 5, 3, 0xFFFF}, 2));
    // A second layer of the same name is ignored; only the first is read.
    room.layers.push_back(tile_layer("Tiles_Collision", {1, 1, 1, 1}, 2));
    // Lower case does not match, so no pathfinding tiles are found.
    room.layers.push_back(tile_layer("pathfinding", {1, 1, 1, 1}, 2));
    std::deque<std::vector<std::uint16_t>> tiles;
    const hyperpath::RouteRoom out = route_room("rm_home", room, tiles);
    EXPECT_EQ(out.asset_name, "rm_home");
    EXPECT_EQ(out.pixel_width, 64u);
    EXPECT_EQ(out.trellis_points.at("door"), (hyperpath::PixelKey{4, 8}));
    // Points outside the room, even at negative coordinates, are kept as given.
    EXPECT_EQ(out.trellis_points.at("bed"), (hyperpath::PixelKey{-3, 70}));
    ASSERT_TRUE(out.collision_tiles);
    EXPECT_EQ(std::vector<std::uint16_t>(out.collision_tiles->begin(), out.collision_tiles->end()),
              (std::vector<std::uint16_t>{0, 5, 11, 0xFFFF}));
    EXPECT_FALSE(out.pathfinding_tiles) << "layer names are matched exactly";
}

// Two rooms, three door entries and one schedule, worked out by hand: door ends join at no cost,
// every route point of a room walks to the room's door points at the grid cost plus 4, both ways.
struct TwoRooms {
    RoomFixture rooms;
    // The shop location names its room rm_store, and the town entry is null.
    assets::DataFiles data = files(R"({"town": null, "shop": {"gm_room": "rm_store"}, "default": null})",
                                   R"({"town/door_shop": "shop/door_town", "shop/door_town": "town/door_shop",
                                       "shop/back": "town/door_shop"})");
    t2::T2Runtime runtime;

    TwoRooms() {
        rooms.add(1, "rm_town", open_room({{"door_shop", point_at(8, 8)}, {"well", point_at(40, 8)}}));
        rooms.add(2, "rm_store", open_room({{"door_town", point_at(8, 8)}, {"back", point_at(8, 40)},
                                            {"counter", point_at(40, 40)}}));
        t2::NpcSchedule schedule;
        // Two stops, town/well at time zero and shop/counter at time 60, stored for ann under
        // weekday; that gives the label checked below.
        schedule.itinerary[t2::ScheduleTime{}].destination = {"town", "well"};
        auto& second = schedule.itinerary[t2::ScheduleTime{60}];
        second.destination = {"shop", "counter"};
        runtime.loaded.schedule_storage["ann"]["weekday"] = std::move(schedule);
    }
};

TEST(WorldRouteGraph, TwoRoomsThreeDoorsOneSchedule) {
    TwoRooms w;
    auto source = gather_route_graph_source(w.data, w.rooms.rooms, &w.runtime);
    ASSERT_TRUE(source) << source.error().render();
    ASSERT_EQ(source->inputs.schedules.size(), 1u);
    // The label joins the schedule name and the NPC.
    EXPECT_EQ(source->inputs.schedules[0].label, "schedule \"weekday\" of ann");

    hyperpath::OpenList open;
    // The graph is built separately from the source gathered above, with its own search list.
    auto finder = build_world_route_graph(w.data, w.rooms.rooms, &w.runtime, open);
    ASSERT_TRUE(finder) << finder.error().render();
    const hyperpath::PointTable& points = finder->points();

    auto link = [&](const char* from, const char* to) -> std::optional<hyperpath::PointLink> {
        auto node = points.find(from);
        if (node == points.end()) return std::nullopt;
        auto it = node->second.neighbours.find(to);
        if (it == node->second.neighbours.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(link("town/door_shop", "shop/door_town"), (hyperpath::PointLink{0, 0}));
    EXPECT_EQ(link("shop/door_town", "town/door_shop"), (hyperpath::PointLink{0, 0}));
    EXPECT_EQ(link("shop/back", "town/door_shop"), (hyperpath::PointLink{0, 0}));

    // Open 64 x 64 rooms: the walks cost what the grid search says plus 4, the same both ways.
    const auto walk_cost = [&](const hyperpath::RouteRoom& room, hyperpath::PixelKey a, hyperpath::PixelKey b) {
        hyperpath::OpenList scratch;
        auto grid = hyperpath::room_path_grid(room);
        EXPECT_TRUE(grid);
        const auto cost = hyperpath::grid_path_cost(*grid, scratch, a.first, a.second, b.first, b.second);
        EXPECT_TRUE(cost.found);
        return cost.cost + 4;
    };
    // The rooms come in the order of their ids, 1 then 2.
    const hyperpath::RouteRoom& town = source->inputs.rooms[0];
    const hyperpath::RouteRoom& store = source->inputs.rooms[1];
    const auto well = link("town/well", "town/door_shop");
    ASSERT_TRUE(well);
    // Walking from the well to the door costs the grid search cost plus 4, and the reverse link
    // has the same cost.
    EXPECT_EQ(well->cost, walk_cost(town, {40, 8}, {8, 8}));
    EXPECT_EQ(link("town/door_shop", "town/well"), well);
    const auto counter = link("shop/counter", "shop/door_town");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->cost, walk_cost(store, {40, 40}, {8, 8}));
    // Each route point is joined to every door point of its room, so counter reaches back as well.
    EXPECT_TRUE(link("shop/counter", "shop/back")) << "both door points of the shop are walked to";

    auto route = finder->search_known("town/well", "shop/counter");
    ASSERT_TRUE(route);
    // Crossing the door is free, so the route from the well to the counter costs the two walks
    // added together.
    EXPECT_EQ(route->total_cost, well->cost + counter->cost);
}

TEST(WorldRouteGraph, InconsistentDataIsReportedWithTheDataFiles) {
    struct Case {
        const char* locations;
        const char* doors;
        const char* fragment;
    };
    const Case cases[] = {
        {R"({"town": null, "shop": {"gm_room": "rm_store"}, "attic": null})", "{}", "\"attic\""},
        {R"({"town": null, "shop": {"gm_room": "rm_store"}})", R"({"town/door_shop": "yard/gate"})",
         "no room for location yard"},
        {R"({"town": null, "shop": {"gm_room": "rm_store"}})", R"({"town/Door_Shop": "shop/door_town"})",
         "Door_Shop"},
        {R"({"town": null, "shop": {"gm_room": "rm_store"}})", R"({"town": "shop/door_town"})", "\"town\""},
    };
    for (const Case& c : cases) {
        TwoRooms w;
        w.data = files(c.locations, c.doors);
        hyperpath::OpenList open;
        // With no runtime given, no schedules are read, so each failure comes from the data files.
        auto finder = build_world_route_graph(w.data, w.rooms.rooms, nullptr, open);
        ASSERT_FALSE(finder) << c.doors;
        const std::string& message = finder.error().message();
        EXPECT_TRUE(message.starts_with("the route graph of the data files \"locations\" and \"doors\": ")) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace velmora::static_world
