// The `fiddle` builtins over the fixture game's tunable values, loaded from the folder and from
// the archive.
#include <gtest/gtest.h>

#include <string>

#include "kiln/kla/tests/temp_dir.hpp"
#include "velmora/runner/api/fiddle.hpp"
#include "velmora/runner/api/tests/game_world.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/game_data.hpp"

namespace velmora::runner::api::fiddle {
namespace {

// Each TEST_P runs once for every AssetForm in the instantiation below.
class FiddleScripts : public ::testing::TestWithParam<testing::AssetForm> {
protected:
    // Runs after the members exist and before any script; if the builtins cannot be added, the
    // test stops.
    void SetUp() override { ASSERT_TRUE(host.add_builtins(fiddle_builtins()).has_value()); }

    host::testing::HostScripts host;
    kiln::kla::testing::TempDir temp;
    // Initialized from host and temp, which are declared above it and so constructed first.
    testing::LentWorld lent{host, testing::fixture_world(testing::fixture_assets(GetParam(), temp))};
};

TEST_P(FiddleScripts, GetByPath) {
    // Paths split at '/': "combat/weapons/" ends in an empty segment and reaches the value under
    // the empty key, which prints as empty.
    EXPECT_EQ(lent.run(R"(print(fiddle_get("combat/weapons/sword/damage"));
                          print(json_stringify(fiddle_get("combat/weapons/sword")));
                          print(json_stringify(fiddle_get("combat/weapons/list")), fiddle_get("combat/weapons/ratio"),
                                is_real(fiddle_get("combat/weapons/ratio")), is_int64(fiddle_get("combat/weapons/big")));
                          print(fiddle_get("combat/weapons/when"));
                          print(fiddle_get("combat/weapons/"));
                          print(fiddle_get("a/b/x"), fiddle_get("combat/sub/armour/weight"));)"),
              "12\n"
              "{\"damage\":12}\n"
              "[1,2] 1 true true\n"
              "1979-05-27T07:32:00Z\n"
              "empty\n"
              "1 3\n");
    // The empty key is listed among the names, first in this order.
    EXPECT_EQ(lent.run(R"(print(json_stringify(struct_get_names(fiddle_get("combat/weapons"))));)"),
              "[\"\",\"big\",\"list\",\"ratio\",\"sword\",\"when\"]\n");
}

TEST_P(FiddleScripts, MissingValues) {
    // A missing path raises the message of fiddle::ValueNotFound, behind the runtime error prefix.
    EXPECT_EQ(lent.run(R"(fiddle_get("combat/weapons/axe");)"),
              "error: runtime error: Fiddle value not found at \"combat/weapons/axe\"\n");
    // fiddle_contains is false for an array index, for a path past a leaf, for the empty path and
    // for an unknown name, and true for an inner path such as "a/b".
    EXPECT_EQ(lent.run(R"(print(fiddle_contains("combat/weapons/sword/damage"), fiddle_contains("combat/weapons/"),
                                fiddle_contains("combat/weapons/list/0"), fiddle_contains("combat/weapons/sword/damage/x"),
                                fiddle_contains("a/b"), fiddle_contains(""), fiddle_contains("nothing"));)"),
              "true true false false true false false\n");
    // A path that is not a string is a type error, not a missing value.
    EXPECT_EQ(lent.run("fiddle_get(3);"), "error: runtime error: type error, expected string, found integer\n");
}

TEST_P(FiddleScripts, Directory) {
    // A directory's keys may contain '/', as "sub/armour" does, and are read with the struct
    // accessor.
    EXPECT_EQ(lent.run(R"(var d = fiddle_get_directory("combat");
                          print(json_stringify(struct_get_names(d)));
                          print(d.weapons.sword.damage, d[$ "sub/armour"].weight);)"),
              "[\"sub/armour\",\"weapons\"]\n12 3\n");
    EXPECT_EQ(lent.run(R"(print(json_stringify(struct_get_names(fiddle_get_directory("a"))));)"), "[\"b\"]\n");
    // A prefix of a directory name does not match.
    EXPECT_EQ(lent.run(R"(fiddle_get_directory("comb");)"),
              "error: runtime error: Fiddle value not found at \"comb\"\n");
    // This path resolves with fiddle_get, yet fiddle_get_directory does not find it.
    EXPECT_EQ(lent.run(R"(fiddle_get_directory("combat/weapons");)"),
              "error: runtime error: Fiddle value not found at \"combat/weapons\"\n");
}

// Every call converts afresh: what a script changes stays with its copy.
TEST_P(FiddleScripts, ResultsAreCopies) {
    EXPECT_EQ(lent.run(R"(var s = fiddle_get("combat/weapons/sword"); s.damage = 99;
                          var l = fiddle_get("combat/weapons/list"); l[0] = 7;
                          print(fiddle_get("combat/weapons/sword/damage"), fiddle_get("combat/weapons/list")[0]);)"),
              "12 1\n");
}

// form_name turns each parameter into the name of its test instance.
INSTANTIATE_TEST_SUITE_P(Forms, FiddleScripts,
                         ::testing::Values(testing::AssetForm::Folder, testing::AssetForm::Archive),
                         [](const auto& info) { return std::string(testing::form_name(info.param)); });

TEST(FiddleWithoutValues, NothingIsFound) {
    host::testing::HostScripts host;
    ASSERT_TRUE(host.add_builtins(fiddle_builtins()).has_value());
    kiln::kla::testing::TempDir temp;
    auto w = testing::fixture_world(testing::fixture_assets(testing::AssetForm::Folder, temp));
    // With the tunable values cleared before the world is lent, lookups find nothing, and
    // fiddle_contains answers false rather than raising.
    w->game_data->tunable_values.reset();
    testing::LentWorld lent(host, std::move(w));
    EXPECT_EQ(lent.run(R"(print(fiddle_contains("a/b/x"));)"), "false\n");
}

}  // namespace
}  // namespace velmora::runner::api::fiddle
