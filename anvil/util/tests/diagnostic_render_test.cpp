/*
 * Tests render_diagnostic mostly through golden files. Each test builds a list of cases, renders
 * all of them into one string under "== title" headers, and compares it with a file in
 * anvil/util/tests/golden (VELMORA_UPDATE_GOLDEN=1 rewrites it instead). Label spans are found by
 * searching the case's text for a needle. Direct checks cover character columns, several files,
 * colour codes, errors for spans outside the source, and NO_COLOR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anvil/util/diagnostic_render.hpp"
#include "anvil/util/testing/golden.hpp"

using namespace anvil::util;
using anvil::test_support::expect_golden;

namespace {

// Relative to source_dir(), which is "." when the variable is unset, so a run by hand needs the
// source root as working directory.
std::string golden_path(const std::string& name) {
    return anvil::test_support::source_dir() + "/anvil/util/tests/golden/" + name;
}

// Two files under the ids 1 and 2, for diagnostics that point into both.
class TwoFiles final : public DiagnosticSources {
public:
    // SingleSource's third argument is the file id it answers to; SeveralFiles points labels at
    // ids 1 and 2.
    TwoFiles(std::string_view a, std::string_view b) : a_("first.txt", a, 1), b_("second.txt", b, 2) {}
    // Any id but 2 goes to the first file; the id is still passed on, so SingleSource can reject
    // one that is not its own.
    const SingleSource& pick(uint64_t file) const { return file == 2 ? b_ : a_; }
    anvil::Result<std::string_view, RenderError> file_name(uint64_t f) const override { return pick(f).file_name(f); }
    anvil::Result<std::string_view, RenderError> file_source(uint64_t f) const override { return pick(f).file_source(f); }
    anvil::Result<uint64_t, RenderError> line_index(uint64_t f, uint64_t o) const override { return pick(f).line_index(f, o); }
    anvil::Result<ByteRange, RenderError> line_range(uint64_t f, uint64_t l) const override { return pick(f).line_range(f, l); }

private:
    SingleSource a_, b_;
};

// The first occurrence; a needle must occur in its text, or the span starts at npos.
uint64_t at(std::string_view text, std::string_view needle) { return text.find(needle); }
// In file 0, which the SingleSource of render_cases must accept for the cases to render. Example:
// primary(talk, "\"hi\"", ...) finds the quote at 33 and spans 33 to 37.
DiagnosticLabel primary(std::string_view text, std::string_view needle, std::string message) {
    uint64_t s = at(text, needle);
    return DiagnosticLabel::primary(0, s, s + needle.size(), std::move(message));
}
DiagnosticLabel secondary(std::string_view text, std::string_view needle, std::string message) {
    uint64_t s = at(text, needle);
    return DiagnosticLabel::secondary(0, s, s + needle.size(), std::move(message));
}

struct Case {
    std::string title;
    std::string source;
    Diagnostic diagnostic;
};

// render_diagnostic appends to out, so the title line and every earlier case stay in front of each
// rendering.
std::string render_cases(const std::vector<Case>& cases) {
    std::string out;
    for (const Case& c : cases) {
        out += "== " + c.title + "\n";
        // Every case uses the same file name, so the golden files differ only in what the renderer
        // makes of each case.
        SingleSource source("dialogue/talk.c.toml", c.source);
        auto rendered = render_diagnostic(out, c.diagnostic, source);
        // gtest evaluates the streamed message only when the check fails, so error() is read only
        // when there is an error.
        EXPECT_TRUE(rendered.has_value()) << c.title << ": " << rendered.error().describe();
    }
    return out;
}

}  // namespace

TEST(DiagnosticRender, LabelsWithinOneLine) {
    const std::string talk = "[hello]\nspeaker = \"alice\"\nnote = \"hi\"\n";
    const std::string wide = "a = 1, b = 2, c = 3\n";
    std::vector<Case> cases;
    cases.push_back({"one primary label", talk,
                     {DiagnosticSeverity::Error, "", "mismatched types",
                      {primary(talk, "\"hi\"", "expected `Table`, found `String`")}, {}}});
    // One span labelled twice, once as primary and once as secondary.
    cases.push_back({"primary and secondary labels on one span", talk,
                     {DiagnosticSeverity::Error, "", "unexpected property",
                      {primary(talk, "note = \"hi\"", "unexpected property `note` found"),
                       secondary(talk, "note = \"hi\"", "help: remove this property")},
                      {}}});
    // Labels given out of source order (b, c, a), so the golden file shows the order the renderer
    // sets them in.
    cases.push_back({"labels side by side, a warning with a code and notes", wide,
                     {DiagnosticSeverity::Warning, "W12", "three labels",
                      {secondary(wide, "b = 2", "second"), primary(wide, "c", "third"),
                       secondary(wide, "a", "first")},
                      {"a note", "a note over\ntwo lines"}}});
    // "key = \n" has its newline at 6 and length 7: one empty span just before the newline, one at
    // the very end of the text.
    cases.push_back({"an empty span at the end of the text and a label without text", "key = \n",
                     {DiagnosticSeverity::Error, "", "missing value",
                      {DiagnosticLabel::primary(0, 6, 6), DiagnosticLabel::secondary(0, 7, 7, "end")},
                      {}}});
    cases.push_back({"a message over two lines", talk,
                     {DiagnosticSeverity::Error, "", "header",
                      {primary(talk, "[hello]", "first line\nsecond line")}, {}}});
    // Empty source and no labels: only the header and the note have anything to render.
    cases.push_back({"no labels", "", {DiagnosticSeverity::Error, "", "nothing to point at", {}, {"only a note"}}});
    expect_golden(golden_path("single_line.txt"), render_cases(cases));
}

TEST(DiagnosticRender, LabelsOverSeveralLines) {
    const std::string table = "[talk]\nlines = [\n  \"a\",\n  \"b\",\n]\nnext = 1\n";
    // Searched from "lines" to skip the "]\n" of the "[talk]" header: close is 31, so close + 1 =
    // 32 ends spans just after the array's bracket.
    const uint64_t close = table.find("]\n", table.find("lines"));
    std::string long_text = "intro\nvalue = [\n";
    // Twenty item lines, "  0," to "  19,", for a label that spans all of them.
    for (int i = 0; i < 20; ++i) long_text += "  " + std::to_string(i) + ",\n";
    long_text += "]\n";
    const std::string whole = "a = 1\nb = [\n2]\n";
    std::vector<Case> cases;
    cases.push_back({"starting inside a line", table,
                     {DiagnosticSeverity::Error, "", "bad array",
                      {DiagnosticLabel::primary(0, table.find("[", table.find("lines")), close + 1, "this array")}, {}}});
    cases.push_back({"starting at the line's text", table,
                     {DiagnosticSeverity::Error, "", "bad entry",
                      {DiagnosticLabel::primary(0, at(table, "lines"), close + 1, "this entry"),
                       DiagnosticLabel::secondary(0, at(table, "lines"), close + 1, "help: remove it")},
                      {}}});
    cases.push_back({"with a label inside it", table,
                     {DiagnosticSeverity::Error, "", "nested",
                      {DiagnosticLabel::primary(0, at(table, "\"b\""), at(table, "\"b\"") + 3, "inner"),
                       DiagnosticLabel::secondary(0, at(table, "lines"), close + 1, "outer")},
                      {}}});
    cases.push_back({"two overlapping", table,
                     {DiagnosticSeverity::Error, "", "overlap",
                      {DiagnosticLabel::primary(0, at(table, "lines"), close + 1, "first"),
                       DiagnosticLabel::secondary(0, at(table, "\"a\""), table.size() - 1, "second")},
                      {}}});
    cases.push_back({"long ones are shortened", long_text,
                     {DiagnosticSeverity::Error, "", "long",
                      {DiagnosticLabel::primary(0, at(long_text, "value"), long_text.size(), "everything")}, {}}});
    cases.push_back({"the whole text, ending in a newline", whole,
                     {DiagnosticSeverity::Error, "", "input error",
                      {DiagnosticLabel::primary(0, 0, whole.size(), "expected a value at line 3 column 2")}, {}}});
    cases.push_back({"lines far apart", long_text,
                     {DiagnosticSeverity::Error, "", "far apart",
                      {primary(long_text, "intro", "here"), secondary(long_text, "19", "and there")}, {}}});
    expect_golden(golden_path("multi_line.txt"), render_cases(cases));
}

TEST(DiagnosticRender, TextForms) {
    // Each line ends in "\r\n", so a carriage return sits before every newline.
    const std::string crlf = "[a]\r\nkey = \"v\"\r\nother = 2\r\n";
    // The accented letters take two bytes each, so byte offsets run ahead of character columns on
    // both lines.
    const std::string accents = "clé = \"été\"\nnom = \"Zoë\" # ü\n";
    const std::string tabs = "\tkey\t= 1\n";
    // ESC in the text, ESC in the message and BEL in the label text.
    const std::string controls = "a = \"\x1b[31mred\"\n";
    std::vector<Case> cases;
    cases.push_back({"CRLF line ends", crlf,
                     {DiagnosticSeverity::Error, "", "crlf",
                      {primary(crlf, "\"v\"", "value"), secondary(crlf, "other = 2", "entry")}, {}}});
    cases.push_back({"CRLF label over the line break", crlf,
                     {DiagnosticSeverity::Error, "", "crlf multi",
                      {DiagnosticLabel::primary(0, at(crlf, "key"), at(crlf, "other") + 5, "two lines")}, {}}});
    cases.push_back({"non-ASCII before the column", accents,
                     {DiagnosticSeverity::Error, "", "accents",
                      {primary(accents, "\"été\"", "value after é"), primary(accents, "#", "comment after Zoë")}, {}}});
    cases.push_back({"tabs", tabs,
                     {DiagnosticSeverity::Error, "", "tabs", {primary(tabs, "= 1", "after tabs")}, {}}});
    cases.push_back({"control characters are not written", controls,
                     {DiagnosticSeverity::Error, "", "escape \x1b in message",
                      {primary(controls, "red", "label \x07 text")}, {}}});
    cases.push_back({"ill-formed bytes", "k = \"\xff\xfe\" x\n",
                     {DiagnosticSeverity::Error, "", "bytes", {DiagnosticLabel::primary(0, 8, 9, "x")}, {}}});
    expect_golden(golden_path("text_forms.txt"), render_cases(cases));
}

// A line too long to quote whole is quoted as an excerpt: around a label's focus where it lies on
// the line, else around the first label mark on it; marks past a cut end stop at it.
TEST(DiagnosticRender, LongLinesAreQuotedAsExcerpts) {
    // Six characters a word, so word i starts 6 * i into words; after the 5-byte "k = \"" prefix,
    // w0100 starts at offset 605 of one_line.
    std::string words;  // 200 words of six characters: each says where it stands
    for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i);
        words += "w" + std::string(4 - number.size(), '0') + number + " ";
    }
    const std::string one_line = "k = \"" + words + "\"\n";
    const std::string three_lines = "[talk]\nk = \"" + words + "\"\nnext = 1\n";
    // The two accented letters take four bytes, so "here" starts at byte 610 but at character 608
    // (both counted from zero).
    const std::string accents = "k = \"" + std::string(600, 'x') + "\xc3\xa9\xc3\xa9 here\"\n";
    // A label over the whole text, with the focus set afterwards or left empty.
    const auto whole = [](const std::string& text, std::optional<uint64_t> focus) {
        DiagnosticLabel label = DiagnosticLabel::primary(0, 0, text.size(), "input error at w0100");
        label.focus = focus;
        return label;
    };
    std::vector<Case> cases;
    cases.push_back({"a label in the middle of a long line", one_line,
                     {DiagnosticSeverity::Error, "", "mid", {primary(one_line, "w0100", "this word")}, {}}});
    // The needle runs to the closing quote, so the label ends just before the line's newline.
    cases.push_back({"a label near its end", one_line,
                     {DiagnosticSeverity::Error, "", "end", {primary(one_line, "w0199 \"", "the last word")}, {}}});
    cases.push_back({"two labels, the second outside the excerpt", one_line,
                     {DiagnosticSeverity::Error, "", "two",
                      {primary(one_line, "w0010", "first"), secondary(one_line, "w0150", "far away")}, {}}});
    cases.push_back({"the whole line, around its focus", one_line,
                     {DiagnosticSeverity::Error, "", "input error", {whole(one_line, at(one_line, "w0100"))}, {}}});
    cases.push_back({"the whole line without a focus", one_line,
                     {DiagnosticSeverity::Error, "", "input error", {whole(one_line, std::nullopt)}, {}}});
    cases.push_back({"a whole file of three lines, around the focus on the second", three_lines,
                     {DiagnosticSeverity::Error, "", "input error",
                      {whole(three_lines, at(three_lines, "w0100"))}, {}}});
    cases.push_back({"a label from the middle of a long line to the next", three_lines,
                     {DiagnosticSeverity::Error, "", "over two lines",
                      {DiagnosticLabel::primary(0, at(three_lines, "w0100"), at(three_lines, "next") + 4, "from here")},
                      {}}});
    cases.push_back({"characters of two bytes before the label", accents,
                     {DiagnosticSeverity::Error, "", "accents", {primary(accents, "here", "after é")}, {}}});
    expect_golden(golden_path("long_lines.txt"), render_cases(cases));
}

TEST(DiagnosticRender, LocusColumnCountsCharacters) {
    const std::string text = "clé = \"été\"\n";
    SingleSource source("f", text);
    // "clé = " has '=' at byte 5 but character column 5 counted from 1 (c, l, é, space, =), since
    // é takes two bytes.
    EXPECT_EQ(*source.location(0, text.find('=')), (SourceLocation{1, 5}));
    EXPECT_EQ(*source.location(0, text.size()), (SourceLocation{2, 1}));
    std::string out;
    ASSERT_TRUE(render_diagnostic(out, {DiagnosticSeverity::Error, "", "m",
                                        {DiagnosticLabel::primary(0, text.find('='), text.find('=') + 1)}, {}},
                                  source)
                    .has_value());
    EXPECT_NE(out.find("--> f:1:5\n"), std::string::npos) << out;
}

TEST(DiagnosticRender, SeveralFiles) {
    const std::string a = "x = 1\ny = 2\n";
    const std::string b = std::string(9, '\n') + "z = 3\n";
    TwoFiles files(a, b);
    Diagnostic d{DiagnosticSeverity::Error, "", "defined twice",
                 {DiagnosticLabel::secondary(1, 0, 1, "first here"), DiagnosticLabel::primary(2, 9, 10, "again here")},
                 {"help: rename one"}};
    std::string out;
    ASSERT_TRUE(render_diagnostic(out, d, files).has_value());
    expect_golden(golden_path("several_files.txt"), out);
}

TEST(DiagnosticRender, ColourWrapsSeverityMarkersAndGutter) {
    const std::string text = "a = 1\n";
    SingleSource source("f", text);
    Diagnostic d{DiagnosticSeverity::Warning, "", "msg",
                 {DiagnosticLabel::primary(0, 0, 1, "p"), DiagnosticLabel::secondary(0, 4, 5, "s")}, {}};
    std::string plain, coloured;
    ASSERT_TRUE(render_diagnostic(plain, d, source).has_value());
    // RenderOptions{true} turns colour on; the plain rendering must have no ESC at all.
    ASSERT_TRUE(render_diagnostic(coloured, d, source, RenderOptions{true}).has_value());
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // rfind with position 0 tests that the text starts with this header.
    EXPECT_EQ(coloured.rfind("\x1b[1;33mwarning\x1b[0m\x1b[1m: msg\x1b[0m\n", 0), 0u) << coloured;
    EXPECT_NE(coloured.find("\x1b[1;33m^\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[1;34m-\x1b[0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[1;34m1 |\x1b[0m"), std::string::npos);
}

TEST(DiagnosticRender, ReportsSpansOutsideTheSources) {
    const std::string text = "ab\ncd\n";
    // File id 7, six bytes, lines at 0, 3 and an empty one at 6 after the final newline.
    SingleSource source("f", text, 7);
    struct Case {
        DiagnosticLabel label;
        RenderError error;
    };
    const Case cases[] = {
        {DiagnosticLabel::primary(8, 0, 1), {RenderError::Kind::FileMissing, 0, 0}},
        {DiagnosticLabel::primary(7, 0, 40), {RenderError::Kind::IndexTooLarge, 40, 6}},
        {DiagnosticLabel::primary(7, 4, 2), {RenderError::Kind::IndexTooLarge, 4, 2}},
    };
    for (const Case& c : cases) {
        std::string out;
        auto result = render_diagnostic(out, {DiagnosticSeverity::Error, "", "m", {c.label}, {}}, source);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error) << result.error().describe();
    }
    EXPECT_EQ(source.line_range(7, 3).error(), (RenderError{RenderError::Kind::LineTooLarge, 3, 2}));
    EXPECT_EQ((RenderError{RenderError::Kind::LineTooLarge, 3, 2}).describe(),
              "invalid line index 3, expected at most 2");
    EXPECT_EQ(*source.line_range(7, 2), (ByteRange{6, 6}));
    EXPECT_EQ(*source.line_index(7, 3), 1u);
}

TEST(DiagnosticRender, ColourChoiceFollowsNoColor) {
    const char* saved = std::getenv("NO_COLOR");
    // Copied, because the later setenv may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    unsetenv("NO_COLOR");
    EXPECT_TRUE(use_colour(ColourChoice::Always, 2));
    EXPECT_FALSE(use_colour(ColourChoice::Never, 2));
    setenv("NO_COLOR", "", 1);
    // An empty NO_COLOR counts as unset, so Always still colours.
    EXPECT_TRUE(use_colour(ColourChoice::Always, 2));
    setenv("NO_COLOR", "1", 1);
    // A non-empty NO_COLOR turns colour off even for Always, and for Auto.
    EXPECT_FALSE(use_colour(ColourChoice::Always, 2));
    EXPECT_FALSE(use_colour(ColourChoice::Auto, 2));
    // Puts the variable back as it was, so later tests see the environment unchanged.
    if (saved) setenv("NO_COLOR", keep.c_str(), 1);
    else unsetenv("NO_COLOR");
}
