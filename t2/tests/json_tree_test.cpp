/*
 * Checks JsonTree::parse and the JsonRef views over its result: object members kept in text order
 * even with repeated keys, decoded strings, the numeric class each literal gets, rounding to float
 * and the position given in read errors.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "t2/json/json_tree.hpp"

using namespace t2;

TEST(JsonTree, MembersStayInTextOrderWithRepeatedKeys) {
    const std::string text = R"({"b":1,"a":[true,null,"x\ty"],"b":{"c":-2},"\u00e9":"plain"})";
    auto tree = JsonTree::parse(text);
    ASSERT_TRUE(tree.has_value()) << tree.error();
    JsonRef root = tree->root();
    ASSERT_TRUE(root.is(JsonKind::Object));
    EXPECT_EQ(root.size(), 4u);
    std::vector<std::string> keys;
    std::vector<JsonKind> kinds;
    // A callback returning true asks for the next member.
    root.for_each_member([&](std::string_view key, JsonRef value) {
        keys.emplace_back(key);
        kinds.push_back(value.kind());
        return true;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(kinds, (std::vector<JsonKind>{JsonKind::Unsigned, JsonKind::Array, JsonKind::Object, JsonKind::String}));

    std::vector<std::string> described;
    root.for_each_member([&](std::string_view key, JsonRef value) {
        if (key != "a") return true;
        EXPECT_EQ(value.size(), 3u);
        EXPECT_TRUE(value.element(0).boolean());
        EXPECT_TRUE(value.element(1).is_null());
        EXPECT_EQ(value.element(2).string(), "x\ty");  // decoded
        value.for_each_element([&](JsonRef e) {
            described.push_back(e.describe());
            return true;
        });
        return false;  // stops early
    });
    // describe names the kind and shows the value, escaping again the tab that string() returned
    // decoded. Only `a` was visited, since the callback stopped right after it.
    EXPECT_EQ(described, (std::vector<std::string>{"boolean `true`", "null", "string \"x\\ty\""}));
}

// A literal is Unsigned when it is a non-negative integer that fits u64, Signed when it is
// negative and fits i64, and Float otherwise, including -0 and one past either limit. as_i64 and
// as_u64 answer only when the value fits that type, so INT64_MAX answers both.
TEST(JsonTree, NumbersKeepTheirClass) {
    struct Case {
        std::string text;
        JsonKind kind;
        std::optional<int64_t> i64;
        std::optional<uint64_t> u64;
    };
    const Case cases[] = {
        {"0", JsonKind::Unsigned, 0, 0},
        {"18446744073709551615", JsonKind::Unsigned, std::nullopt, 18446744073709551615ull},
        {"9223372036854775807", JsonKind::Unsigned, INT64_MAX, INT64_MAX},
        {"-9223372036854775808", JsonKind::Signed, INT64_MIN, std::nullopt},
        {"-9223372036854775809", JsonKind::Float, std::nullopt, std::nullopt},
        {"18446744073709551616", JsonKind::Float, std::nullopt, std::nullopt},
        {"-0", JsonKind::Float, std::nullopt, std::nullopt},
        {"1.0", JsonKind::Float, std::nullopt, std::nullopt},
        {"1e2", JsonKind::Float, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto tree = JsonTree::parse(c.text);
        ASSERT_TRUE(tree.has_value()) << c.text;
        EXPECT_EQ(tree->root().kind(), c.kind) << c.text;
        EXPECT_EQ(tree->root().as_i64(), c.i64) << c.text;
        EXPECT_EQ(tree->root().as_u64(), c.u64) << c.text;
    }
}

// as_f32 rounds to the nearest float. 2^24 + 1 lies halfway between 2^24 and 2^24 + 2 and comes
// back as 2^24. A value past the midpoint between the largest float and 2^128 becomes infinity,
// and a string gives no value.
TEST(JsonTree, NumbersAsTheNearestFloat) {
    auto f32 = [](const std::string& text) { return JsonTree::parse(text)->root().as_f32(); };
    constexpr float max = std::numeric_limits<float>::max();
    EXPECT_EQ(*f32("16777217"), 16777216.0f);
    EXPECT_EQ(*f32("0.1"), 0.1f);
    EXPECT_EQ(*f32("3.4028235e38"), max);
    EXPECT_EQ(*f32("3.4028235677973362e38"), max);  // just below the midpoint to 2^128
    EXPECT_EQ(*f32("3.4028235677973366e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*f32("-1e300"), -std::numeric_limits<float>::infinity());
    EXPECT_FALSE(f32("\"1\"").has_value());
}

TEST(JsonTree, ReadErrorsCarryTheirPosition) {
    auto bad = JsonTree::parse("[1,\n 2,]");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "trailing comma at line 2 column 4");
    EXPECT_FALSE(JsonTree::parse("[1] 2").has_value());
    EXPECT_TRUE(JsonTree::parse(" [1] \n").has_value());
}
