#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/assets/magic_enums.hpp"
#include "velmora/assets/tests/record_test_support.hpp"

namespace velmora::assets {
namespace {

using testing::expect_error;
using testing::read_props;

// EXPECT_TRUE records a failed read along with its body and rendered error, but a default record
// is still returned so the caller's later checks run against empty lists instead of dereferencing
// a failed result.
MagicEnumMetaData read_ok(const std::string& body) {
    auto r = read_props<MagicEnumMetaData>(body);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : r.error().render());
    return r ? std::move(*r) : MagicEnumMetaData{};
}

TEST(MagicEnumMetaDataRecord, ReadsBothListsInFileOrder) {
    // Empty arrays are valid for both lists.
    const MagicEnumMetaData empty = read_ok("[asset_properties]\nenum_to_string = []\nenums_to_generate = []");
    EXPECT_TRUE(empty.enum_to_string.empty());
    EXPECT_TRUE(empty.enums_to_generate.empty());

    // Unknown keys such as `note` and `extra` are skipped, and an empty name and a repeated name
    // are kept as written. Each generated enum may be a table with `name` and `path` or a
    // two-element array in that order.
    const MagicEnumMetaData full = read_ok(
        "[asset_properties]\nnote = { x = 1 }\nenum_to_string = [\"Crop\", \"\", \"Crop\"]\n"
        "enums_to_generate = [{ name = \"Crop\", path = \"crops.toml\", extra = [1] }, [\"Fish\", \"fish\"]]");
    EXPECT_EQ(full.enum_to_string, (std::vector<std::string>{"Crop", "", "Crop"}));
    ASSERT_EQ(full.enums_to_generate.size(), 2u);
    EXPECT_EQ(full.enums_to_generate[0].name, "Crop");
    EXPECT_EQ(full.enums_to_generate[0].path, "crops.toml");
    EXPECT_EQ(full.enums_to_generate[1].name, "Fish");
    EXPECT_EQ(full.enums_to_generate[1].path, "fish");

    // In the array form, the first element is `enum_to_string` and the second is
    // `enums_to_generate`. The third element, a string, is never looked at, so it causes no error.
    const MagicEnumMetaData array = read_ok("asset_properties = [[\"A\"], [], \"third\"]");
    EXPECT_EQ(array.enum_to_string, std::vector<std::string>{"A"});
}

TEST(MagicEnumMetaDataRecord, RefusedValues) {
    // Appended after `enum_to_string`, so that only the field under test can fail.
    const std::string gen = "\nenums_to_generate = []";
    struct Case {
        std::string body;
        testing::ExpectedError want;
    };
    const std::vector<Case> cases = {
        {"[asset_properties]" + gen, {"missing field `enum_to_string`", "asset_properties", 5, 1}},
        {"[asset_properties]\nx = 1", {"missing field `enum_to_string`", "asset_properties"}},
        {"[asset_properties]\nenum_to_string = []", {"missing field `enums_to_generate`", "asset_properties"}},
        {"[asset_properties]\nenum_to_string = \"Crop\"" + gen, {"invalid type: string \"Crop\", expected a sequence", "asset_properties.enum_to_string", 6, 18}},
        {"[asset_properties]\nenum_to_string = [\"a\", 1]" + gen, {"invalid type: integer `1`, expected a string", "asset_properties.enum_to_string[1]", 6, 24}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = {}", {"invalid type: map, expected a sequence", "asset_properties.enums_to_generate"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [[\"a\"]]", {"invalid length 1, expected struct EnumToGenerate with 2 elements", "asset_properties.enums_to_generate[0]"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [5]", {"invalid type: integer `5`, expected struct EnumToGenerate", "asset_properties.enums_to_generate[0]"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [1979-05-27]", {"missing field `name`", "asset_properties.enums_to_generate[0]"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [{ path = \"p\" }]", {"missing field `name`", "asset_properties.enums_to_generate[0]"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [{ name = \"n\" }]", {"missing field `path`", "asset_properties.enums_to_generate[0]"}},
        {"[asset_properties]\nenum_to_string = []\nenums_to_generate = [{ name = \"n\", path = 3 }]", {"invalid type: integer `3`, expected a string", "asset_properties.enums_to_generate[0].path"}},
        {"asset_properties = \"x\"", {"invalid type: string \"x\", expected struct MagicEnumMetaData", "asset_properties"}},
        {"asset_properties = [[]]", {"invalid length 1, expected struct MagicEnumMetaData with 2 elements", "asset_properties"}},
        {"asset_properties = 1979-05-27", {"missing field `enum_to_string`", "asset_properties"}},
    };
    for (const Case& c : cases) expect_error<MagicEnumMetaData>(c.body, c.want);
}

}  // namespace
}  // namespace velmora::assets
