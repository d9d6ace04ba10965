// The `local` builtins over the localizer of the l10n fixture game (velmora/localizer/tests/
// fixtures/l10n_game: "spa", "eng", "fra"), loaded through the real asset database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "anvil/util/fatal.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/localizer/localizer.hpp"
#include "velmora/runner/api/local.hpp"
#include "velmora/runner/api/tests/game_world.hpp"
#include "velmora/host/testing/host_scripts.hpp"
#include "velmora/world/game_data.hpp"

namespace velmora::runner::api::local {
namespace {

// Aborts through anvil::fatal when the fixture game or its localizer fails to load, so every test
// can assume a complete World. The fixture path is relative to the working directory, and
// std::filesystem::canonical throws if it does not exist.
std::unique_ptr<world::World> l10n_world() {
    auto db = assets::open_asset_source(std::filesystem::canonical("../../localizer/tests/fixtures/l10n_game").string());
    if (!db) anvil::fatal("fixture game did not load: " + db.error().render());
    auto w = std::make_unique<world::World>(std::move(*db));
    auto loc = ::velmora::localizer::Localizer::load(w->assets);
    if (!loc) anvil::fatal("localizer: " + loc.error().render());
    w->game_data->localizer = std::move(*loc);
    // The eng output in the tests comes from this table. The "greet" text has one branch tagged
    // <they> and one tagged <them>, and the pronoun choices decide which branch is shown.
    w->game_data->localizer.set_source_table(
        {{"menu/start", "Start"}, {"greet", "Hi, <they>friend</they><them>pal</them>."}});
    return w;
}

// host is declared before lent because lent's initializer takes host, and members are built in
// declaration order.
class LocalScripts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.add_builtins(local_builtins()).has_value()); }

    host::testing::HostScripts host;
    testing::LentWorld lent{host, l10n_world()};
};

// A key with no text resolves to "MISSING". The language set in one run call carries over to the
// next run within the same test.
TEST_F(LocalScripts, TextsByKeyInTheCurrentLanguage) {
    EXPECT_EQ(lent.run(R"(print(local_language(), local_get("menu/start"), local_get("nothing"));
                          local_set_language("spa");
                          print(local_language(), local_get("menu/start"), local_get("greet"));
                          local_set_language("eng");
                          print(local_language(), local_get("menu/start"));)"),
              "eng Start MISSING\nspa Empezar Hola, amigo.\neng Start\n");
    const std::string greet = lent.run(R"(print(local_get("greet"));)");
    // Either branch of "greet" is accepted because the branch picked depends on the localizer's
    // pronoun choices, which this test does not set.
    EXPECT_TRUE(greet == "Hi, friend.\n" || greet == "Hi, pal.\n") << greet;
}

