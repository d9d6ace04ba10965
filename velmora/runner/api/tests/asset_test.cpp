// Asset names and ids, asset lists, room classes, sprite shapes and zell files.

#include "velmora/runner/api/asset.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kiln/kla/animation.hpp"
#include "velmora/runner/api/testing/room_world.hpp"
#include "velmora/host/enums.hpp"

namespace velmora::runner::api {
namespace {

using anvil::stdlib::JsonValue;
using testing::RoomWorld;
using world::testing::kBoxShape;
using world::testing::kFiveFrames;
using world::testing::kOneFrame;

// Each test starts from two rooms, a font, a data file and a zell tree added to a fresh RoomWorld.
class Assets : public ::testing::Test {
protected:
    Assets() {
        w.add_room(0x500, "rooms/rm_town", 320, 180);
        // add_room returns the stored room, so this class is what room_class reads for 0x501,
        // namely 1.
        w.add_room(0x501, "rooms/dungeon/rm_cave", 320, 180).room_class = assets::RoomClass::Dungeon;
        w.add_font(0x600, "fonts/fnt_main");
        w.add_data_file(0x700, "data/items");
        JsonValue::Object members;
        members.emplace_back("stmt_type", JsonValue::string("let"));
        members.emplace_back("value", JsonValue::array({JsonValue::integer(1), JsonValue::number(2.5),
                                                        JsonValue::boolean(true), JsonValue()}));
        // The zell file goes under 0x900 without indexing, so asset_to_string knows "recipes"
        // while name lookups do not.
        w.add_zell(0x900, "zell/recipes", JsonValue::object(std::move(members)));
    }

