/*
 * Tests reading L10nMetaData, with its `fiddle_renames` and `languages` maps, from an
 * `asset_properties` TOML table through read_props. It also checks the message, path and position
 * expect_error wants when a value is refused. Most cases start from language(), which writes one
 * valid `eng` language table; they then add lines, drop fields or swap the infusion-order text by
 * string replacement, and read_language returns the first language read. Language and pronoun
 * records also read from positional arrays, unknown keys are skipped, and flatten_renames turns
 * the rename map into pairs in document order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/assets/l10n.hpp"
#include "velmora/assets/tests/record_test_support.hpp"

namespace velmora::assets {
namespace {

using kiln::kla::AssetId;
using l10n::InfusionOrder;
using l10n::L10nMetaData;
using l10n::Language;
using testing::expect_error;
using testing::read_props;

// A language table holding the seven required fields, with `extra` lines put in front of them and
// the field `leave_out` left out.
std::string language(const std::string& extra = "", const std::string& leave_out = "") {
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"display_name", "display_name = \"English\""},
        {"default_pronoun", "default_pronoun = \"they\""},
        {"infusion_order", "infusion_order = \"Adjective\""},
        {"automatic_linebreaks", "automatic_linebreaks = true"},
        {"ship", "ship = false"},
        {"pronoun_display_order", "pronoun_display_order = [\"they\"]"},
        {"pronouns", "pronouns = { they = { display = \"They\", macros = [\"they\"] } }"},
    };
    // `extra` goes right after the eng table header, so its lines become the table's first lines.
    std::string out = "[asset_properties]\nfiddle_renames = {}\n[asset_properties.languages.eng]\n" + extra;
    for (const auto& [name, line] : fields)
        if (name != leave_out && leave_out.find(name + ",") == std::string::npos) out += line + "\n";
    return out;
}

Language read_language(const std::string& body) {
    auto r = read_props<L10nMetaData>(body);
    EXPECT_TRUE(r.has_value()) << body << "\n" << (r ? "" : r.error().render());
    // An unreadable body or a body with no language gives a default Language, so the checks after
    // it fail instead of crashing.
    if (!r || r->languages.entries.empty()) return {};
    return r->languages.entries.front().second;
}

TEST(L10nMetaDataRecord, EmptyTablesAreTwoEmptyMaps) {
    auto r = read_props<L10nMetaData>("[asset_properties]\nfiddle_renames = {}\nlanguages = {}");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, L10nMetaData{});
    expect_error<L10nMetaData>("[asset_properties]\nnote = 1", {"missing field `fiddle_renames`", "asset_properties"});
    expect_error<L10nMetaData>("[asset_properties]\nfiddle_renames = {}", {"missing field `languages`", "asset_properties"});
}

TEST(L10nMetaDataRecord, ALanguageWithTheRequiredFieldsOnly) {
    for (const char* code : {"eng", "deu", "x y"}) {
        std::string body = language();
        // 13 is the length of "languages.eng". The code is written as a quoted key, which "x y"
        // needs for its space, and the read key comes back unquoted.
        body.replace(body.find("languages.eng"), 13, std::string("languages.\"") + code + "\"");
        auto r = read_props<L10nMetaData>(body);
        ASSERT_TRUE(r.has_value()) << r.error().render();
        ASSERT_EQ(r->languages.entries.size(), 1u);
        const auto& [key, lang] = r->languages.entries.front();
        EXPECT_EQ(key, code);
        EXPECT_EQ(lang.display_name, "English");
        EXPECT_FALSE(lang.translation.has_value());
        EXPECT_FALSE(lang.text_input_character_limit.has_value());
        EXPECT_EQ(lang.default_pronoun, "they");
        EXPECT_EQ(lang.infusion_order, InfusionOrder::Adjective);
        EXPECT_TRUE(lang.automatic_linebreaks);
        EXPECT_FALSE(lang.ship);
        EXPECT_EQ(lang.pronoun_display_order, std::vector<std::string>{"they"});
        ASSERT_EQ(lang.pronouns.entries.size(), 1u);
        EXPECT_EQ(lang.pronouns.entries[0].first, "they");
        EXPECT_EQ(lang.pronouns.entries[0].second, (l10n::PronounEntry{"They", {"they"}}));
    }
}

TEST(L10nMetaDataRecord, OptionalFieldsAndEnumValues) {
    struct Case {
        std::string extra;
        InfusionOrder order;
        std::optional<AssetId> translation;
        std::optional<std::uint64_t> limit;
    };
    // `translation` is read as hex whatever its form: "2a" and "+2A" both give 0x2A, and the
    // integer 42 is taken by its digits as 0x42. The limit accepts values from 0 up to INT64_MAX.
    const std::vector<Case> cases = {
        {"translation = \"2a\"\n", InfusionOrder::Adjective, AssetId{0x2A}, std::nullopt},
        {"translation = \"+2A\"\n", InfusionOrder::Adjective, AssetId{0x2A}, std::nullopt},
        {"translation = 42\n", InfusionOrder::Adjective, AssetId{0x42}, std::nullopt},
        {"text_input_character_limit = 0\n", InfusionOrder::Adjective, std::nullopt, 0},
        {"text_input_character_limit = 9223372036854775807\n", InfusionOrder::Adjective, std::nullopt, INT64_MAX},
    };
    for (const Case& c : cases) {
        const Language lang = read_language(language(c.extra));
        EXPECT_EQ(lang.translation, c.translation) << c.extra;
        EXPECT_EQ(lang.text_input_character_limit, c.limit) << c.extra;
    }
    std::string noun = language();
    // 11 is the length of "\"Adjective\"", quotes included.
    noun.replace(noun.find("\"Adjective\""), 11, "\"Noun\"");
    EXPECT_EQ(read_language(noun).infusion_order, InfusionOrder::Noun);
    std::string table_form = language();
    // infusion_order also reads as a table whose one key names the variant.
    table_form.replace(table_form.find("\"Adjective\""), 11, "{ Noun = {} }");
    EXPECT_EQ(read_language(table_form).infusion_order, InfusionOrder::Noun);
}

TEST(L10nMetaDataRecord, RefusedValues) {
    const std::string path = "asset_properties.languages.eng.";
    auto with_order = [](const std::string& value) {
        std::string body = language();
        body.replace(body.find("\"Adjective\""), 11, value);
        return body;
    };
    struct Case {
        std::string body;
        testing::ExpectedError want;
    };
    const std::vector<Case> cases = {
        {language("", "ship"), {"missing field `ship`", "asset_properties.languages.eng", 7, 1}},
        {language("", "display_name,ship,"), {"missing field `display_name`", "asset_properties.languages.eng"}},
        {with_order("\"noun\""), {"unknown variant `noun`, expected `Adjective` or `Noun`", path + "infusion_order", 10, 18}},
        {with_order("\"NOUN\""), {"unknown variant `NOUN`", path + "infusion_order"}},
        {with_order("\"Adjective \""), {"unknown variant `Adjective `", path + "infusion_order"}},
        {with_order("1"), {"wanted string or table", path + "infusion_order"}},
        {language("text_input_character_limit = -1\n"), {"invalid value: integer `-1`, expected usize", path + "text_input_character_limit", 8, 30}},
        {language("text_input_character_limit = 20.0\n"), {"invalid type: floating point `20.0`, expected usize", path + "text_input_character_limit"}},
        {language("text_input_character_limit = \"20\"\n"), {"invalid type: string \"20\", expected usize", path + "text_input_character_limit"}},
        {language("translation = -1\n"), {"expected a hex-encoded integer between 0 and 2^64 - 1", path + "translation"}},
        {language("pronouns = { they = { display = \"They\" } }\n", "pronouns"), {"missing field `macros`", path + "pronouns.they"}},
        {language("pronoun_display_order = \"they\"\n", "pronoun_display_order"), {"invalid type: string \"they\", expected a sequence", path + "pronoun_display_order"}},
        {language("pronoun_display_order = [\"they\", 3]\n", "pronoun_display_order"), {"invalid type: integer `3`, expected a string", path + "pronoun_display_order[1]"}},
        {language("display_name = 5\n", "display_name"), {"invalid type: integer `5`, expected a string", path + "display_name"}},
        {language("ship = \"yes\"\n", "ship"), {"invalid type: string \"yes\", expected a boolean", path + "ship"}},
        {language("pronouns = []\n", "pronouns"), {"invalid type: sequence, expected a map", path + "pronouns"}},
        {language("pronouns = { they = \"x\" }\n", "pronouns"), {"expected struct PronounEntry", path + "pronouns.they"}},
        {language("pronouns = { they = [\"x\"] }\n", "pronouns"), {"expected struct PronounEntry with 2 elements", path + "pronouns.they"}},
        {"[asset_properties]\nfiddle_renames = { a = \"x\" }\nlanguages = {}", {"invalid type: string \"x\", expected a sequence", "asset_properties.fiddle_renames.a", 6, 24}},
        {"[asset_properties]\nfiddle_renames = []\nlanguages = {}", {"invalid type: sequence, expected a map", "asset_properties.fiddle_renames"}},
        {"[asset_properties]\nfiddle_renames = {}\nlanguages = { eng = 5 }", {"invalid type: integer `5`, expected struct Language", "asset_properties.languages.eng"}},
        // A date-time reads as a table whose one value is a string, never a valid language.
        {"[asset_properties]\nfiddle_renames = {}\nlanguages = 1979-05-27", {"expected struct Language", "asset_properties.languages.$__toml_private_datetime"}},
        {"asset_properties = \"x\"", {"invalid type: string \"x\", expected struct L10nMetaData", "asset_properties"}},
        {"asset_properties = [{}]", {"invalid length 1, expected struct L10nMetaData with 2 elements", "asset_properties"}},
    };
    for (const Case& c : cases) expect_error<L10nMetaData>(c.body, c.want);
}

TEST(L10nMetaDataRecord, ALanguageAsAnArrayOfItsNineValues) {
    // The positional order is display name, translation, limit, default pronoun, infusion order,
    // line breaks, ship, display order and pronouns; each pronoun entry is [display, macros].
    const std::string nine =
        "[\"English\", \"2a\", 30, \"they\", \"Noun\", true, false, [\"they\"], { they = [\"They\", []] }]";
    const Language lang = read_language("[asset_properties]\nfiddle_renames = {}\nlanguages = { eng = " + nine + " }");
    EXPECT_EQ(lang.display_name, "English");
    EXPECT_EQ(lang.translation, AssetId{0x2A});
    EXPECT_EQ(lang.text_input_character_limit, 30u);
    EXPECT_EQ(lang.infusion_order, InfusionOrder::Noun);
    EXPECT_EQ(lang.pronouns.entries.at(0).second, (l10n::PronounEntry{"They", {}}));
    // An array one value short is refused by its length, with the message naming the nine values
    // expected.
    expect_error<L10nMetaData>(
        "[asset_properties]\nfiddle_renames = {}\nlanguages = { eng = [\"English\", \"2a\", 30, \"they\", \"Noun\", true, "
        "false, [\"they\"]] }",
        {"invalid length 8, expected struct Language with 9 elements", "asset_properties.languages.eng"});
}

TEST(L10nMetaDataRecord, UnknownKeysAreSkippedAtEveryLevel) {
    // The `note` keys at the top, in the language table and in a pronoun entry are all skipped
    // without error.
    const Language lang = read_language(
        "[asset_properties]\nnote = 1\nfiddle_renames = {}\n[asset_properties.languages.eng]\nnote = [1]\n"
        "display_name = \"E\"\ndefault_pronoun = \"t\"\ninfusion_order = \"Noun\"\nautomatic_linebreaks = false\n"
        "ship = true\npronoun_display_order = []\npronouns = { t = { note = {}, display = \"T\", macros = [] } }");
    EXPECT_EQ(lang.display_name, "E");
    EXPECT_EQ(lang.pronouns.entries.at(0).second, (l10n::PronounEntry{"T", {}}));
}

TEST(L10nMetaDataRecord, RenamePairsFollowTheDocumentOrder) {
    auto r = read_props<L10nMetaData>(
        "[asset_properties]\nlanguages = {}\n[asset_properties.fiddle_renames]\nzucchini = [\"a\", \"b\"]\n"
        "empty = []\napple = [\"c\"]");
    ASSERT_TRUE(r.has_value()) << r.error().render();
    // `zucchini` comes before `apple` as in the document, not in sorted order; each listed value
    // gives its own pair, and `empty` gives none.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"zucchini", "a"}, {"zucchini", "b"}, {"apple", "c"}};
    EXPECT_EQ(flatten_renames(r->fiddle_renames), want);
}

}  // namespace
}  // namespace velmora::assets
