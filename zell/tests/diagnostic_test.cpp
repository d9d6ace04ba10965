#include <gtest/gtest.h>

#include <string>

#include "anvil/util/testing/golden.hpp"
#include "zell/parser.hpp"

namespace zell {
namespace {

// The rendered diagnostic of a source that fails to parse.
std::string rendered_error(std::string_view source, std::string_view file_name) {
    auto result = parse_source(source);
    if (result) {
        ADD_FAILURE() << "parsed: " << source;
        return {};
    }
    return render_diagnostic(result.error(), source, file_name, false);
}

TEST(ZellDiagnostics, RenderedReports) {
    // Labels on a later line, after non-ASCII text (columns count characters), with an empty
    // message, on a long token; and diagnostics without a label.
    std::string out;
    out += rendered_error("var cafe = 1;\nvar t = \"\u00e9\u00e9\" + #;\n", "data/quests/caf\u00e9.zell");
    out += rendered_error("fun 12345() {}", "data/a.zell");
    out += rendered_error("x = 1;\r\nif x < 2 < 3 { }\r\n", "data/crlf.zell");
    out += rendered_error("var x = 1", "data/end.zell");
    out += rendered_error(std::string(300, '(') + "1", "data/deep.zell");
    anvil::test_support::expect_golden("tests/golden/diagnostics.txt", out);
}

TEST(ZellDiagnostics, ColourOnlyWhenAsked) {
    auto result = parse_source("x = #;");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(render_diagnostic(result.error(), "x = #;", "a.zell", false).find('\x1b'), std::string::npos);
    EXPECT_NE(render_diagnostic(result.error(), "x = #;", "a.zell", true).find('\x1b'), std::string::npos);
}

TEST(ZellDiagnosticsDeathTest, ASyntaxErrorEndsTheProcessWithItsReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(parse("var a = 1;\nvar b = a +;\n", "data/broken.zell"), ::testing::ExitedWithCode(1),
                "error: Unexpected token\n"
                " *--> data/broken.zell:2:12\n"
                "(.|\n)*2 \\| var b = a \\+;\n"
                " *\\| +\\^ this token is not valid in this poisition");
    // A good source comes back as its statements.
    EXPECT_EQ(parse("x = 1;", "data/good.zell").size(), 1u);
}

}  // namespace
}  // namespace zell
