// The localizer over the fixture game's languages (tests/fixtures/l10n_game: "spa", "eng" and
// "fra" in that order, two translation tables), loaded through the real asset database, and over
// small metadata written for the load errors.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "kiln/kla/tests/temp_dir.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/localizer/localizer.hpp"

namespace velmora::localizer {
namespace {

namespace kla = kiln::kla;

// Opens a game folder as an asset database and records the rendered error as a test failure when
// opening fails.
kla::AssetDatabase open_game(const std::string& root) {
    auto db = assets::open_asset_source(root);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().render());
    return std::move(*db);
}

// Loads the fixture game afresh on every call, so no selection, choice or registered text carries
// over between tests.
Localizer fixture_localizer() {
    auto loaded = Localizer::load(open_game("tests/fixtures/l10n_game"));
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().render());
    return std::move(*loaded);
}

// The same named logger the localizer writes to, so LogCapture sees its warnings.
spdlog::logger& local_log() { return anvil::named_logger("velmora::runner::api::local"); }

// The start of a macro WARN for key "k" as captured, with the level first.
constexpr std::string_view kWarn = "warning Failed to properly parse macro'd key 'k'!";

// A fresh load selects nothing, so "eng" is current, and each of the three languages has its
// default pronoun as its choice.
TEST(LocalizerLoad, LanguagesTargetsAndDefaults) {
    const Localizer loc = fixture_localizer();
    EXPECT_EQ(loc.current_language(), "eng");
    EXPECT_EQ(loc.current_language_record().display_name, "English");
    EXPECT_EQ(loc.targets().size(), 2u);
    EXPECT_EQ(loc.languages().entries.size(), 3u);
    EXPECT_EQ(loc.pronoun_choices().size(), 3u);
    EXPECT_EQ(loc.pronoun_choices().at("spa"), "el");
    EXPECT_EQ(loc.pronoun_choices().at("eng"), "they");
    EXPECT_EQ(loc.pronoun_choices().at("fra"), "iel");
    EXPECT_TRUE(loc.source_table().empty());
    EXPECT_TRUE(loc.extra_table().empty());
    EXPECT_EQ(loc.selected_table(), nullptr);
}

// With "eng" current, source texts and registered texts resolve and an unknown key gives MISSING,
// all without a warning.
TEST(LocalizerLookup, SourceExtraAndMissing) {
    Localizer loc = fixture_localizer();
    loc.set_source_table({{"menu/start", "Start"}, {"both", "from source"}});
    const std::string wrapped = loc.wrap_text("wrapped text");
    anvil::test_support::LogCapture log(local_log());
    EXPECT_EQ(loc.get_text("menu/start"), "Start");
    EXPECT_EQ(loc.get_text(wrapped), "wrapped text");
    EXPECT_EQ(loc.get_text("nowhere"), "MISSING");
    EXPECT_EQ(log.text(), "");
}

// A selected language reads only its own table and the registered texts; selecting "eng" brings
// the source texts back.
TEST(LocalizerLookup, SelectedLanguageNeverFallsBackToSourceTexts) {
    Localizer loc = fixture_localizer();
    loc.set_source_table({{"menu/start", "Start"}, {"source_only", "only in the source"}});
    const std::string wrapped = loc.wrap_text("extra");
    ASSERT_TRUE(loc.select_language("spa").has_value());
    EXPECT_EQ(loc.current_language(), "spa");
    EXPECT_EQ(loc.current_language_record().display_name, "Español");
    EXPECT_EQ(loc.get_text("menu/start"), "Empezar");
    EXPECT_EQ(loc.get_text("source_only"), "MISSING");
    EXPECT_EQ(loc.get_text(wrapped), "extra");

    ASSERT_TRUE(loc.select_language("fra").has_value());
    EXPECT_EQ(loc.get_text("menu/start"), "Commencer");

    ASSERT_TRUE(loc.select_language("eng").has_value());
    EXPECT_EQ(loc.current_language(), "eng");
    EXPECT_EQ(loc.get_text("menu/start"), "Start");
    EXPECT_EQ(loc.get_text("source_only"), "only in the source");
}

// Codes match byte for byte: a different case, a trailing space and the empty code are all
// unknown, and "fra" stays selected.
TEST(LocalizerLookup, UnknownCodeChangesNothing) {
    Localizer loc = fixture_localizer();
    ASSERT_TRUE(loc.select_language("fra").has_value());
    for (std::string_view code : {"deu", "", "ENG", "fra "}) {
        auto r = loc.select_language(code);
        ASSERT_FALSE(r.has_value()) << code;
        EXPECT_EQ(r.error(), SelectError::UnknownLangId);
        EXPECT_EQ(loc.current_language(), "fra");
    }
}

