/*
 * Checks how the T2Asset record is read: an `initial_data` table of facts plus an `auto_generated`
 * group of eight named fact tables, given either as tables or as arrays by position. Fact values
 * are kept as TOML values with their kind, nested contents and source position, not converted. The
 * templates helper builds the eight-entry inline table with one entry replaced or left out, so the
 * refused cases can fail one entry at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/assets/t2_asset.hpp"
#include "velmora/assets/tests/record_test_support.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::TomlKind;
using testing::expect_error;
using testing::read_props;

// These are the eight entries templates writes. Leaving any one of them out yields a missing-field
// error that names it.
const char* const kTemplates[] = {"single_npc_data", "museum_set_data", "museum_item_data", "perk_data",
                                  "quests",          "cutscene",        "festivals",        "all_items"};

// `auto_generated` as an inline table of the eight templates, with `replace` given another value
// (or left out when the value is empty).
std::string templates(const std::string& replace = "", const std::string& value = "") {
    // Builds `{ name = {}, ... }` by joining the entries. For example, templates("festivals",
    // "[]") writes `festivals = []` in that entry's place, and templates("perk_data") omits
    // perk_data entirely.
    std::string out = "{ ";
    bool first = true;
    for (const char* name : kTemplates) {
        std::string v = "{}";
        if (replace == name) {
            // A skipped entry leaves first unchanged, so no leading comma appears even when the
            // first name is the one left out.
            if (value.empty()) continue;
            v = value;
        }
        out += (first ? "" : ", ") + std::string(name) + " = " + v;
        first = false;
    }
    return out + " }";
}

// initial_data plus the eight templates make nine tables, and when all are empty the result must
// equal a default-constructed T2Asset.
TEST(T2AssetRecord, NineEmptyTablesAreNineEmptyMaps) {
    auto r = read_props<T2Asset>("[asset_properties]\ninitial_data = {}\nauto_generated = " + templates());
    ASSERT_TRUE(r.has_value()) << r.error().render();
    EXPECT_EQ(*r, T2Asset{});
    // The array forms read the same; a third element is ignored.
    auto arrays = read_props<T2Asset>("asset_properties = [{}, [{}, {}, {}, {}, {}, {}, {}, {}], 3]");
    ASSERT_TRUE(arrays.has_value()) << arrays.error().render();
    EXPECT_EQ(*arrays, T2Asset{});
}

TEST(T2AssetRecord, FactsKeepEveryValueAsRead) {
    auto r = read_props<T2Asset>(
        "[asset_properties]\nnote = \"skipped\"\nauto_generated = " + templates("perk_data", "{ \"{perk}_owned\" = 0 }") +
        "\n[asset_properties.initial_data]\ncount = 1\npair = [1, 2]\nwhen = 1979-05-27T07:32:00Z\n"
        "mood = { level = 2.5, tags = [\"calm\", { deep = true }] }\nname = \"x\"");
    ASSERT_TRUE(r.has_value()) << r.error().render();
    // Entries keep file order, so the five keys under `[asset_properties.initial_data]` come out
    // as count, pair, when, mood, name. The `note` outside that table is skipped.
    const auto& facts = r->initial_data.entries;
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(facts[0].first, "count");
    EXPECT_EQ(facts[0].second.as_integer(), 1);
    EXPECT_EQ(facts[1].second.kind(), TomlKind::Array);
    EXPECT_EQ(facts[1].second.as_array().size(), 2u);
    EXPECT_EQ(facts[2].second.kind(), TomlKind::DateTime);
    // A date-time keeps its source text, which is read back through as_string.
    EXPECT_EQ(facts[2].second.as_string(), "1979-05-27T07:32:00Z");
    const kiln::kla::TomlValue& mood = facts[3].second;
    ASSERT_EQ(mood.kind(), TomlKind::Table);
    EXPECT_EQ(mood.find("level")->as_float(), 2.5);
    const kiln::kla::TomlValue& tags = *mood.find("tags");
    EXPECT_TRUE(tags.as_array()[1].find("deep")->as_boolean());
    // Positions stay with the values for the checks that come later.
    EXPECT_EQ(facts[0].second.position(), (kiln::kla::TomlPosition{9, 9}));
    EXPECT_EQ(tags.as_array()[1].position().line, 12u);
    EXPECT_EQ(facts[4].first, "name");
    ASSERT_EQ(r->auto_generated.perk_data.entries.size(), 1u);
    EXPECT_EQ(r->auto_generated.perk_data.entries[0].first, "{perk}_owned");
}

TEST(T2AssetRecord, RefusedValues) {
    // A valid initial_data, so the following cases fail on auto_generated alone.
    const std::string initial = "[asset_properties]\ninitial_data = {}\n";
    struct Case {
        std::string body;
        testing::ExpectedError want;
    };
    // A missing field is reported at the table that lacks it: the whole record at 5:1, or
    // `auto_generated` at 7:18, since `auto_generated = ` is 17 characters. `Initial_Data` does
    // not match `initial_data`. A local time where initial_data belongs sits at 6:16, right after
    // `initial_data = `. In the array form, the inner error's key path is `asset_properties[1]`,
    // the templates' position.
    const std::vector<Case> cases = {
        {initial, {"missing field `auto_generated`", "asset_properties", 5, 1}},
        {"[asset_properties]\nnote = 1", {"missing field `initial_data`", "asset_properties"}},
        {"[asset_properties]\nInitial_Data = {}\nauto_generated = " + templates(), {"missing field `initial_data`", "asset_properties"}},
        {initial + "auto_generated = " + templates("perk_data"), {"missing field `perk_data`", "asset_properties.auto_generated", 7, 18}},
        {initial + "auto_generated = { single_npc_data = {}, museum_set_data = {}, museum_item_data = {}, perk_data = {}, "
                   "cutscene = {}, festivals = {}, note = \"x\" }",
         {"missing field `quests`", "asset_properties.auto_generated"}},
        {initial + "auto_generated = " + templates("festivals", "[]"), {"invalid type: sequence, expected a map", "asset_properties.auto_generated.festivals"}},
        {initial + "auto_generated = " + templates("festivals", "\"x\""), {"invalid type: string \"x\", expected a map", "asset_properties.auto_generated.festivals"}},
        // A date-time is not taken for a fact table.
        {initial + "auto_generated = " + templates("perk_data", "1979-05-27"), {"invalid type: date-time `1979-05-27`, expected a map", "asset_properties.auto_generated.perk_data"}},
        {"[asset_properties]\ninitial_data = 07:32:00\nauto_generated = " + templates(), {"expected a map", "asset_properties.initial_data", 6, 16}},
        {"asset_properties = [{}]", {"invalid length 1, expected struct T2Asset with 2 elements", "asset_properties"}},
        {"asset_properties = [{}, [{}, {}]]", {"invalid length 2, expected struct AutoGeneratingTemplates with 8 elements", "asset_properties[1]"}},
        {"asset_properties = 5", {"invalid type: integer `5`, expected struct T2Asset", "asset_properties"}},
        {initial + "auto_generated = true", {"invalid type: boolean `true`, expected struct AutoGeneratingTemplates", "asset_properties.auto_generated"}},
        // A date-time where the record is expected is a table without known keys.
        {"asset_properties = 1979-05-27", {"missing field `initial_data`", "asset_properties"}},
    };
    for (const Case& c : cases) expect_error<T2Asset>(c.body, c.want);
}

}  // namespace
}  // namespace velmora::assets
