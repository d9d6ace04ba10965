// The string builtins: characters where they count characters, bytes where they count bytes.

#include <gtest/gtest.h>

#include <limits>

#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/stdlib/utf8.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

// Each row is a builtin name, its arguments and the `show` text expected. Lengths count characters
// while byte lengths count bytes: "héllo" is 5 characters and 6 bytes, because é takes two bytes.
// Arguments that are not strings are measured by their text: 12.5 is "12.5", 4 characters, and a
// missing argument is "undefined", 9 characters.
TEST(Strings, Table) {
    Lib lib;
    auto S = [&](std::string_view t) { return lib.str(t); };
    // Positions are 1-based and 0 means not found. An empty needle is found at 1, and from the end
    // just past the last character (3 for "ab"). `string_count` counts matches that do not
    // overlap, so "aa" is found 2 times in "aaaa".
    const std::tuple<std::string_view, std::vector<Value>, std::string> cases[] = {
        {"string_length", {S("héllo")}, "5"},
        {"string_byte_length", {S("héllo")}, "6"},
        {"string_length", {F(12.5)}, "4"},
        {"string_length", {}, "9"},
        {"string_char_at", {S("abc"), I(0)}, "\"b\""},
        {"string_char_at", {S("abc"), I(-3)}, "\"b\""},
        {"string_char_at", {S("a"), I(0)}, "\"\""},
        {"string_char_at", {S("abc"), I(4)}, "\"\""},
        {"string_char_at", {S("abc"), F(2.9)}, "\"b\""},
        {"string_char_at", {S("h€llo"), I(2)}, "\"€\""},
        {"string_pos", {S("b"), S("abcb")}, "2"},
        {"string_last_pos", {S("b"), S("abcb")}, "4"},
        {"string_pos", {S("x"), S("abc")}, "0"},
        {"string_pos", {S(""), S("abc")}, "1"},
        {"string_pos", {S(""), S("")}, "1"},
        {"string_last_pos", {S(""), S("ab")}, "3"},
        {"string_pos", {S("l"), S("héllo")}, "3"},
        {"string_count", {S("aa"), S("aaaa")}, "2"},
        {"string_count", {S(""), S("abc")}, "error: substr cannot be empty in `string_count`"},
        {"string_copy", {S("hello"), I(2), I(3)}, "\"ell\""},
        {"string_copy", {S("hello"), I(4), I(10)}, "\"lo\""},
        {"string_copy", {S("hello"), I(9), I(1)}, "\"\""},
        {"string_copy", {S("héllo"), I(2), I(2)}, "\"él\""},
        {"string_copy", {S("hello"), I(0), I(1)}, "error: index given to `string_copy` is 1-indexed and cannot be 0"},
        {"string_copy", {S("hello"), I(-1), I(1)}, "error: type error, expected usize, found integer out of range"},
        {"string_delete", {S("hello"), I(2), I(2)}, "\"hlo\""},
        {"string_delete", {S("abcde"), I(3), I(-2)}, "\"ade\""},
        {"string_delete", {S("abcde"), I(-1), I(1)}, "\"abce\""},
        {"string_delete", {S("héllo"), I(2), I(1)}, "\"hllo\""},
        {"string_delete", {S("abc"), I(10), I(1)}, "error: index 9 and count 1 out of range of array with length 3"},
        {"string_delete", {S("abc"), I(-5), I(1)}, "error: index -6 out of range of array with length 3"},
        {"string_delete", {S("abc"), I(0), I(1)}, "error: index given to `string_delete` is 1-indexed and cannot be 0"},
        {"string_insert", {S("X"), S("abc"), I(1)}, "\"Xabc\""},
        {"string_insert", {S("X"), S("abc"), I(0)}, "\"Xabc\""},
        {"string_insert", {S("X"), S("abc"), I(99)}, "\"abcX\""},
        {"string_insert", {S("X"), S("é"), I(2)}, "\"Xé\""},  // byte 1 is inside "é"
        {"string_replace", {S("a.b.c"), S("."), S("-")}, "\"a-b.c\""},
        {"string_replace_all", {S("a.b.c"), S("."), S("-")}, "\"a-b-c\""},
        {"string_replace_all", {S("ab"), S(""), S("-")}, "\"-a-b-\""},
        {"string_replace", {S("ab"), S(""), S("-")}, "\"-ab\""},
        {"string_replace_all", {S("aaa"), S("aa"), S("b")}, "\"ba\""},
        {"string_replace_all", {S("é€"), S(""), S(".")}, "\".é.€.\""},
        {"string_ends_with", {S("hello"), S("lo")}, "true"},
        {"string_ends_with", {S("hello"), S("")}, "true"},
        {"string_ends_with", {S("lo"), S("hello")}, "false"},
        {"string_trim", {S("  hi \n")}, "\"hi\""},
        {"string_trim", {S("\u00a0\u3000hi\u2028")}, "\"hi\""},
        {"string_trim", {S("-+-x-+-"), lib.arr({S("-"), S("+")})}, "\"-x-\""},
        {"string_trim", {S("xx"), lib.arr({S("")})}, "\"xx\""},
        {"string_trim", {S("ab"), I(5)}, "error: type error, expected array, found integer"},
        {"string_trim_end", {S("xx--"), lib.arr({S("-")})}, "\"xx\""},
        {"string_trim_end", {S("x-+-"), lib.arr({S("-"), S("+")})}, "\"x\""},
        {"string_trim_end", {S("x12"), lib.arr({I(2), I(1)})}, "\"x\""},
        {"string_trim_end", {S("ab  ")}, "\"ab\""},
        {"string_trim_end", {S("ab"), lib.arr({})}, "\"ab\""},
        {"string_trim_end", {S("ab"), lib.arr({S("")})}, "\"ab\""},
        {"string_trim_end", {S("ab"), lib.arr({S(""), S("b")})}, "\"a\""},
        {"string_trim_end", {S("ab"), I(5)}, "error: type error, expected Array, found integer"},
        {"string_trim_end", {S("ab"), lib.arr({U()})}, "error: trim pattern must be a string"},
        {"string_digits", {S("a1b2c3")}, "\"123\""},
        {"string_upper", {S("straße")}, "\"STRAßE\""},
        {"string_lower", {S("ÀBC")}, "\"Àbc\""},
        {"ord", {S("A")}, "65"},
        {"ord", {S("€")}, "8364"},
        {"ord", {S("😀")}, "128512"},
        {"ord", {S("")}, "error: `ord` must be given a single character string"},
        {"ord", {S("ab")}, "error: `ord` must be given a single character string"},
        {"string", {S("Hi {0}"), S("you")}, "\"Hi you\""},
        {"string", {F(1.0)}, "\"1\""},
        {"string_format", {I(5), I(3), I(2)}, "\" 5.00\""},
        {"string_format", {F(5.5), I(3), I(2)}, "\"  5.50\""},
        {"string_format", {F(2.5), I(1), I(0)}, "\" 2\""},
        {"string_format", {F(3.5), I(1), I(0)}, "\" 4\""},
        {"string_format", {F(0.125), I(0), I(2)}, "\"0.12\""},
        {"string_format", {F(-1.5), I(0), I(0)}, "\"-2\""},
        {"string_format", {F(std::numeric_limits<double>::quiet_NaN()), I(5), I(0)}, "\"   NaN\""},
        {"string_format", {F(-std::numeric_limits<double>::infinity()), I(0), I(0)}, "\"-inf\""},
        {"string_format", {F(1e20), I(0), I(1)}, "\"100000000000000000000.0\""},
        {"string_format", {I(1), I(70000), I(0)}, "error: field width or precision beyond the limit of 65535 in `string_format`"},
    };
    // The failure message names the builtin and the first argument's `repr`, so the failing row
    // can be found in the table.
    for (const auto& [name, args, want] : cases) EXPECT_EQ(lib.show(name, args), want) << name << " " << (args.empty() ? "" : repr(args[0]));
}