// A text without "</" is returned as written. One that holds an opening tag has left a tag macro
// open: the WARN line of a failed macro names the table, the key and the tag.
TEST(LocalizerLookup, TextsWithoutAClosingTagAreReturnedUnchanged) {
    struct Case {
        const char* text;
        const char* tag;  // the tag the warning names; none for no warning
    };
    // None of these texts holds "</": a lone '<' or '>' is no tag, and "/<" has the characters in
    // the other order. The warning names the first opening tag, such as "<c>" after the stray '<'
    // in "a < b <c> d".
    const Case cases[] = {
        {"a < b", nullptr},
        {"x > y", nullptr},
        {"<", nullptr},
        {"/<", nullptr},
        {"plain", nullptr},
        {"Willkommen <she>auf der Wiese", "<she>"},
        {"<b>bold", "<b>"},
        {"<he>", "<he>"},
        {"a < b <c> d", "<c>"},
    };
    Localizer loc = fixture_localizer();
    for (const Case& c : cases) {
        anvil::test_support::LogCapture log(local_log());
        // Replacing the source table each round keeps the key "k" and changes only its text.
        loc.set_source_table({{"k", c.text}});
        EXPECT_EQ(loc.get_text("k"), c.text);
        const std::vector<std::string> expected =
            c.tag ? std::vector<std::string>{std::string(kWarn) + " (the source table: the tag macro `" + c.tag +
                                             "` is never closed; the text is shown as written)"}
                  : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected) << c.text;
    }
}

// Every way the macro path can fail gives "MISSING" and the WARN line, which names the table the
// text came from and the cause.
TEST(LocalizerLookup, FailedMacrosGiveMissingWithAWarning) {
    struct Case {
        const char* what;
        const char* text;
        const char* cause;
    };
    // Each cause is a prefix of the logged cause; the last two stop at "`the" because the drawn
    // name may be "they" or "them".
    const Case cases[] = {
        {"the closing caret alone", "</", "reached the end of the file in the middle of parsing a statement"},
        {"a broken group", "<they>x</he>", "expected macro `they` but got `he`"},
        {"a closing tag only", "</they>", "did not expect chunk `Close(Macro(\"they\"))` in this position"},
        // "they" draws one of two macros, "they" or "them", at random.
        {"an else branch does not stand in", "<he>him</he><else>them</else>", "the text has no variant for `the"},
        {"no variant of either macro", "<he>him</he><she>her</she>", "the text has no variant for `the"},
    };
    Localizer loc = fixture_localizer();
    for (const Case& c : cases) {
        anvil::test_support::LogCapture log(local_log());
        loc.set_source_table({{"k", c.text}});
        EXPECT_EQ(loc.get_text("k"), "MISSING") << c.what;
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].starts_with(std::string(kWarn) + " (the source table: " + c.cause)) << lines[0];
    }
    // A text of a translation table names that table and its language.
    ASSERT_TRUE(loc.select_language("fra").has_value());
    // The new map sets fra to "elle", a pronoun fra has no entry for, so the macro text of greet
    // fails and the warning names the table by its meta path.
    loc.set_pronoun_choices({{"fra", "elle"}});
    anvil::test_support::LogCapture log(local_log());
    EXPECT_EQ(loc.get_text("greet"), "MISSING");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "warning Failed to properly parse macro'd key 'greet'! (the translation table "
                               "tests/fixtures/l10n_game/l10n/fra.meta.toml of language `fra`: language `fra` has no "
                               "pronoun `elle` with macros)"});
}

// A choice for another language does not count, and a choice naming no pronoun entry fails; each
// logs exactly one warning. The exact result "him" shows the he entry draws only the he macro.
TEST(LocalizerLookup, PronounChoiceMissingOrUnknown) {
    Localizer loc = fixture_localizer();
    loc.set_source_table({{"k", "<they>them</they><he>him</he>"}});
    loc.set_pronoun_choices({{"spa", "el"}});
    {
        anvil::test_support::LogCapture log(local_log());
        EXPECT_EQ(loc.get_text("k"), "MISSING");
        EXPECT_EQ(log.lines().size(), 1u);
    }
    loc.set_pronoun_choices({{"eng", "el"}});
    {
        anvil::test_support::LogCapture log(local_log());
        EXPECT_EQ(loc.get_text("k"), "MISSING");
        EXPECT_EQ(log.lines().size(), 1u);
    }
    loc.set_pronoun_choices({{"eng", "he"}});
    EXPECT_EQ(loc.get_text("k"), "him");
}

