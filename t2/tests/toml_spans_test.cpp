/*
 * Tests read_toml_spans, which parses TOML into a SourceValue tree in which each value and key
 * keeps the byte span it came from in file kSpansFile. Each fixture file is checked two ways:
 * every span must slice back to its own text, and the values must match what toml++ reads from the
 * same file. Further tests pin table spans, entry order, numeric limits, and the whole error
 * message, with line and column, for values the tree cannot hold, for duplicate keys, for
 * malformed text and for nesting past kMaxTomlNesting. read_ok and read_error mark the test failed
 * when a read goes the unexpected way, but still return something, so a loop over cases goes on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "anvil/util/testing/golden.hpp"
#include "t2/source/toml_spans.hpp"
#include "t2/testing/toml_checks.hpp"

using namespace t2;

namespace {

// Arbitrary file id; the root-span check confirms it is copied into spans.
constexpr FileId kSpansFile = 77;

std::string fixture_dir() { return anvil::test_support::source_dir() + "/t2/tests/fixtures/toml"; }

// On failure this returns integer 0 with an empty span, so callers can continue; the EXPECT has
// already failed the test.
SourceValue read_ok(std::string_view text) {
    auto read = read_toml_spans(text, kSpansFile);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message) << "\nin: " << text;
    if (!read) return SourceValue::integer(0, {});
    return std::move(read).value();
}

// Gives "" if the read unexpectedly succeeded, so a comparison with the expected message fails
// instead of reading a missing error.
std::string read_error(std::string_view text) {
    auto read = read_toml_spans(text, kSpansFile);
    EXPECT_FALSE(read.has_value()) << "read: " << text;
    return read ? std::string() : read.error().message;
}

// Span start and end are byte offsets into the text, with end exclusive.
std::string slice(std::string_view text, SourceSpan span) {
    return std::string(text.substr(span.start, span.end - span.start));
}

const SourceValue& at(const SourceValue& table, std::string_view key) {
    const SourceValue* v = table.as_table().find(key);
    if (!v) ADD_FAILURE() << "no key " << key;
    return *v;
}

}  // namespace

TEST(TomlSpans, FixtureCorpusSpansSliceBackAndValuesMatchTomlPlusPlus) {
    size_t files = 0;
    // directory_iterator gives no fixed order, and nothing here depends on one; only the count of
    // files is kept.
    for (const auto& entry : std::filesystem::directory_iterator(fixture_dir())) {
        std::string text = anvil::test_support::read_file(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        SourceValue root = read_ok(text);
        // check_spans returns one problem text for each span that does not match the source.
        for (const std::string& problem : test_support::check_spans(root, text, kSpansFile)) ADD_FAILURE() << problem;
        auto differences = test_support::compare_with_toml_plus_plus(root, text);
        // No value from the comparison means toml++ refused the file, which stops this test;
        // otherwise each listed difference is its own failure.
        ASSERT_TRUE(differences.has_value()) << "toml++ refuses the fixture";
        for (const std::string& d : *differences) ADD_FAILURE() << d;
        ++files;
    }
    // Keeps an empty or misplaced fixture directory from passing with nothing checked.
    EXPECT_GE(files, 5u);
}

TEST(TomlSpans, TablesSpanFromTheirHeaderOrBraceToTheirLastEntry) {
    const std::string text =
        "top = 1\n"
        "[a]\n"
        "x = 1\n"
        "y.z = \"two\"  # trailing\n"
        "\n"
        "[b]\n"
        "[[c]]\n"
        "k = [1,\n  2]\n"
        "[[c]]\n"
        "inline = { p = 1, q = { r = 2 } }\n";
    SourceValue root = read_ok(text);
    // The root spans the whole text, starting at offset 0.
    EXPECT_EQ(root.span(), (SourceSpan{kSpansFile, 0, text.size()}));
    // A header table runs from its header to the end of its last value; the trailing comment and
    // the blank line are left out.
    EXPECT_EQ(slice(text, at(root, "a").span()), "[a]\nx = 1\ny.z = \"two\"");
    // The implicit table y made by the dotted key y.z spans that whole line.
    EXPECT_EQ(slice(text, at(at(root, "a"), "y").span()), "y.z = \"two\"");
    // A header with no entries spans only the header itself.
    EXPECT_EQ(slice(text, at(root, "b").span()), "[b]");
    const SourceValue& c = at(root, "c");
    // The array of tables spans from its first header to the end of its last element, and each
    // element starts at its own header.
    EXPECT_EQ(slice(text, c.span()), "[[c]]\nk = [1,\n  2]\n[[c]]\ninline = { p = 1, q = { r = 2 } }");
    EXPECT_EQ(slice(text, c.as_array().items[0].span()), "[[c]]\nk = [1,\n  2]");
    const SourceValue& inline_table = at(c.as_array().items[1], "inline");
    EXPECT_EQ(slice(text, inline_table.span()), "{ p = 1, q = { r = 2 } }");
    EXPECT_EQ(slice(text, at(inline_table, "q").span()), "{ r = 2 }");

    // The two [[c]] headers share a single root entry, so the root has four entries. Key spans
    // cover only the key name, without the brackets.
    const auto& entries = root.as_table().entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key.text, "top");
    EXPECT_EQ(entries[1].key.text, "a");
    EXPECT_EQ(slice(text, entries[1].key.span), "a");
    EXPECT_EQ(entries[3].key.text, "c");
    EXPECT_EQ(slice(text, entries[3].key.span), "c");
}

TEST(TomlSpans, KeepsEntriesInSourceOrderAndFindsThemInLargeTables) {
    std::string text;
    // Keys are written from k99 down to k0, so source order differs from sorted order.
    for (int i = 99; i >= 0; --i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    SourceValue root = read_ok(text);
    const auto& entries = root.as_table().entries();
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front().key.text, "k99");
    EXPECT_EQ(entries.back().key.text, "k0");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(at(root, "k" + std::to_string(i)).as_integer(), i);
    // Repeating k57 at the end makes the whole read fail.
    EXPECT_NE(read_error(text + "k57 = 1\n").find("duplicate key: `k57`"), std::string::npos);
}

TEST(TomlSpans, NumbersAtTheirLimits) {
    SourceValue root = read_ok(
        "max = 9223372036854775807\nmin = -9223372036854775808\nhex = 0x7fffffffffffffff\n"
        "huge = 1.7976931348623157e308\ntiny = 1e-400\nneg_tiny = -1e-400\n");
    EXPECT_EQ(at(root, "max").as_integer(), INT64_MAX);
    EXPECT_EQ(at(root, "min").as_integer(), INT64_MIN);
    EXPECT_EQ(at(root, "hex").as_integer(), INT64_MAX);
    // The largest finite double reads exactly. 1e-400 underflows to zero, and the negative one
    // keeps its sign bit.
    EXPECT_EQ(at(root, "huge").as_float(), 1.7976931348623157e308);
    EXPECT_EQ(at(root, "tiny").as_float(), 0.0);
    EXPECT_TRUE(std::signbit(at(root, "neg_tiny").as_float()));
}

TEST(TomlSpans, RefusesWhatTheValueTreeCannotHold) {
    struct Case {
        std::string text;
        std::string message;  // the whole message, position included
    };
    // The kinds the tree can hold, used by the "invalid type" messages for integers.
    const std::string wide = "expected string, integer, float, boolean, array, or table";
    // Dates and times in every form are refused, even inside arrays. Integers one past either i64
    // limit, or hex needing all 64 bits, get the "invalid type" form; the much larger one gets
    // "too large". Floats past the double range are refused. Duplicate positions point at the
    // repeated key: the second "[t]" reports column 2, just past the bracket. Quoted and literal
    // keys with the same text count as the same key.
    const Case cases[] = {
        {"when = 1979-05-27T07:32:00Z\n",
         "invalid type: date-time `1979-05-27T07:32:00Z`, expected a spanned value at line 1 column 8"},
        {"day = 1979-05-27\n", "invalid type: date-time `1979-05-27`, expected a spanned value at line 1 column 7"},
        {"at = 07:32:00\n", "invalid type: date-time `07:32:00`, expected a spanned value at line 1 column 6"},
        {"local = 1979-05-27 07:32:00\n",
         "invalid type: date-time `1979-05-27 07:32:00`, expected a spanned value at line 1 column 9"},
        {"x = [1, 2022-01-01]\n", "invalid type: date-time `2022-01-01`, expected a spanned value at line 1 column 9"},
        {"n = 9223372036854775808\n",
         "invalid type: integer `9223372036854775808`, " + wide + " at line 1 column 5"},
        {"n = -9223372036854775809\n",
         "invalid type: integer `-9223372036854775809`, " + wide + " at line 1 column 5"},
        {"n = 0xffffffffffffffff\n", "invalid type: integer `0xffffffffffffffff`, " + wide + " at line 1 column 5"},
        {"n = 170141183460469231731687303715884105728\n",
         "integer `170141183460469231731687303715884105728` is too large at line 1 column 5"},
        {"f = 1e400\n", "float `1e400` is out of range at line 1 column 5"},
        {"f = -1.8e308\n", "float `-1.8e308` is out of range at line 1 column 5"},
        {"k = 1\nk = 2\n", "duplicate key: `k` at line 2 column 1"},
        {"[t]\na = 1\n[t]\n", "duplicate key: `t` at line 3 column 2"},
        {"a.b = 1\na.b = 2\n", "duplicate key: `b` at line 2 column 3"},
        {"a = 1\na.b = 2\n", "duplicate key: `a` at line 2 column 1"},
        {"a = 1\n[a]\n", "duplicate key: `a` at line 2 column 2"},
        {"t = { x = 1, x = 2 }\n", "duplicate key: `x` at line 1 column 14"},
        {"[[a]]\n[a]\n", "duplicate key: `a` at line 2 column 2"},
        {"a = [1]\n[[a]]\n", "duplicate key: `a` at line 2 column 3"},
        {"\"é\" = 1\n'é' = 2\n", "duplicate key: `é` at line 2 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(TomlSpans, RefusesMalformedTextWithItsPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Columns count from 1 at the offending character; in "key = 1 2" the "2" sits at column 9. A
    // lone carriage return is not a newline. Keys made by dotted keys or inline tables cannot
    // later be reopened by headers or other dotted keys.
    const Case cases[] = {
        {"key\n", "expected `=` after a key, found a newline at line 1 column 4"},
        {"key = \n", "expected a value, found a newline at line 1 column 7"},
        {"key = 1 2\n", "expected a newline, found `2` at line 1 column 9"},
        {"= 1\n", "expected a key, found `=` at line 1 column 1"},
        {"s = \"open\n", "unterminated string at line 1 column 5"},
        {"s = 'open\n", "unterminated string at line 1 column 5"},
        {"s = \"\"\"never closed\n", "unterminated multi-line string at line 1 column 5"},
        {"s = \"bad \\q escape\"\n", "invalid escape sequence `\\q` at line 1 column 10"},
        {"s = \"\\uD800\"\n", "invalid unicode escape `\\uD800`, not a Unicode scalar value at line 1 column 6"},
        {"s = \"\\u12\"\n", "invalid unicode escape, expected 4 hexadecimal digits at line 1 column 6"},
        {"s = \"a\x01" "b\"\n", "control character `\\u{1}` in a string at line 1 column 7"},
        {"# bad \x7f comment\n", "control character `\\u{7f}` in a comment at line 1 column 7"},
        {"a = 1\rb = 2\n", "expected a newline, found a carriage return at line 1 column 6"},
        {"n = 012\n", "leading zeros are not allowed in `012` at line 1 column 5"},
        {"n = 1__0\n", "invalid number `1__0` at line 1 column 5"},
        {"n = 1.\n", "invalid number `1.` at line 1 column 5"},
        {"n = 1e\n", "invalid number `1e` at line 1 column 5"},
        {"n = +0x10\n", "invalid number `+0x10` at line 1 column 5"},
        {"n = truex\n", "expected a newline, found `x` at line 1 column 9"},
        {"a = [1 2]\n", "expected `,` or `]` in an array, found `2` at line 1 column 8"},
        {"a = [1,,]\n", "expected a value, found `,` at line 1 column 8"},
        {"t = { a = 1, }\n", "expected a key, found `}` at line 1 column 14"},
        {"t = { a = 1\n}\n", "expected `,` or `}` in an inline table, found a newline at line 1 column 12"},
        {"[t\n", "expected `]` to close the table header, found a newline at line 1 column 3"},
        {"[[t]\n", "expected `]]` to close the array of tables header, found a newline at line 1 column 5"},
        {"t = { a = 1 }\n[t.b]\n", "cannot add keys to the inline table `t` at line 2 column 2"},
        {"t = { a.b = 1 }\nt.a.c = 2\n", "cannot add keys to the inline table `t` at line 2 column 1"},
        {"[a.b]\nx = 1\n[a]\nb.y = 2\n", "dotted keys cannot add to the table `b`, which is defined elsewhere at line 4 column 1"},
        {"[x]\na.b = 1\n[x.a]\n", "duplicate key: `a` at line 3 column 4"},
        {"\"\"\"k\"\"\" = 1\n", "a multi-line string cannot be a key at line 1 column 1"},
        {"é = 1\n", "expected a key, found `é` at line 1 column 1"},
        {"s = \"\xff\"\n", "invalid UTF-8 at line 1 column 6"},
        {"ok = 1\n\n  s = \"\"\"a\"\"\"\"\"\"\n", "too many quotes in a multi-line string at line 3 column 16"},
        {"clé = 1\n", "expected `=` after a key, found `é` at line 1 column 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(TomlSpans, NestingPastTheLimitIsAReadErrorNotACrash) {
    // The messages below show that this limit is 128.
    const uint32_t limit = kMaxTomlNesting;
    // Builds "v = " followed by n openers, a 1, and n closers.
    auto nested = [](const std::string& open, const std::string& close, uint32_t n) {
        std::string s = "v = ";
        for (uint32_t i = 0; i < n; ++i) s += open;
        s += "1";
        for (uint32_t i = 0; i < n; ++i) s += close;
        return s + "\n";
    };
    // The root is level 0: the array of `v = [...]` is level 1.
    read_ok(nested("[", "]", limit));
    EXPECT_NE(read_error(nested("[", "]", limit + 1)).find("nesting deeper than 128 levels"), std::string::npos);
    // With 200000 brackets the error sits at column 133. That is the 129th `[` after the four
    // characters of "v = ", so reading stops at the first level past the limit instead of going
    // through every bracket.
    EXPECT_NE(read_error(nested("[", "]", 200000)).find("at line 1 column 133"), std::string::npos);
    std::string inline_deep = "v = ";
    for (int i = 0; i < 100000; ++i) inline_deep += "{a=";
    // The braces are never closed, yet the nesting error is the one reported, so depth is checked
    // as each table opens.
    EXPECT_NE(read_error(inline_deep).find("nesting deeper than 128 levels"), std::string::npos);
    // Tables made by dotted keys and headers count the same way.
    auto path = [](uint32_t tables) {
        // Builds `tables` segments of "a" joined by dots.
        std::string p = "a";
        for (uint32_t i = 1; i < tables; ++i) p += ".a";
        return p;
    };
    // 128 dotted tables plus the key x read; one more table fails.
    read_ok(path(limit) + ".x = 1\n");
    EXPECT_NE(read_error(path(limit + 1) + ".x = 1\n").find("nesting deeper"), std::string::npos);
    // The header adds b under 127 tables made by dotted keys, reaching exactly 128.
    read_ok(path(limit - 1) + ".x = 1\n[" + path(limit - 1) + ".b]\n");
    EXPECT_NE(read_error("[" + path(limit + 1) + "]\n").find("nesting deeper"), std::string::npos);
    // A 128-segment path fails in an array-of-tables header though it reads as dotted keys, so the
    // array and its element table each count as a level.
    EXPECT_NE(read_error("[[" + path(limit) + "]]\n").find("nesting deeper"), std::string::npos);
}

TEST(TomlSpans, AcceptsTheOddCornersOfTheGrammar) {
    // Checks a leading BOM before a comment, and a line-ending backslash that drops the newline
    // and the blank lines after it. It also checks up to two quotes next to the closing delimiter
    // of a multi-line string kept as content, and blanks around header dots.
    SourceValue root = read_ok(
        "\xEF\xBB\xBF# bom first\n"
        "a = \"\"\"\\\n   \n   joined\"\"\"\n"
        "b = '''''two quotes'''''\n"
        "c = \"\"\"x\"\"\"\"\"\n"
        "[ spaced . header ]\n"
        "[[ spaced . array ]]\n");
    EXPECT_EQ(at(root, "a").as_string(), "joined");
    EXPECT_EQ(at(root, "b").as_string(), "''two quotes''");
    EXPECT_EQ(at(root, "c").as_string(), "x\"\"");
    EXPECT_TRUE(at(at(root, "spaced"), "header").is(ValueKind::Table));
    EXPECT_TRUE(at(at(root, "spaced"), "array").is(ValueKind::Array));
    // Empty text gives an empty root table whose span is 0..0.
    SourceValue empty = read_ok("");
    EXPECT_EQ(empty.as_table().remaining(), 0u);
    EXPECT_EQ(empty.span(), (SourceSpan{kSpansFile, 0, 0}));
}