// Characters of one to four bytes, at every alignment against the eight-byte blocks the count
// reads, counted as one each.
TEST(Strings, CharacterCountOfMixedTextsAtEveryLength) {
    // The step of 3 is coprime to the five entries, so `(start + n * 3) % 5` goes through every
    // entry, and each start shifts where the wide characters fall against the blocks.
    const std::string_view chars[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", " "};
    for (size_t start = 0; start < 5; ++start) {
        std::string text;
        for (size_t n = 0; n <= 40; ++n) {
            // The check runs before the append, so `text` holds exactly `n` characters at that
            // point. Forty characters of up to four bytes each span many eight-byte blocks.
            ASSERT_EQ(utf8::count_chars(text), n) << "start " << start << ", " << text.size() << " bytes";
            text += chars[(start + n * 3) % 5];
        }
    }
    Lib lib;
    // Goes through the builtin as well: 24 characters, although the text takes more bytes.
    EXPECT_EQ(lib.show("string_length", {lib.str("h\xc3\xa9llo w\xc3\xb6rld, \xe2\x82\xac\xf0\x9f\x98\x80 and more")}), "24");
}

// `identical` compares the string values themselves, not just their text, so this passes only when
// the builtin hands back its own input.
TEST(Strings, UnchangedResultsAreTheSameString) {
    Lib lib;
    Value s = lib.str("keep");
    auto same = [&](std::string_view name, std::vector<Value> args) {
        auto r = lib.call(name, std::move(args));
        // A failed call counts as not the same.
        return r && r->front().identical(s);
    };
    EXPECT_TRUE(same("string_trim", {s}));
    EXPECT_TRUE(same("string_trim_end", {s}));
    EXPECT_TRUE(same("string_replace_all", {s, lib.str("x"), lib.str("y")}));
    // `string` given one string returns that string and does not format a copy.
    EXPECT_TRUE(same("string", {s}));
}

TEST(Strings, TrimEndWithEmptyPatternTerminates) {
    // A pass that removes nothing has to end the loop, or else the call would never return.
    Lib lib;
    // Patterns that remove nothing must not make the pass loop spin.
    EXPECT_EQ(lib.show("string_trim_end", {lib.str("aaa"), lib.arr({lib.str(""), lib.str("b"), lib.str("")})}),
              "\"aaa\"");
    // An empty subject with an empty pattern gives back the empty string.
    EXPECT_EQ(lib.show("string_trim_end", {lib.str(""), lib.arr({lib.str("")})}), "\"\"");
}