// Each bad call ends as a runtime error printed by run. The final check shows that the refused
// calls, among them the unknown "deu", leave the language at "eng".
TEST_F(LocalScripts, ArgumentErrors) {
    struct Case {
        const char* call;
        const char* output;
    };
    const Case cases[] = {
        {"local_get(3);", "error: runtime error: type error, expected string, found integer\n"},
        {"local_get();", "error: runtime error: type error, expected string, found undefined\n"},
        {"local_set_language(\"deu\");", "error: runtime error: unknown lang id\n"},
        {"local_set_language(true);", "error: runtime error: type error, expected string, found boolean\n"},
        {"local_get_info(5);",
         "error: runtime error: type error, expected an integer in range of LocalInfoRequest, found an integer outside that range\n"},
        {"local_get_info(-1);",
         "error: runtime error: type error, expected an integer in range of LocalInfoRequest, found an integer outside that range\n"},
        {"local_get_info(\"x\");", "error: runtime error: type error, expected i64, found string\n"},
        {"local_get_info(3, \"deu\");", "error: runtime error: unknown lang id\n"},
        {"local_get_info(3, 1);", "error: runtime error: type error, expected string, found integer\n"},
        {"local_set_pronouns(\"eng\");", "error: runtime error: type error, expected object, found string\n"},
        {"local_wrap([]);", "error: runtime error: type error, expected string, found array\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(lent.run(c.call), c.output) << c.call;
    EXPECT_EQ(lent.run("print(local_language());"), "eng\n");
}

// The request is read as an integer from 0 to 4: true acts as 1 and 3.9 as 3, while a string is
// refused. Request 3 gives the language's display name. An undefined second argument means the
// current language.
TEST_F(LocalScripts, LanguageInfo) {
    EXPECT_EQ(lent.run(R"(print(local_get_info(3), local_get_info(0), local_get_info(1), local_get_info(4));
                          print(json_stringify(local_get_info(2)));
                          print(local_get_info(3, "fra"), local_get_info(0, "fra"), local_get_info(4, "fra"));
                          print(local_get_info(4, "spa"), local_get_info(0, "spa"), local_get_info(true, "spa"));
                          local_set_language("spa");
                          print(local_get_info(3), local_get_info(3.9, undefined));)"),
              "English 0 true 24\n"
              "[\"he\",\"she\",\"they\"]\n"
              "Français 1 undefined\n"
              "20 1 false\n"
              "Español Español\n");
}

// The list is sorted by bytes, eng < fra < spa, even though the pronoun table lists spa first.
TEST_F(LocalScripts, AllLanguagesSortedByBytes) {
    EXPECT_EQ(lent.run(R"(print(json_stringify(local_get_all_languages()));)"), "[\"eng\",\"fra\",\"spa\"]\n");
}

// Each call builds new objects, so changing p's display text or its macros array leaves the table
// returned by the next call as it was.
TEST_F(LocalScripts, PronounTablesAreFreshObjects) {
    EXPECT_EQ(lent.run(R"(print(json_stringify(local_get_default_pronouns()));
                          var p = local_get_pronouns();
                          print(json_stringify(struct_get_names(p)));
                          print(json_stringify(p.eng.they), json_stringify(p.spa.el));
                          p.eng.they.display = "changed";
                          array_push(p.eng.they.macros, "x");
                          print(json_stringify(local_get_pronouns().eng.they));)"),
              "{\"eng\":\"they\",\"fra\":\"iel\",\"spa\":\"el\"}\n"
              "[\"spa\",\"eng\",\"fra\"]\n"
              "{\"display\":\"They/Them\",\"macros\":[\"they\",\"them\"]} {\"display\":\"Él\",\"macros\":[\"he\"]}\n"
              "{\"display\":\"They/Them\",\"macros\":[\"they\",\"them\"]}\n");
}

// One bad entry refuses the whole call, so the three choices stay. Setting only eng to "he" leaves
// one choice: greet has no "he" branch in eng and spa has no choice at all, so both languages
// print MISSING. Setting spa to "ella" then picks the feminine text.
TEST_F(LocalScripts, SetPronouns) {
    EXPECT_EQ(lent.run(R"(local_set_pronouns({ eng: "he", spa: 3 });)"),
              "error: runtime error: type error, expected string, found integer\n");
    EXPECT_EQ(lent.world->game_data->localizer.pronoun_choices().size(), 3u);  // unchanged
    EXPECT_EQ(lent.run(R"(local_set_pronouns({ eng: "he" });
                          print(local_get("greet"));
                          local_set_language("spa");
                          print(local_get("greet"));)"),
              "MISSING\nMISSING\n");
    EXPECT_EQ(lent.world->game_data->localizer.pronoun_choices().size(), 1u);
    EXPECT_EQ(lent.run(R"(local_set_pronouns({ spa: "ella" }); print(local_get("greet"));)"), "Hola, amiga.\n");
}

// Validation looks only at the current language's table. The eng greet lacks "he" and "she"
// branches, while spa passes. A text containing '>' fails to parse, and the parse error is
// returned as the result.
TEST_F(LocalScripts, ValidateMacrosChecksTheCurrentTable) {
    EXPECT_EQ(lent.run(R"(print(local_validate_macros());)"), "Missing macros for greet: [\"he\", \"she\"]\n");
    EXPECT_EQ(lent.run(R"(local_set_language("spa"); print(local_validate_macros());)"), "undefined\n");
    lent.world->game_data->localizer.set_source_table({{"bad", "a > b"}});
    EXPECT_EQ(lent.run(R"(local_set_language("eng"); print(local_validate_macros());)"),
              "failed to parse macro, error: \"Failed to parse macros in bad: '>' is not valid in this position\"\n");
}

// Each call registers a new key numbered from 0, even for the same text, and the key resolves to
// that text in any language.
TEST_F(LocalScripts, WrapRegistersTexts) {
    EXPECT_EQ(lent.run(R"(var a = local_wrap("one"); var b = local_wrap("one");
                          print(a, b, local_get(a));
                          local_set_language("fra");
                          print(local_get(b));)"),
              "extra_local_0 extra_local_1 one\none\n");
}

}  // namespace
}  // namespace velmora::runner::api::local