// set_pronoun_choices replaces the whole map, so after choosing "ella" for spa, fra has no choice
// until one is set.
TEST(LocalizerLookup, TheChosenMacrosVariantInTheSelectedLanguage) {
    Localizer loc = fixture_localizer();
    ASSERT_TRUE(loc.select_language("spa").has_value());
    EXPECT_EQ(loc.get_text("greet"), "Hola, amigo.");
    loc.set_pronoun_choices({{"spa", "ella"}});
    EXPECT_EQ(loc.get_text("greet"), "Hola, amiga.");
    ASSERT_TRUE(loc.select_language("fra").has_value());
    EXPECT_EQ(loc.get_text("greet"), "MISSING");  // no choice for "fra" any more
    loc.set_pronoun_choices({{"fra", "iel"}});
    EXPECT_EQ(loc.get_text("greet"), "Salut, ami·e.");
}

// "they" stands for the macros they and them: both are drawn in time.
TEST(LocalizerLookup, BothMacrosOfAnEntryAreSeen) {
    Localizer loc = fixture_localizer();
    loc.set_source_table({{"k", "<they>A</they><them>B</them>!"}});
    std::set<std::string> seen;
    // Draws up to 200 times and stops once both variants appear; the "!" outside the groups is
    // kept in each result.
    for (int i = 0; i < 200 && seen.size() < 2; ++i) seen.insert(loc.get_text("k"));
    EXPECT_EQ(seen, (std::set<std::string>{"A!", "B!"}));
}

// Keys count up even when the text repeats, and registered texts resolve in every language.
TEST(LocalizerWrap, KeysCountUpAndResolveInEveryLanguage) {
    Localizer loc = fixture_localizer();
    EXPECT_EQ(loc.wrap_text("same"), "extra_local_0");
    EXPECT_EQ(loc.wrap_text("same"), "extra_local_1");
    for (std::string_view code : {"eng", "spa", "fra"}) {
        ASSERT_TRUE(loc.select_language(code).has_value());
        EXPECT_EQ(loc.get_text("extra_local_0"), "same") << code;
        EXPECT_EQ(loc.get_text("extra_local_1"), "same") << code;
    }
}

// Small metadata written to a folder of its own.
class LoadErrors : public ::testing::Test {
protected:
    // Writes one L10n meta (id b00) holding the given languages and one L10nTarget (id b01) whose
    // only key k reads "t1", plus another asset file when given, then loads the folder.
    kla::KlaResult<Localizer> load_with(const std::string& languages, const std::string& extra_assets = "") {
        dir.text("l10n/l10n.meta.toml", "[meta_properties]\nid = \"b00\"\nasset_kind = \"L10n\"\n\n[asset_properties]\nfiddle_renames = {}\n\n" + languages);
        dir.text("l10n/t1.meta.toml",
                 "[meta_properties]\nid = \"b01\"\nasset_kind = \"L10nTarget\"\n\n[asset_properties]\nk = \"t1\"\n");
        if (!extra_assets.empty()) dir.text("l10n/other.meta.toml", extra_assets);
        return Localizer::load(open_game(dir.path().native()));
    }

    // Builds a language whose default pronoun p has an entry with an empty macro list; the extra
    // lines, such as a translation, go before the pronoun table.
    static std::string language(const std::string& code, const std::string& extra = "") {
        return "[asset_properties.languages." + code + "]\ndisplay_name = \"" + code +
               "\"\ndefault_pronoun = \"p\"\ninfusion_order = \"Noun\"\nautomatic_linebreaks = true\nship = "
               "true\npronoun_display_order = []\n" +
               extra + "[asset_properties.languages." + code + ".pronouns.p]\ndisplay = \"P\"\nmacros = []\n\n";
    }

    // The root message is the last entry of the report's chain, while message() gives the
    // outermost context.
    static std::string root_of(const anvil::util::ErrorReport& e) { return e.chain().back(); }

    kla::testing::TempDir dir;
};

TEST_F(LoadErrors, NoMetadata) {
    // This folder holds a target but no L10n asset, so loading fails before any language is read.
    dir.text("l10n/t1.meta.toml", "[meta_properties]\nid = \"b01\"\nasset_kind = \"L10nTarget\"\n\n[asset_properties]\n");
    auto r = Localizer::load(open_game(dir.path().native()));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().render(), "no L10n asset found");
}

