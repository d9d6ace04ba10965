#include "anvil/util/debug_text.hpp"

#include <gtest/gtest.h>

namespace anvil::util {
namespace {

TEST(DebugText, QuotedTextsEscapeQuotesControlsAndInvisibleCharacters) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"it's", "\"it's\""},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("a\tb\x01\x7f\0", 6), R"("a\tb\u{1}\u{7f}\0")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"zw\xe2\x80\x8bsp", R"("zw\u{200b}sp")"},
        {"nbsp\xc2\xa0", R"("nbsp\u{a0}")"},
        {"tag\xf3\xa0\x80\x81", R"("tag\u{e0001}")"},
        // An ill-formed byte and a cut-off sequence each show as one U+FFFD.
        {"bad\xff!", "\"bad\xef\xbf\xbd!\""},
        {"cut\xe2\x80", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
}

TEST(DebugText, TheQuoteCharacterIsTheOnlyQuoteEscaped) {
    std::string single, dbl;
    // The third argument is the quote in use; only it takes a backslash.
    append_escaped_char(single, U'\'', '\'');
    append_escaped_char(single, U'"', '\'');
    append_escaped_char(dbl, U'\'', '"');
    append_escaped_char(dbl, U'"', '"');
    EXPECT_EQ(single, "\\'\"");
    EXPECT_EQ(dbl, "'\\\"");
}

}  // namespace
}  // namespace anvil::util
