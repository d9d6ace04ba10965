// Initial facts: reading one entry, and the facts generated from the templates.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "t2/facts/world_fact.hpp"
#include "velmora/static_world/t2_asset/init_facts.hpp"
#include "velmora/static_world/t2_asset/name_tables.hpp"
#include "velmora/static_world/t2_asset/npc_data.hpp"
#include "velmora/static_world/t2_asset/tests/content.hpp"

namespace velmora::static_world::t2_asset {
namespace {

using testing::Content;
using testing::LoaderLog;

// "value priority validator" of a fact, the value as its display text with its kind.
std::string describe(const t2::InitFact& fact) {
    // The kinds are tested in order: string, then f32, then i64, and "undefined" otherwise. The
    // cases show that booleans are stored as f32 (true is 1).
    std::string kind = fact.value.if_string() ? "string" : fact.value.if_f32() ? "f32" : fact.value.if_i64() ? "i64" : "undefined";
    return fmt::format("{}:{} {} {}", kind, t2::world_fact_display(fact.value), fact.priority_value,
                       fact.validator ? std::string(t2::validator_kind_name(*fact.validator)) : "-");
}

// Each case checks one entry `x` on its own, with a fresh log and Collection, so warnings from one
// case cannot show in another.
TEST(InitFacts, OneEntry) {
    struct Case {
        // `log` is the exact captured text, and is empty when nothing is logged.
        std::string_view what, toml, outcome, log;
    };
    // `toml` holds the entry `x`; the outcome is the fact, "rejected", or the load error.
    const Case cases[] = {
        {"integer", "x = 500", "i64:500 2 -", ""},
        {"true", "x = true", "f32:1 2 -", ""},
        {"false", "x = false", "f32:0 2 -", ""},
        {"float", "x = 2.5", "f32:2.5 2 -", ""},
        {"text", "x = \"rainy\"", "string:rainy 2 -", ""},
        {"undefined", "x = \"undefined\"", "undefined:\"undefined\" 2 -", ""},
        {"table", "x = { value = 3, priority_value = 7, validator = \"location\" }", "i64:3 7 location", ""},
        {"negative priority", "x = { value = 3, priority_value = -1 }", "i64:3 0 -",
         "warning x has a priority_value of `-1` -- negative values don't make sense.\n"},
        {"nested text", "x = { value = { value = \"deep\", priority_value = 9 } }", "string:deep 2 -", ""},
        {"nested datetime", "x = { value = { value = 1979-05-27 } }", "rejected",
         "warning error: `x/value/value` in `t2_init.toml` set to an datetime -- datetimes are not supported.\n"},
        {"datetime", "x = 1979-05-27T07:32:00Z", "rejected",
         "warning error: `x` in `t2_init.toml` set to an datetime -- datetimes are not supported.\n"},
        {"array", "x = [1, 2]", "rejected",
         "warning error: `x` in `t2_init.toml` set to an array -- arrays are not supported.\n"},
        {"no value", "x = { validator = \"npc\" }", "rejected", "warning missing `value` in `x`\n"},
        {"validator not a text", "x = { value = 1, validator = 5 }", "rejected",
         "warning unexpected type for `validator` -- please use `string`.\n"},
        {"priority not an integer", "x = { value = 1, priority_value = \"high\" }", "rejected",
         "warning error: `priority_value` of `x` in `t2_init.toml` must be an integer, found string \"high\"\n"},
        {"unknown validator", "x = { value = 1, validator = \"colour\" }",
         "unexpected validation: `colour` is not a validator (fact `x` in `t2_init.toml`)", ""},
        {"infinite", "x = inf", "`x` in `t2_init.toml` is not a finite number (found floating point `inf`)", ""},
        {"not a number", "x = nan", "`x` in `t2_init.toml` is not a finite number (found floating point `NaN`)", ""},
    };
    // A case with a plain value expects priority 2 and no validator. A negative priority_value
    // becomes 0 with a warning and is still accepted.
    for (const Case& c : cases) {
        auto doc = kiln::kla::parse_toml(c.toml);
        ASSERT_TRUE(doc.has_value()) << c.what;
        LoaderLog log;
        Collection collection;
        auto fact = validate_init_fact(*doc->find("x"), collection, "x");
        // There are three outcomes. A load error is rendered. Success with an empty result is
        // "rejected". Otherwise the fact is described.
        const std::string outcome = !fact ? fact.error().render() : *fact ? describe(**fact) : "rejected";
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(log.text(), c.log) << c.what;
        // Only a rejection leaves a problem. The load-ending errors (unknown validator, inf, nan)
        // and the warnings about a negative priority leave the Collection ok.
        EXPECT_EQ(collection.ok(), c.outcome != "rejected") << c.what;
    }
}

// The initial facts of `content`, as "name = description" lines.
std::string generated(const Content& content, LoadResult<t2::NameMap<t2::InitFact>>* failure = nullptr) {
    const FiddleValues values = content.values();
    const assets::T2Asset asset = content.asset();
    auto npcs = build_npcs(values);
    auto items = build_items(values);
    // NPCs and items are built first because the templates are expanded over their names.
    EXPECT_TRUE(npcs && items);
    Collection collection;
    auto facts = generate_init_facts(InitFactSources{asset, *npcs, items->items}, values, collection);
    // When `failure` is given, the error result is also handed to the caller.
    if (!facts) {
        if (failure) *failure = std::move(facts);
        return "error: " + facts.error().render();
    }
    std::string out;
    for (const auto& [name, fact] : *facts) out += name + " = " + describe(fact) + "\n";
    return out;
}

TEST(InitFacts, GeneratedFromTemplates) {
    Content content;
    // Brem's winter day 28 birthday is the upper end of the day range and gives the largest
    // birthday time in the expectation below.
    content.files["npcs/brem"] =
        "name = \"Brem\"\nbirthday = { season = \"winter\", day = 28 }\nportraits = {}\ntags = []\n";
    content.asset_text = R"(
[initial_data]
shop_open = true
brem_friendship = 10
[auto_generated]
single_npc_data = { "<npc>_friendship" = 0, "<npc>_birthday" = "ignored", "<npc>_name" = "<npc>", "<npc>_met" = { value = false, priority_value = 4 } }
museum_set_data = { "<set_name>_donated" = 0 }
museum_item_data = { "<item_name>_found" = false }
perk_data = { "<perk_name>_owned" = "<perk_name>" }
quests = { "<quest_name>_done" = false }
cutscene = { "<cutscene_name>_seen" = { value = 0, validator = "cutscene" } }
festivals = { "<festival>_festival_date" = 0 }
all_items = { "<item_name>_sold" = 0 }
)";
    // Here `cutscenes` gets a `default` table, and the expectation lists `default_seen` next to
    // `intro_seen`, so this template does not skip "default".
    content.files["cutscenes"] = "[default]\n[intro]\n";
    // Names come in sorted order. Several expected values are worth noting. brem_birthday is
    // 9612000 at priority 1 in place of the template's text. apple, bread and skull come from the
    // item and museum files. summer_fair_festival_date is 2592000, which is 30 × 86400, at
    // priority 1. In swift_owned, "<perk_name>" stays literal text.
    EXPECT_EQ(generated(content),
              "apple_sold = i64:0 2 -\n"
              "bones_donated = i64:0 2 -\n"
              "bread_sold = i64:0 2 -\n"
              "brem_birthday = i64:9612000 1 -\n"
              "brem_friendship = i64:10 2 -\n"  // initial_data replaces the generated fact
              "brem_met = f32:0 4 -\n"
              "brem_name = string:brem 2 -\n"
              "default_seen = i64:0 2 cutscene\n"
              "find_cat_done = f32:0 2 -\n"
              "intro_seen = i64:0 2 cutscene\n"
              "pellara_birthday = i64:21600 1 -\n"
              "pellara_friendship = i64:0 2 -\n"
              "pellara_met = f32:0 4 -\n"
              "pellara_name = string:pellara 2 -\n"
              "shop_open = f32:1 2 -\n"
              "skull_found = f32:0 2 -\n"
              "summer_fair_festival_date = i64:2592000 1 -\n"
              "swift_owned = string:<perk_name> 2 -\n");
}

// Each case starts from a fresh Content. An empty `file_text` with a file name erases that file,
// and a non-empty one replaces it. kNpcTemplate ends with "single_npc_data = " so that the case's
// value completes that line.
TEST(InitFacts, ContentThatEndsTheLoad) {
    struct Case {
        std::string_view what, file, file_text, asset, error;
    };
    const std::string_view kNpcTemplate = "[initial_data]\n[auto_generated]\nmuseum_set_data = {}\nmuseum_item_data = {}\n"
                                          "perk_data = {}\nquests = {}\ncutscene = {}\nfestivals = {}\nall_items = {}\n"
                                          "single_npc_data = ";
    const Case cases[] = {
        {"unclosed query", "", "", "{ \"<npc_x\" = 1 }",
         "template `<npc_x` in `auto_generated.single_npc_data` of the dialogue asset: missing matching `>`"},
        {"unknown query", "", "", "{ \"<nobody>_x\" = 1 }",
         "template `<nobody>_x` in `auto_generated.single_npc_data` of the dialogue asset: template not resolved"},
        {"value template unresolved", "", "", "{ \"<npc>_x\" = \"<nobody>\" }",
         "template `<npc>_x` in `auto_generated.single_npc_data` of the dialogue asset: template not resolved"},
        {"perks missing", "perks", "", "{}", "no entry found for key `perks`"},
        {"quest file missing", "quests/crown_quests", "", "{}", "no entry found for key `quests/crown_quests`"},
        {"museum wing of the wrong shape", "museum_wings/fish", "sets = []\n", "{}",
         "invalid type: sequence, expected a map at `sets` in `museum_wings/fish`"},
        {"festival without a date", "festivals", "[fair]\nday = 3\n", "{}",
         "festival `fair` needs a `date` table with a text `season` and an integer `day` from 1 to 28 in `festivals`"},
        {"festival on day 0", "festivals", "[fair]\ndate = { season = \"summer\", day = 0 }\n", "{}",
         "festival `fair` needs a `date` table with a text `season` and an integer `day` from 1 to 28 in `festivals`"},
        {"festival season", "festivals", "[fair]\ndate = { season = \"Summer\", day = 2 }\n", "{}",
         "unexpected variant: `Summer` of festival `fair` is not a season (spring, summer, fall, autumn, winter) in "
         "`festivals`"},
    };
    for (const Case& c : cases) {
        Content content;
        if (!c.file.empty()) {
            if (c.file_text.empty())
                content.files.erase(std::string(c.file));
            else
                content.files[std::string(c.file)] = c.file_text;
        }
        content.asset_text = std::string(kNpcTemplate) + std::string(c.asset) + "\n";
        // The 14 characters are "festivals = {}". Replacing them turns on the festival template in
        // every case, so the festival file is read each time.
        content.asset_text.replace(content.asset_text.find("festivals = {}"), 14,
                                   "festivals = { \"<festival>_festival_date\" = 0 }");
        EXPECT_EQ(generated(content), "error: " + std::string(c.error)) << c.what;
    }

    // The perks document is replaced by an array, which parsing a TOML text cannot produce, to
    // reach the "not object" error.
    Content not_object;
    FiddleValues values = not_object.values();
    std::vector<FiddleValues::Entry> entries(values.entries().begin(), values.entries().end());
    for (auto& e : entries)
        if (e.key == "perks") e.document = JsonValue::array({});
    const FiddleValues changed(std::move(entries));
    Collection collection;
    const assets::T2Asset asset = not_object.asset();
    // No NPCs and no items are passed, so only the templates over files are expanded.
    auto facts = generate_init_facts(InitFactSources{asset, {}, {}}, changed, collection);
    ASSERT_FALSE(facts.has_value());
    EXPECT_EQ(facts.error().render(), "toml somehow not object in `perks`");
}

TEST(InitFacts, RejectedTemplateEntriesAreProblemsOnlyWhenUsed) {
    Content content;
    content.asset_text = std::string(testing::kBaseAsset);
    // The 11 characters are "quests = {}". The replacement gives a quest template whose value is
    // an array.
    content.asset_text.replace(content.asset_text.find("quests = {}"), 11, "quests = { \"<quest_name>_x\" = [1] }");
    LoaderLog log;
    const FiddleValues values = content.values();
    const assets::T2Asset asset = content.asset();
    Collection with_quests;
    // The base `quests/fetch_quests` names `find_cat`, so the template is expanded. The array is
    // rejected with a problem and a warning, but the facts are still returned.
    auto facts = generate_init_facts(InitFactSources{asset, {}, {}}, values, with_quests);
    ASSERT_TRUE(facts.has_value());
    EXPECT_FALSE(with_quests.ok());
    // The warning names the template key `<quest_name>_x`, not the generated name.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "warning error: `<quest_name>_x` in `t2_init.toml` set to an array -- arrays are not "
                               "supported."});

    // The other quest files are already empty in the base content, so after this no quest names
    // are left.
    content.files["quests/fetch_quests"] = "";
    Collection without_quests;
    auto none = generate_init_facts(InitFactSources{asset, {}, {}}, content.values(), without_quests);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(without_quests.ok()) << "a template with nothing to generate is never read";
}

}  // namespace
}  // namespace velmora::static_world::t2_asset
