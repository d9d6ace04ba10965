// The table check over the fixture game's languages: the current table, the required macro names
// of the current language, the first failure in key order and its message.
#include <gtest/gtest.h>

#include <string>

#include "velmora/assets/asset_source.hpp"
#include "velmora/localizer/validate_macros.hpp"

namespace velmora::localizer {
namespace {

Localizer localizer_from_fixture() {
    auto db = assets::open_asset_source("tests/fixtures/l10n_game");
    EXPECT_TRUE(db.has_value());
    auto loaded = Localizer::load(*db);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().render());
    return std::move(*loaded);
}

// The message of the check, or "ok".
std::string check(const Localizer& loc) {
    auto r = validate_macros(loc);
    return r ? "ok" : macro_check_message(r.error());
}

TEST(ValidateMacros, SourceTableCases) {
    // "eng" requires he, she, they and them.
    struct Case {
        TextTable table;
        const char* message;
    };
    const Case cases[] = {
        {{}, "ok"},
        {{{"a", "plain"}, {"b", "<n/a>"}}, "ok"},
        {{{"k", "<he>x</he><else>y</else>"}}, "ok"},
        {{{"k", "<he>a</he><she>b</she><they>c</they><them>d</them><extra>e</extra>"}}, "ok"},
        {{{"k", "<he>a</he><they>c</they>"}}, R"(Missing macros for k: ["she", "them"])"},
        {{{"k", "<them>a</them><he>b</he><they>c</they>"}}, R"(Missing macros for k: ["she"])"},
        {{{"k", "a > b"}},
         R"(failed to parse macro, error: "Failed to parse macros in k: '>' is not valid in this position")"},
        {{{"k", "</he>"}},
         R"(failed to parse macro, error: "Failed to parse macros in k: did not expect chunk `Close(Macro(\"he\"))` in this position")"},
        {{{"k", "<he>x</she>"}},
         R"(failed to parse macro, error: "Failed to parse macros in k: expected macro `he` but got `she`")"},
    };
    Localizer loc = localizer_from_fixture();
    for (const Case& c : cases) {
        loc.set_source_table(c.table);
        EXPECT_EQ(check(loc), c.message);
    }
}

// The first failure in ascending key order, the same every run.
TEST(ValidateMacros, FirstFailureByKeyOrder) {
    Localizer loc = localizer_from_fixture();
    TextTable table;
    for (int i = 0; i < 50; ++i) table.emplace("key" + std::to_string(100 + i), "<he>x</he>");
    table.emplace("key099", "<she>x</she>");
    table.emplace("aaa", "fine");
    loc.set_source_table(table);
    EXPECT_EQ(check(loc), R"(Missing macros for key099: ["he", "them", "they"])");
}

// A registered text is never checked; the selected language's table is.
TEST(ValidateMacros, TheCurrentTable) {
    Localizer loc = localizer_from_fixture();
    loc.set_source_table({{"k", "ok"}});
    loc.wrap_text("</broken");
    EXPECT_EQ(check(loc), "ok");

    ASSERT_TRUE(loc.select_language("spa").has_value());
    EXPECT_EQ(check(loc), "ok");  // "greet" has he and she, "only_else" an else branch

    ASSERT_TRUE(loc.select_language("fra").has_value());  // requires they and he; "na" skipped
    EXPECT_EQ(check(loc), "ok");

    loc.set_source_table({{"k", "<she>x</she>"}});
    EXPECT_EQ(check(loc), "ok");  // the source table is not the current one
    ASSERT_TRUE(loc.select_language("eng").has_value());
    EXPECT_EQ(check(loc), R"(Missing macros for k: ["he", "them", "they"])");
}

TEST(ValidateMacros, MessagesEscapeQuotes) {
    EXPECT_EQ(macro_check_message(ParseFailed{"a \"b\"\n"}), R"(failed to parse macro, error: "a \"b\"\n")");
    EXPECT_EQ(macro_check_message(MissingMacros{"k", {"a\"", "b"}}), R"(Missing macros for k: ["a\"", "b"])");
}

}  // namespace
}  // namespace velmora::localizer
