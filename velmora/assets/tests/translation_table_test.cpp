/*
 * Tests that reading a TranslationTable from the `asset_properties` section turns each key into
 * one entry in document order. They also check that any non-string value, or a section that is not
 * a map, is refused with an exact message and path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/assets/tests/record_test_support.hpp"
#include "velmora/assets/translation_table.hpp"

namespace velmora::assets {
namespace {

using testing::expect_error;
using testing::read_props;

TEST(TranslationTableRecord, EveryKeyIsAnEntryInDocumentOrder) {
    // A section with no keys still parses, to an empty entry list rather than an error.
    auto empty = read_props<TranslationTable>("[asset_properties]");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->entries.empty());

    // The `[other]` section is ignored. Quoted keys containing spaces, slashes or dots stay whole.
    // Values keep their surrounding spaces, and an empty string is accepted.
    auto r = read_props<TranslationTable>(
        "[other]\nx = 1\n[asset_properties]\n\"zz top\" = \"Z\"\n\"menu/start\" = \"Spiel starten\"\n"
        "\"a.b c\" = \"  kept as written \"\nplain = \"\"");
    ASSERT_TRUE(r.has_value()) << r.error().render();
    // Comparing against an ordered vector of pairs checks order too: "zz top" comes first because
    // it was written first, not because of sorting.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"zz top", "Z"}, {"menu/start", "Spiel starten"}, {"a.b c", "  kept as written "}, {"plain", ""}};
    EXPECT_EQ(r->entries, want);
}

TEST(TranslationTableRecord, RefusedValues) {
    struct Case {
        std::string body;
        testing::ExpectedError want;
    };
    // Dotted keys and sub-tables become nested maps, so their error path names only the first key
    // segment. A local date gets the bare "expected a string" message.
    const std::vector<Case> cases = {
        {"[asset_properties]\nok = \"x\"\ncount = 3", {"invalid type: integer `3`, expected a string", "asset_properties.count", 7, 9}},
        {"[asset_properties]\na.b = \"x\"", {"invalid type: map, expected a string", "asset_properties.a"}},
        {"[asset_properties]\n[asset_properties.sub]\nx = \"y\"", {"invalid type: map, expected a string", "asset_properties.sub"}},
        {"asset_properties = [\"a\", \"b\"]", {"invalid type: sequence, expected a map", "asset_properties", 5, 20}},
        {"asset_properties = \"a\"", {"invalid type: string \"a\", expected a map", "asset_properties"}},
        {"asset_properties = 5", {"invalid type: integer `5`, expected a map", "asset_properties"}},
        {"asset_properties = 1979-05-27T07:32:00", {"invalid type: date-time `1979-05-27T07:32:00`, expected a map", "asset_properties"}},
        {"[asset_properties]\nwhen = 1979-05-27", {"expected a string", "asset_properties.when"}},
        {"[asset_properties]\nx = [\"a\"]", {"invalid type: sequence, expected a string", "asset_properties.x"}},
        {"[asset_properties]\nx = true", {"invalid type: boolean `true`, expected a string", "asset_properties.x"}},
    };
    for (const Case& c : cases) expect_error<TranslationTable>(c.body, c.want);
}

}  // namespace
}  // namespace velmora::assets
