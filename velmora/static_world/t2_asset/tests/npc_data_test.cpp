// NPCs, cameos and portraits: aliases, birthdays, the cameo error, and the two portrait checks.

#include <gtest/gtest.h>

#include "velmora/static_world/t2_asset/npc_data.hpp"
#include "velmora/static_world/t2_asset/tests/content.hpp"

namespace velmora::static_world::t2_asset {
namespace {

using testing::Content;
using testing::joined;
using testing::LoaderLog;

TEST(NpcData, Aliases) {
    struct Case {
        std::string_view name, snake, upper;
    };
    // For snake_case, a lowercase-to-uppercase step and a digit-to-uppercase step start a new
    // word, but a run of capitals does not (HTTPServer). Runs of other characters become one
    // underscore and are trimmed at both ends. upper_case keeps every character's place and uses
    // full case mapping, so ß becomes SS. Lowercasing the Greek name gives the final ς at its end.
    const Case cases[] = {
        {"Mr Pellara", "mr_pellara", "MR PELLARA"},
        {"McDonald", "mc_donald", "MCDONALD"},
        {"R2D2", "r2_d2", "R2D2"},
        {"HTTPServer", "httpserver", "HTTPSERVER"},
        {"  Old--Tom's  boat ", "old_tom_s_boat", "  OLD--TOM'S  BOAT "},
        {"Émile Zoë", "émile_zoë", "ÉMILE ZOË"},
        {"Straße", "straße", "STRASSE"},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευς", "ΟΔΥΣΣΕΥΣ"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snake_case(c.name), c.snake) << c.name;
        EXPECT_EQ(upper_case(c.name), c.upper) << c.name;
    }
    // The aliases are the id, the display name and its two cased forms, four entries in all.
    EXPECT_EQ(joined(npc_aliases("pellara", "Mr Pellara")), "MR PELLARA|Mr Pellara|mr_pellara|pellara");
}

TEST(NpcData, RecordsFromTheFiles) {
    Content content;
    // A tags value of the string "all" is accepted in place of a list.
    content.files["npcs/brem"] =
        "name = \"Brem\"\nbirthday = { season = \"winter\", day = 28 }\noutfits = []\ncycles = { walk = 1 }\n"
        "portraits = {}\ntags = \"all\"\n";
    auto npcs = build_npcs(content.values());
    ASSERT_TRUE(npcs.has_value()) << npcs.error().render();
    ASSERT_EQ(npcs->size(), 2u);
    const t2::NpcRecord& pellara = npcs->at("pellara");
    EXPECT_EQ(joined(pellara.accepted_names), "MR PELLARA|Mr Pellara|mr_pellara|pellara");
    EXPECT_EQ(birthday_seconds(*pellara.birthday), 21'600u);
    EXPECT_EQ(joined(pellara.outfits), "apron");
    EXPECT_TRUE(pellara.cycles.empty());
    EXPECT_EQ(joined(pellara.portraits), "happy");
    // pellara's tags give two bits, while brem's "all" gives 2047.
    EXPECT_EQ(pellara.tags, 1 | 2);
    const t2::NpcRecord& brem = npcs->at("brem");
    EXPECT_EQ(birthday_seconds(*brem.birthday), 9'612'000u);
    EXPECT_EQ(joined(brem.cycles), "walk");
    EXPECT_EQ(brem.tags, 2047);

    auto cameos = build_cameos(content.values());
    ASSERT_TRUE(cameos.has_value());
    // A cameo's speaker name is its file name after the cameos/ prefix.
    EXPECT_EQ(cameos->at("crow").speaker_name, "crow");
    EXPECT_EQ(joined(cameos->at("crow").portraits), "caw");
}

TEST(NpcData, FilesThatEndTheLoad) {
    struct Case {
        std::string_view what, file, text, error;
    };
    // Season names must be lowercase, and fall and autumn are both accepted. Day 0 is refused by
    // name just like day 29, so only days 1 to 28 pass. portraits is required, and an unknown tag
    // is reported at its index in the list.
    const Case cases[] = {
        {"capital season", "npcs/ana", "name = \"A\"\nbirthday = { season = \"Spring\", day = 1 }\nportraits = {}\ntags = []\n",
         "unexpected variant: `Spring` is not a season (spring, summer, fall, autumn, winter) at `birthday.season` in "
         "`npcs/ana`"},
        {"day 0 would wrap", "npcs/ana", "name = \"A\"\nbirthday = { season = \"spring\", day = 0 }\nportraits = {}\ntags = []\n",
         "birthday day 0 is not a day of a season (1 to 28) in `npcs/ana`"},
        {"day 29", "npcs/ana", "name = \"A\"\nbirthday = { season = \"fall\", day = 29 }\nportraits = {}\ntags = []\n",
         "birthday day 29 is not a day of a season (1 to 28) in `npcs/ana`"},
        {"no portraits", "npcs/ana", "name = \"A\"\nbirthday = { season = \"fall\", day = 2 }\ntags = []\n",
         "missing field `portraits` in `npcs/ana`"},
        {"unknown tag", "npcs/ana", "name = \"A\"\nbirthday = { season = \"fall\", day = 2 }\nportraits = {}\ntags = [\"ghost\"]\n",
         "invalid value: string \"ghost\", expected an NpcTag name at `tags.0` in `npcs/ana`"},
    };
    for (const Case& c : cases) {
        Content content;
        content.files[std::string(c.file)] = c.text;
        auto npcs = build_npcs(content.values());
        ASSERT_FALSE(npcs.has_value()) << c.what;
        EXPECT_EQ(npcs.error().render(), c.error) << c.what;
    }

    Content cameo;
    cameo.files["cameos/owl"] = "outfits = [\"hat\"]\n";
    // A cameo error is wrapped. The message names the cameo, and the last link of the chain holds
    // the field error.
    auto cameos = build_cameos(cameo.values());
    ASSERT_FALSE(cameos.has_value());
    EXPECT_EQ(cameos.error().message(), "failed to parse cameo `owl`");
    EXPECT_EQ(cameos.error().chain().back(), "missing field `portraits` in `cameos/owl`");
}

TEST(NpcData, PortraitChecks) {
    Content content;
    content.files["npcs/brem"] =
        "name = \"Brem\"\nbirthday = { season = \"fall\", day = 1 }\nportraits = { happy = [], sad = [] }\ntags = []\n";
    // A plain string names the fallback portrait with no effect, while a table gives the portrait
    // and an optional effect.
    content.files["portrait_fallback"] =
        "happy = \"neutral\"\nunused = { portrait = \"p\" }\nglow = { portrait = \"p\", effect = \"glow\" }\n"
        "shake = { portrait = \"p\", effect = \"shake\" }\n";
    const FiddleValues values = content.values();
    auto npcs = build_npcs(values);
    ASSERT_TRUE(npcs.has_value());

    LoaderLog log;
    Collection collection;
    // The missing portrait of brem is collected and logged, but fallbacks are still returned.
    auto fallbacks = build_portrait_fallbacks(values, *npcs, collection);
    ASSERT_TRUE(fallbacks.has_value()) << fallbacks.error().render();
    EXPECT_FALSE(collection.ok());
    EXPECT_EQ(fallbacks->at("happy").portrait, "neutral");
    EXPECT_FALSE(fallbacks->at("happy").effect.has_value());
    // Only shake is a known effect here, so glow's effect is reported, and unused, having no
    // effect, is not.
    check_fallback_effects(*fallbacks, t2::NameSet{"shake"}, collection);
    // happy is used twice and draws nothing; the three unused ones draw one warning each.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "warning error: missing portrait `sad` in fallback data (from npc `brem`)",
                               "warning warning: portrait `glow` in fallback data is not used by any NPC",
                               "warning warning: portrait `shake` in fallback data is not used by any NPC",
                               "warning warning: portrait `unused` in fallback data is not used by any NPC",
                               "warning error: fallback `glow -> p` uses effect `glow`, which does not exist.",
                           }));

    Content unused_only;
    // The fixture NPCs use happy, so spare is only unused.
    unused_only.files["portrait_fallback"] = "happy = \"neutral\"\nspare = \"x\"\n";
    Collection untouched;
    auto spare = build_portrait_fallbacks(unused_only.values(), *build_npcs(unused_only.values()), untouched);
    ASSERT_TRUE(spare.has_value());
    EXPECT_TRUE(untouched.ok()) << "an unused fallback is only a warning";

    Content bad;
    bad.files["portrait_fallback"] = "happy = 5\n";
    Collection ignored;
    // A fallback that is neither text nor a table is a returned error, not a collected one.
    auto refused = build_portrait_fallbacks(bad.values(), *npcs, ignored);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().render(), "unexpected Integer(5) in a portrait fallback file at `happy` in `portrait_fallback`");
}

}  // namespace
}  // namespace velmora::static_world::t2_asset
