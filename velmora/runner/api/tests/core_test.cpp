/*
 * Tests of the core script builtins, run through a FrameScripts fixture where each test compares
 * the printed lines with the exact expected text. Argument checks show up as the caught error
 * strings. A few tests call the C++ helpers mix_colours and datetime_value directly. The local
 * clock is replaced through the free function set_local_clock, so the fixture's destructor clears
 * it after every test. The frame-rate test reads the engine's fixed timestep to see what the
 * builtin changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiln/kle/engine.hpp"
#include "velmora/runner/api/core.hpp"
#include "velmora/world/testing/frame_scripts.hpp"

namespace velmora::runner::api {
namespace {

using world::testing::FrameScripts;

class Core : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a constructor;
    // a failed registration still lets the test run and fail on its output.
    Core() { EXPECT_TRUE(f.scripts.add_builtins(core::core_builtins())); }
    // Clears any fake clock a test installed, even when that test stopped early before its own
    // reset, so later tests read the real clock.
    ~Core() override { core::set_local_clock(nullptr); }
    FrameScripts f;
};

// Shuffling an empty or one-element array changes nothing and returns undefined. array_pos
// compares numbers by value: 1.0 matches 1 at index 1, and true matches 1 at index 0. Arrays
// compare by identity, as the inner check shows, so a fresh [1] is not found.
TEST_F(Core, ArrayHelpers) {
    // After the shuffle, the sum 0 + 1 + … + 49 = 1225 shows every element was kept, and moved > 0
    // shows the order changed.
    EXPECT_EQ(f.run(R"gml(
        var a = [];
        array_shuffle_mut(a);
        var one = [7];
        print(array_shuffle_mut(one), string(one));
        print(array_is_empty(a), array_is_empty(one), array_last(a), array_last([1, "z"]));
        var inner = [1];
        print(array_last([0, inner]) == inner);
        print(array_pos([0, 1.0, 1], 1), array_pos(["a", "b"], "b"), array_pos([true], 1));
        try { array_pos([[1]], [1]); } catch (e) { print(string(e)); }
        try { array_pos(3, 1); } catch (e) { print(string(e)); }
        try { array_is_empty(); } catch (e) { print(string(e)); }
        var many = [];
        for (var i = 0; i < 50; i++) array_push(many, i);
        array_shuffle_mut(many);
        var sum = 0, moved = 0;
        for (var i = 0; i < 50; i++) { sum += many[i]; if (many[i] != i) moved++; }
        print(array_length(many), sum, moved > 0);
    )gml"),
              "undefined [7]\n"
              "true false undefined z\n"
              "true\n"
              "1 1 0\n"
              "value was not found in array\n"
              "type error, expected Array, found integer\n"
              "type error, expected Array, found undefined\n"
              "50 1225 true\n");
}

// Empty fields are kept, trailing ones too ("a," gives [a, ]). Matches are taken left to right
// without overlap ("aaa" by "aa" gives ["", "a"]). An empty separator cuts between characters and
// adds an empty field at each end, so "é日" gives 4 fields, not one per byte. An empty text gives
// [] with "," but [, ] with "".
TEST_F(Core, StringSplit) {
    EXPECT_EQ(f.run(R"gml(
        print(string(string_split("a,,b", ",")));
        print(string(string_split("a,", ",")));
        print(string(string_split("ab", ",")), string(string_split("", ",")));
        print(string(string_split("a--b--", "--")), string(string_split("aaa", "aa")));
        print(string(string_split("ab", "")), string(string_split("", "")), array_length(string_split("é日", "")));
        try { string_split(1, ","); } catch (e) { print(string(e)); }
        try { string_split("a"); } catch (e) { print(string(e)); }
    )gml"),
              "[a, , b]\n"
              "[a, ]\n"
              "[] []\n"
              "[a, b, ] [, a]\n"
              "[, a, b, ] [, ] 4\n"
              "type error, expected string, found integer\n"
              "type error, expected string, found undefined\n");
}

// Elements are turned into text as print shows them: 1e21 in full and -0.0 as 0. Undefined and
// nested arrays are refused per element. The comparison returns -1, 0 or 1. A prefix sorts first,
// and "B" sorts before "a", so case is not folded.
TEST_F(Core, StringJoinAndComparison) {
    EXPECT_EQ(f.run(R"gml(
        print(string_join_ext("-", [1, 2.5, true, "x"]), string_join_ext(", ", []) == "", string_join_ext("", [1e21, -0.0]));
        try { string_join_ext("-", [1, undefined, 2]); } catch (e) { print(string(e)); }
        try { string_join_ext("-", [[1]]); } catch (e) { print(string(e)); }
        try { string_join_ext(1, []); } catch (e) { print(string(e)); }
        try { string_join_ext("-", "x"); } catch (e) { print(string(e)); }
        print(string_alphanumeric_comparison("abc", "abd"), string_alphanumeric_comparison("abc", "ab"),
              string_alphanumeric_comparison("B", "a"), string_alphanumeric_comparison("x", "x"),
              string_alphanumeric_comparison("", "a"));
    )gml"),
              "1-2.5-true-x true 1000000000000000000000-0\n"
              "type error, expected a member of an array which can be coerced to a string, found undefined\n"
              "type error, expected a member of an array which can be coerced to a string, found array\n"
              "type error, expected string, found integer\n"
              "type error, expected Array, found string\n"
              "-1 1 -1 0 -1\n");
}

// The angles are in degrees. Booleans pass as numbers and strings do not. The colour getters take
// red from the lowest byte: blue of 0x123456 is 0x12 = 18, and the top byte of 0xAB000012 is
// ignored, giving red 18.
TEST_F(Core, AnglesAndColours) {
    EXPECT_EQ(f.run(R"gml(
        print(dsin(90), dcos(180), dsin(true) == dsin(1), dcos(0));
        try { dsin("1"); } catch (e) { print(string(e)); }
        print(color_get_red(16777215), color_get_green(0x00ff00), color_get_blue(0x123456), color_get_red(0xAB000012));
        try { color_get_red(-1); } catch (e) { print(string(e)); }
        try { color_get_blue(4294967296); } catch (e) { print(string(e)); }
    )gml"),
              "1 -1 true 1\n"
              "type error, expected f64, found string\n"
              "255 255 18 18\n"
              "type error, expected u32, found integer out of range\n"
              "type error, expected u32, found integer out of range\n");
}

// Black and white at one half give 188 per channel, the sRGB value with half of white's linear
// light, rather than 128.
TEST(LerpColor, MixesInLinearLight) {
    using core::mix_colours;
    const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    EXPECT_EQ(mix_colours(black, white, 0.5f), 0xFFBCBCBCu);  // 188 per channel
    EXPECT_EQ(mix_colours(0x12345678, 0x9ABCDEF0, 0.0f), 0x12345678u);
    EXPECT_EQ(mix_colours(0x12345678, 0x9ABCDEF0, 1.0f), 0x9ABCDEF0u);
    // t is clamped to [0, 1]: -3 gives the first colour and 7 the second.
    EXPECT_EQ(mix_colours(0x12345678, 0x9ABCDEF0, -3.0f), 0x12345678u);
    EXPECT_EQ(mix_colours(0x12345678, 0x9ABCDEF0, 7.0f), 0x9ABCDEF0u);
    // A NaN t gives the first colour.
    EXPECT_EQ(mix_colours(0x12345678, 0x9ABCDEF0, std::nanf("")), 0x12345678u);
    // Alpha mixes as it is and is truncated: 0 and 255 at one half give 127.5 → 127.
    EXPECT_EQ(mix_colours(0x00000000, 0xFF000000, 0.5f) >> 24, 127u);
}

// Each call fails on its first bad argument. -1 is reported before the string "x", so the first
// colour is converted before the second, and the mix factor is converted last, as f32.
TEST_F(Core, LerpColorConvertsItsArgumentsInOrder) {
    EXPECT_EQ(f.run(R"gml(
        print(lerp_color(0xFF000000, 0xFFFFFFFF, 0.5) == 0xFFBCBCBC);
        try { lerp_color(-1, "x", "y"); } catch (e) { print(string(e)); }
        try { lerp_color(1, "x", "y"); } catch (e) { print(string(e)); }
        try { lerp_color(1, 2, "y"); } catch (e) { print(string(e)); }
    )gml"),
              "true\n"
              "type error, expected u32, found integer out of range\n"
              "type error, expected u32, found string\n"
              "type error, expected f32, found string\n");
}

// The day count starts at 0 for 30 December 1899 at midnight, and the seconds of the day are added
// as a fraction. 31 December at noon is 1 + 0.5 = 1.5. 29 December at 06:00 is -1 + 0.25 = -0.75.
TEST(DateTime, DaysSinceTheEndOf1899) {
    using core::datetime_value;
    EXPECT_DOUBLE_EQ(datetime_value({1899, 12, 31, 12 * 3600}), 1.5);
    EXPECT_DOUBLE_EQ(datetime_value({1899, 12, 30, 0}), 0.0);
    EXPECT_DOUBLE_EQ(datetime_value({1899, 12, 29, 6 * 3600}), -0.75);
    // Counted from 0 on 30 December: 1 January is day 2, 1 February is day 33, and 1 March is 33 +
    // 28 = 61.
    EXPECT_DOUBLE_EQ(datetime_value({1900, 3, 1, 0}), 61.0);  // 1900 had no 29 February
    EXPECT_DOUBLE_EQ(datetime_value({2000, 1, 1, 0}), 36526.0);
}

TEST_F(Core, DateCurrentDatetimeReadsTheLocalClock) {
    // A fixed clock makes date_current_datetime return the day count of its value.
    core::set_local_clock([] { return core::LocalDateTime{1899, 12, 31, 12 * 3600}; });
    EXPECT_EQ(f.run("print(date_current_datetime());"), "1.5\n");
    core::set_local_clock(nullptr);
    // With the hook cleared, the real clock's date lies far past day 45000.
    EXPECT_EQ(f.run("print(date_current_datetime() > 45000);"), "true\n");
}

TEST_F(Core, DsMapRemove) {
    EXPECT_EQ(f.run(R"gml(
        var m = ds_map_create();
        m[? 2] = "two";
        m[? "k"] = [1];
        print(ds_map_remove(m, 2.0), m[? 2], ds_map_remove(m, 2), ds_map_remove(m, "nope"));
        print(string(ds_map_remove(m, "k")), array_length(ds_map_keys_to_array(m)));
        try { ds_map_remove(5, 1); } catch (e) { print(string(e)); }
        try { ds_map_remove(ds_list_create(), 1); } catch (e) { print(string(e)); }
    )gml"),
              "two undefined undefined undefined\n"
              "[1] 0\n"
              "type error, expected user data, found integer\n"
              "type error, expected DsMap, found a different user data\n");
}

// Each case records whether the argument turns snapping on. The empty case calls the builtin with
// no argument.
TEST_F(Core, SnapFrameRateReplacesTheTimeStep) {
    kiln::kle::Engine& engine = *f.engine.engine;
    const struct {
        const char* arg;
        bool snaps;
    } cases[] = {{"0.5", false}, {"1", true}, {"\"s\"", true}, {"[]", true}, {"", false}, {"0", false}};
    for (const auto& c : cases) {
        // A distinctive accumulator before each call, so the later check shows the builtin
        // replaced it.
        engine.fixed_timestep.accumulator = kiln::kle::Duration::from_nanos(12345);
        ASSERT_EQ(f.run(std::string("snap_frame_rate(") + c.arg + ");"), "") << c.arg;
        EXPECT_EQ(engine.fixed_timestep.snap_tolerance.has_value(), c.snaps) << c.arg;
        // When snapping is on, the tolerance is the engine's own constant.
        if (c.snaps) EXPECT_EQ(*engine.fixed_timestep.snap_tolerance, kiln::kle::FixedTimestep::kSnapTolerance);
        // A new step: the old accumulated time is dropped.
        EXPECT_EQ(engine.fixed_timestep.accumulator, engine.fixed_timestep.step) << c.arg;
    }
}

using CoreDeathTest = Core;

TEST_F(CoreDeathTest, NativeCrashStopsWithTheMessage) {
    // The builtin ends the process, and EXPECT_DEATH finds the script's message in the output of
    // the dying process.
    EXPECT_DEATH(f.run("__native_crash(\"the scripts asked for this\");"), "the scripts asked for this");
}

TEST_F(Core, NativeCrashNeedsAString) {
    // A non-string argument is a catchable type error, not a crash.
    EXPECT_EQ(f.run("try { __native_crash(1); } catch (e) { print(string(e)); }"),
              "type error, expected string, found integer\n");
}

}  // namespace
}  // namespace velmora::runner::api
