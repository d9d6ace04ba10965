// Items, widths, weather, text markers and the hour table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "velmora/static_world/t2_asset/name_tables.hpp"
#include "velmora/static_world/t2_asset/tests/content.hpp"

namespace velmora::static_world::t2_asset {
namespace {

using testing::Content;
using testing::joined;
using testing::LoaderLog;

// Item files are merged in key order, so a later file's entry for the same item replaces an
// earlier one.
TEST(NameTables, ItemsMergedInKeyOrder) {
    Content content;
    content.files["items/a_tools"] = "[hoe]\nrecipe = [\"wood\", 2]\n[bread]\n";
    content.files["items/z_late"] = "[apple]\nrecipe = []\n";
    auto items = build_items(content.values());
    ASSERT_TRUE(items.has_value()) << items.error().render();
    EXPECT_EQ(joined(items->items), "apple|bread|hoe");
    // "items/food" sorts after "items/a_tools": its bread (recipe []) wins; "items/z_late" gives
    // apple its recipe.
    EXPECT_EQ(joined(items->recipe_items), "apple|bread|hoe");

    // One item with a recipe of the wrong type fails the whole build. The error gives the path
    // inside the file and the file key.
    content.files["items/broken"] = "[pie]\nrecipe = \"flour\"\n";
    auto refused = build_items(content.values());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().render(), "invalid type: string \"flour\", expected a sequence at `pie.recipe` in `items/broken`");

    Content none;
    // erase returns the next iterator, so the loop advances only when nothing was erased.
    for (auto it = none.files.begin(); it != none.files.end();)
        it = it->first.starts_with("items/") ? none.files.erase(it) : std::next(it);
    // With no item files at all, the build succeeds with empty tables instead of failing.
    auto empty = build_items(none.values());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->items.empty());
}

TEST(NameTables, TextboxWidths) {
    struct Case {
        std::string_view text, outcome;
    };
    // A width must be a non-negative integer: negative, float and string values all give the same
    // not-u64 message. Each missing key is reported by name.
    const Case cases[] = {
        {"textbox_pixel_width = 400\nprompt_pixel_width = 300\n", "400/300"},
        {"textbox_pixel_width = -5\nprompt_pixel_width = 300\n", "`textbox_pixel_width` not u64 in `ui/misc`"},
        {"textbox_pixel_width = 400.0\nprompt_pixel_width = 300\n", "`textbox_pixel_width` not u64 in `ui/misc`"},
        {"textbox_pixel_width = \"400\"\nprompt_pixel_width = 300\n", "`textbox_pixel_width` not u64 in `ui/misc`"},
        {"prompt_pixel_width = 300\n", "`textbox_pixel_width` missing in `ui/misc`"},
        {"textbox_pixel_width = 400\n", "`prompt_pixel_width` missing in `ui/misc`"},
        {"textbox_pixel_width = 400\nprompt_pixel_width = -1\n", "`prompt_pixel_width` not u64 in `ui/misc`"},
    };
    for (const Case& c : cases) {
        Content content;
        content.files["ui/misc"] = c.text;
        auto widths = read_textbox_widths(content.values());
        // Folding success and failure into one string lets a single comparison check either
        // outcome.
        const std::string outcome = widths ? fmt::format("{}/{}", widths->textbox_pixel_width, widths->prompt_pixel_width)
                                           : widths.error().render();
        EXPECT_EQ(outcome, c.outcome) << c.text;
    }

    // Tunable files are TOML tables, so "not an object" only comes from another source of values.
    FiddleValues values({{"ui/misc", JsonValue::integer(3)}});
    auto not_object = read_textbox_widths(values);
    ASSERT_FALSE(not_object.has_value());
    EXPECT_EQ(not_object.error().render(), "toml file wasn't object somehow in `ui/misc`");

    // With no values at all, the lookup of the file key itself fails.
    auto missing = read_textbox_widths(FiddleValues{});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().render(), "no entry found for key `ui/misc`");
}