TEST_F(LoadErrors, SeveralMetadataFilesAreNamed) {
    // The extra file is a second L10n asset, and the report lists both paths in sorted order.
    auto r = load_with(language("eng"), "[meta_properties]\nid = \"b02\"\nasset_kind = \"L10n\"\n\n[asset_properties]\nfiddle_renames = {}\n\n" + language("eng"));
    ASSERT_FALSE(r.has_value());
    const std::string root = dir.path().native();
    EXPECT_EQ(r.error().message(), "2 L10n assets found where one is allowed: " + root + "/l10n/l10n.meta.toml, " +
                                       root + "/l10n/other.meta.toml");
}

TEST_F(LoadErrors, LanguageWithoutTranslationFailsWhereverItStands) {
    // A language without a translation fails whether it stands before or after "eng", and the
    // outer message names it and the file.
    for (const std::string& languages : {language("deu") + language("eng"), language("eng") + language("deu")}) {
        auto r = load_with(languages);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(root_of(r.error()), "languages much have a `translation` field unless they are `eng`");
        EXPECT_EQ(r.error().message(), "language `deu` of " + dir.path().native() + "/l10n/l10n.meta.toml");
    }
}

TEST_F(LoadErrors, TranslationThatDoesNotExist) {
    // The id "B01" names the table b01, so deu passes; fra's id matches no target, and the report
    // shows that id in lowercase.
    auto r = load_with(language("eng") + language("deu", "translation = \"B01\"\n") +
                       language("fra", "translation = \"ABCDEF0\"\n"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(root_of(r.error()), "fra had translation abcdef0, but it didn't exist");
}

TEST_F(LoadErrors, FirstFailingLanguageInDocumentOrder) {
    // zzz is checked before aaa, which has no translation at all, so document order and not code
    // order decides the report.
    auto r = load_with(language("eng") + language("zzz", "translation = \"c0\"\n") + language("aaa"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(root_of(r.error()), "zzz had translation c0, but it didn't exist");
}

TEST_F(LoadErrors, NoEngLanguage) {
    // Only deu is declared, so the check for "eng" fails before deu's translation is looked at.
    auto r = load_with(language("deu", "translation = \"b01\"\n"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(root_of(r.error()), "no eng translation");
}

// An entry without macro names has nothing to draw: the lookup fails like any other.
TEST_F(LoadErrors, EmptyMacroListGivesMissing) {
    // The helper's pronoun p lists no macros, so the macro text fails at its entry.
    auto r = load_with(language("eng"));
    ASSERT_TRUE(r.has_value()) << r.error().render();
    r->set_source_table({{"k", "<p>x</p>"}});
    anvil::test_support::LogCapture log(local_log());
    EXPECT_EQ(r->get_text("k"), "MISSING");
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(kWarn) +
                                                    " (the source table: language `eng` has no pronoun `p` with "
                                                    "macros)"});
}

// A default pronoun that no entry of the language has loads, with a warning naming the file.
TEST_F(LoadErrors, ADefaultPronounWithoutItsEntryIsWarnedAbout) {
    std::string deu = language("deu", "translation = \"b01\"\n");
    // Swaps the 21 characters of default_pronoun = "p" for the q version, so deu has no entry for
    // its default pronoun.
    deu.replace(deu.find("default_pronoun = \"p\""), 21, "default_pronoun = \"q\"");
    anvil::test_support::LogCapture log(local_log());
    // The load still succeeds; the warning comes from the pronoun pass that runs after the checks.
    auto r = load_with(language("eng") + deu);
    ASSERT_TRUE(r.has_value()) << r.error().render();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"warning the language `deu` of " + dir.path().native() +
                                                    "/l10n/l10n.meta.toml has the default pronoun `q`, which none of "
                                                    "its pronoun entries has"});
}

// Two languages with one table: the selected code is kept, not found again by the table's id.
TEST_F(LoadErrors, LanguagesSharingATranslationKeepTheirCodes) {
    // Both codes name table b01; each selection keeps its own code, and the shared table gives k
    // as "t1".
    auto r = load_with(language("eng") + language("deu", "translation = \"b01\"\n") +
                       language("gsw", "translation = \"b01\"\n"));
    ASSERT_TRUE(r.has_value()) << r.error().render();
    ASSERT_TRUE(r->select_language("gsw").has_value());
    EXPECT_EQ(r->current_language(), "gsw");
    EXPECT_EQ(r->get_text("k"), "t1");
    ASSERT_TRUE(r->select_language("deu").has_value());
    EXPECT_EQ(r->current_language(), "deu");
}

}  // namespace
}  // namespace velmora::localizer