    RoomWorld w;
};

TEST_F(Assets, NamesAndIdsInvertEachOtherOverTheIndexedKinds) {
    std::set<std::string> kinds_seen;
    // This fixture alone indexes ten names: three tilesets, three images, two rooms, the font and
    // the data file.
    ASSERT_GT(w.world.files_by_name.size(), 8u);
    for (const auto& [name, id] : w.world.files_by_name.entries()) {
        if (!w.world.assets.path_for_id(id)) continue;  // the built-in sprites have no meta file
        // Ids are printed as signed decimals, the form script integers compare against.
        const std::string id_text = std::to_string(int64_t(kiln::kla::to_u64(id)));
        // Each indexed asset must map name to id and id back to name.
        EXPECT_EQ(w.run("print(string_to_asset(\"" + name + "\") == " + id_text + ", asset_to_string(" + id_text + "));"),
                  "true " + name + "\n");
    }
    // One of each kind is among them.
    EXPECT_EQ(w.run("print(asset_to_string(string_to_asset(\"rm_cave\")), asset_to_string(string_to_asset(\"fnt_main\")),"
                    " asset_to_string(string_to_asset(\"items\")), asset_to_string(string_to_asset(\"ts_800\")),"
                    " asset_to_string(string_to_asset(\"ts_image_800\")));"),
              "rm_cave fnt_main items ts_800 ts_image_800\n");
    // Other kinds have names too, which the index does not know.
    EXPECT_EQ(w.run("print(asset_to_string(0x200), asset_to_string(0x900), try_string_to_asset(\"recipes\"));"),
              "200 recipes undefined\n");
    // The unindexed zell name makes string_to_asset raise an error, while try_string_to_asset
    // gives undefined.
    EXPECT_EQ(w.run("string_to_asset(\"recipes\");"), "error: runtime error: requested asset \"recipes\" does not exist\n");
}

TEST_F(Assets, LookupsByNameTellMissingNamesAndKindsApart) {
    // A missing argument is reported under the name "undefined".
    EXPECT_EQ(w.run("string_to_asset();"), "error: runtime error: requested asset \"undefined\" does not exist\n");
    EXPECT_EQ(w.run("string_to_asset(undefined);"), "error: runtime error: requested asset \"undefined\" does not exist\n");
    // Name lookup is case-sensitive.
    EXPECT_EQ(w.run("string_to_asset(\"RM_TOWN\");"), "error: runtime error: requested asset \"RM_TOWN\" does not exist\n");
    EXPECT_EQ(w.run("string_to_asset(\"a\\\"b\");"), "error: runtime error: requested asset \"a\\\"b\" does not exist\n");
    // A non-string argument is a type error rather than a missing name.
    EXPECT_EQ(w.run("string_to_asset(4);"), "error: runtime error: type error, expected string, found integer\n");
    // rm_town resolves to 1280, which is 0x500.
    EXPECT_EQ(w.run("print(try_string_to_asset(), try_string_to_asset(\"rm_town\"), try_string_to_asset(\"Rm_town\"));"),
              "undefined 1280 undefined\n");
    EXPECT_EQ(w.run("try_string_to_asset(3);"), "error: runtime error: type error, expected string, found integer\n");
    EXPECT_EQ(w.run("asset_to_string(0x12345);"), "error: runtime error: invalid asset id, required any valid asset id\n");
}

TEST_F(Assets, IdListsFollowTheirContainers) {
    std::string sprites;
    // The expected list follows the animation container's own iteration order, so asset_get_ids(0)
    // must keep that order.
    w.world.assets.container<kiln::kla::AnimationAsset>().for_each([&](const auto& entry) {
        sprites += (sprites.empty() ? "" : ", ") + std::to_string(int64_t(kiln::kla::to_u64(entry.meta.id)));
    });
    EXPECT_EQ(w.run("print(string(asset_get_ids(0)));"), "[" + sprites + "]\n");
    // Type 1 gives the rooms 0x500 and 0x501, type 2 gives the font 0x600, and true is taken as 1.
    EXPECT_EQ(w.run("print(string(asset_get_ids(1)), string(asset_get_ids(2)), string(asset_get_ids(true)));"), "[1280, 1281] [1536] [1280, 1281]\n");
    // Every room id is one a room lookup accepts.
    EXPECT_EQ(w.run("var ids = asset_get_ids(1); for (var i = 0; i < 2; i++) { print(room_class(ids[i])); }"), "0\n1\n");
    // 3 is outside AssetType, while -1 fails earlier as outside the usize range.
    EXPECT_EQ(w.run("asset_get_ids(3);"),
              "error: runtime error: type error, expected an integer of a valid AssetType, found an invalid integer\n");
    EXPECT_EQ(w.run("asset_get_ids(-1);"), "error: runtime error: type error, expected usize, found integer out of range\n");
    EXPECT_EQ(w.run("asset_get_ids(\"1\");"), "error: runtime error: type error, expected usize, found string\n");
}

TEST_F(Assets, RoomClassesAndSpriteShapes) {
    EXPECT_EQ(w.run("print(room_class(0x500), room_class(0x501));"), "0 1\n");
    // A valid id that is not a room fails with the room requirement named.
    EXPECT_EQ(w.run("room_class(0x100);"), "error: runtime error: invalid asset id, required VelmoraRoom\n");
    // Only kFiveFrames has a shape (kBoxShape); kOneFrame and id 0 give undefined.
    EXPECT_EQ(w.run("print(animation_to_shape(" + std::to_string(kiln::kla::to_u64(kFiveFrames)) +
                    "), animation_to_shape(" + std::to_string(kiln::kla::to_u64(kOneFrame)) + "), animation_to_shape(0));"),
              std::to_string(kiln::kla::to_u64(kBoxShape)) + " undefined undefined\n");
}

TEST_F(Assets, ZellFilesGiveANewTreeEachCall) {
    // Changing a's tree leaves b's untouched, 1 against 99, so each call builds a new tree.
    EXPECT_EQ(w.run("var a = read_zell_file(\"recipes\"); print(string(a));\n"
                    "a.value[0] = 99; var b = read_zell_file(\"recipes\"); print(b.value[0], a.value[0]);"),
              "{ stmt_type: let, value: [1, 2.5, true, undefined] }\n1 99\n");
    // A non-zell name and a wrong-case name give undefined, not an error.
    EXPECT_EQ(w.run("print(read_zell_file(\"rm_town\"), read_zell_file(\"Recipes\"));"), "undefined undefined\n");
    // A missing argument is a type error here, unlike in string_to_asset.
    EXPECT_EQ(w.run("read_zell_file();"), "error: runtime error: type error, expected string, found undefined\n");
    EXPECT_EQ(w.run("read_zell_file(1);"), "error: runtime error: type error, expected string, found integer\n");
}

TEST(AssetEnums, NativeValuesAreTheExportedMembers) {
    const NativeEnum* asset_type = nullptr;
    // The AssetType table is found by its name among the native enums.
    for (const NativeEnum& e : kNativeEnums)
        if (native_enum_name(e) == "AssetType") asset_type = &e;
    ASSERT_NE(asset_type, nullptr);
    // Members are indexed by enum value, so a member's position must match its exported value.
    EXPECT_EQ(asset_type->members[size_t(asset::AssetType::Room)].value, int64_t(asset::AssetType::Room));
    EXPECT_EQ(asset_type->members[size_t(asset::AssetType::Font)].name, "Font");
}

}  // namespace
}  // namespace velmora::runner::api