TEST(NameTables, NamesWeatherMarkersAndWidths) {
    Content content;
    const FiddleValues values = content.values();
    // With true, barks yields only hello; skills, read with false, keeps default in its list.
    EXPECT_EQ(joined(*member_names(values, "barks", true)), "hello");
    EXPECT_EQ(joined(*member_names(values, "skills", false)), "cooking|default");

    auto weather = build_weather(values);
    ASSERT_TRUE(weather.has_value());
    EXPECT_EQ(*weather, (t2::NameMap<std::string>{{"rain", "rainy"}, {"sun", "other"}}));

    // A weather entry must be a table, and its descriptor, when given, must be text.
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"rain = 1\n", "weather `rain` is not a table in `weather`"},
             {"[rain]\ndescriptor = 2\n", "`descriptor` of weather `rain` is not a text in `weather`"},
         }) {
        Content bad;
        bad.files["weather"] = text;
        auto refused = build_weather(bad.values());
        ASSERT_FALSE(refused.has_value()) << text;
        EXPECT_EQ(refused.error().render(), error);
    }

    auto markers = build_text_markers(values);
    ASSERT_TRUE(markers.has_value());
    // The fixture's text markers have one special character, @, and an estimated player name
    // length of 8.
    EXPECT_EQ(markers->special_characters, std::vector<char32_t>{U'@'});
    EXPECT_EQ(markers->estimated_player_name_length, 8u);

    Content wide;
    // Keys are counted in characters, not bytes, so the two-byte é is kept. ab is logged and
    // dropped without failing the build.
    wide.files["fonts/text_widths"] = "a = 5\nab = 9\n\"é\" = 7\n";
    LoaderLog log;
    auto widths = build_text_widths(wide.values());
    ASSERT_TRUE(widths.has_value());
    EXPECT_EQ(*widths, (std::unordered_map<char32_t, uint32_t>{{U'a', 5}, {U'é', 7}}));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"warning `ab` in `fonts/text_widths` is not one character; its width is not used"});

    // 4294967296 is one more than the largest u32, so it is refused instead of wrapping.
    wide.files["fonts/text_widths"] = "a = 4294967296\n";
    auto too_wide = build_text_widths(wide.values());
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error().render(), "invalid value: integer `4294967296`, expected u32 at `a` in `fonts/text_widths`");
}

TEST(NameTables, HourTable) {
    struct Case {
        std::string_view what, text, hours, warning;
    };
    // One letter per hour 0..29: the first letter of its name.
    const Case cases[] = {
        {"one span", "morning = { start = 6, end = 12 }\n", "nnnnnnmmmmmmnnnnnnnnnnnnnnnnnn", ""},
        {"empty and reversed spans", "a = { start = 5, end = 5 }\nb = { start = 9, end = 2 }\n",
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", ""},
        {"overlap, later name wins", "a = { start = 0, end = 10 }\nb = { start = 5, end = 7 }\n",
         "aaaaabbaaannnnnnnnnnnnnnnnnnnn", ""},
        {"up to hour 29", "late = { start = 24, end = 30 }\n", "nnnnnnnnnnnnnnnnnnnnnnnnllllll", ""},
        {"past the table", "late = { start = 28, end = 40 }\n", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnll",
         "warning `late` of `time_of_day` runs to hour 40; hours past 29 are ignored"},
        {"huge end", "late = { start = 29, end = 9223372036854775807 }\n", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnl",
         "warning `late` of `time_of_day` runs to hour 9223372036854775807; hours past 29 are ignored"},
    };
    for (const Case& c : cases) {
        Content content;
        content.files["time_of_day"] = c.text;
        LoaderLog log;
        Collection collection;
        auto hours = build_hours(content.values(), collection);
        ASSERT_TRUE(hours.has_value()) << c.what;
        std::string letters;
        for (const std::string& name : hours->names) letters += name[0];
        EXPECT_EQ(letters, c.hours) << c.what;
        EXPECT_EQ(log.text(), c.warning.empty() ? std::string() : std::string(c.warning) + "\n") << c.what;
        // Clipping a span is only logged, never collected as a problem.
        EXPECT_TRUE(collection.ok()) << c.what;
    }

    Content morning;
    Collection collection;
    auto hours = build_hours(morning.values(), collection);
    // distinct lists each name that appears in the table once.
    EXPECT_EQ(joined(hours->distinct), "morning|night");

    morning.files["time_of_day"] = "morning = { start = 6 }\n";
    // The same collection is reused; a missing field is a returned error either way.
    auto refused = build_hours(morning.values(), collection);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().render(), "missing field `end` at `morning` in `time_of_day`");
}

}  // namespace
}  // namespace velmora::static_world::t2_asset
