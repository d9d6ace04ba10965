/*
 * Tests reading property tables from parsed source text: taking required, optional and array
 * properties, converting values to an expected kind, and reporting entries nobody took. Each
 * fixture test parses a snippet with read_source_value into a PropertyTable, removes entries with
 * the take functions, then drains the recording emitter to check which diagnostics were raised, of
 * which kind and at which byte span. The fixture keeps the parsed text so a span can be cut back
 * into the exact source it covers. The last two tests call list_names and a bare SourceTable
 * directly, without the fixture.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "t2/source/property_access.hpp"
#include "t2/testing/emitter_testing.hpp"

using namespace t2;

namespace {

// File id handed to the reader; the first test asserts that a diagnostic's span carries it back
// out.
constexpr FileId kAccessFile = 5;

class PropertyAccess : public ::testing::Test {
protected:
    // Installed before every test so each diagnostic is captured and can be drained with take,
    // size or summary.
    void SetUp() override { emitter = &test_support::install_recording_emitter(); }

    // Keeps the snippet in text before parsing, because slice reads spans against that same
    // string; a parse failure is reported with its message and then value() is still called.
    PropertyTable table(const std::string& source, std::string kind = "line") {
        text = source;
        auto read = read_source_value(text, kAccessFile);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
        return make_property_table(std::move(kind), std::move(read).value());
    }
    // Spans are half-open byte offsets into text, so end minus start is the length; for example
    // 23..27 yields four bytes.
    std::string slice(SourceSpan span) const { return text.substr(span.start, span.end - span.start); }

    test_support::RecordingEmitter* emitter = nullptr;
    std::string text;
};

}  // namespace

TEST_F(PropertyAccess, AValueOfTheWrongKindIsOneMismatchAndCountsAsAbsent) {
    PropertyTable t = table("speaker = 12\n");
    auto value = take_property(t, "speaker");
    ASSERT_TRUE(value.has_value());
    // The mismatch is reported once and the conversion yields nothing, so a caller treats the
    // property as absent.
    EXPECT_FALSE(expect_string(std::move(*value)).has_value());
    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 1u);
    const auto* mismatch = records[0].error->as<MismatchedTypes>();
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->expected, "String");
    EXPECT_EQ(mismatch->found, "Integer");
    // The span covers only the value, not the key or the equals sign.
    EXPECT_EQ(slice(records[0].span), "12");
    EXPECT_EQ(records[0].span.file, kAccessFile);
}

TEST_F(PropertyAccess, NumbersConvertBetweenIntegerAndFloat) {
    PropertyTable t = table(
        "three = 3\nup = 2.9\ndown = -2.9\nhuge = 1e30\ntiny = -1e30\nnan = nan\nmax = 9223372036854775807\n");
    EXPECT_EQ(expect_float(*take_property(t, "three"))->value, 3.0);
    // Float to integer drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2, not -3.
    EXPECT_EQ(expect_integer(*take_property(t, "up"))->value, 2);
    EXPECT_EQ(expect_integer(*take_property(t, "down"))->value, -2);
    // Values beyond the int64 range clamp to its limits instead of wrapping.
    EXPECT_EQ(expect_integer(*take_property(t, "huge"))->value, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(expect_integer(*take_property(t, "tiny"))->value, std::numeric_limits<int64_t>::min());
    // NaN has no integer value and comes out as 0.
    EXPECT_EQ(expect_integer(*take_property(t, "nan"))->value, 0);
    // The largest int64 is not exactly representable as a double and rounds to 2^63, which is the
    // same double the literal denotes.
    EXPECT_EQ(expect_float(*take_property(t, "max"))->value, 9223372036854775807.0);
    EXPECT_EQ(emitter->size(), 0u);
}

TEST_F(PropertyAccess, EachExpectationNamesItsKind) {
    PropertyTable t = table("s = 's'\nb = true\na = [1]\nt = {}\nf = 1.5\n");
    struct Case {
        const char* key;
        bool (*expect)(SourceValue);
        const char* expected;
    };
    const Case cases[] = {
        {"s", [](SourceValue v) { return expect_bool(std::move(v)).has_value(); }, "Boolean"},
        {"b", [](SourceValue v) { return expect_array(std::move(v)).has_value(); }, "Array"},
        {"a", [](SourceValue v) { return expect_table(std::move(v)).has_value(); }, "Table"},
        {"t", [](SourceValue v) { return expect_float(std::move(v)).has_value(); }, "Float"},
        {"f", [](SourceValue v) { return expect_string_labelled(std::move(v), "next_line_target").has_value(); },
         "next_line_target"},
    };
    // Each key is paired with an expectation of a different kind, so every call fails and leaves
    // one mismatch.
    for (const Case& c : cases) EXPECT_FALSE(c.expect(*take_property(t, c.key))) << c.key;
    std::vector<std::string> found;
    for (const ErrorRecord& r : emitter->take()) {
        const auto* m = r.error->as<MismatchedTypes>();
        ASSERT_NE(m, nullptr);
        found.push_back(m->expected + "/" + m->found);
    }
    // Records come out in call order; the labelled variant reports its label where the others
    // report a kind name.
    EXPECT_EQ(found, (std::vector<std::string>{"Boolean/String", "Array/Boolean", "Table/Array", "Float/Table",
                                               "next_line_target/Float"}));
}

TEST_F(PropertyAccess, ArrayPropertiesKeepTheirTablesInOrderAndReportTheRest) {
    PropertyTable t = table("requires = [{ a = 1 }, \"no\", { b = 2 }]\nempty = []\n");
    auto tables = take_array_property(t, "requires");
    ASSERT_TRUE(tables.has_value());
    ASSERT_EQ(tables->size(), 2u);
    EXPECT_EQ((*tables)[0].table_kind, "requires");
    EXPECT_TRUE((*tables)[0].entries.contains("a"));
    EXPECT_TRUE((*tables)[1].entries.contains("b"));
    EXPECT_EQ(slice((*tables)[1].span), "{ b = 2 }");
    // Only the string element is reported; in the text, "requires = [" fills bytes 0..12, "{ a = 1
    // }" 12..21, the comma and space 21..23, so the quoted "no" spans 23..27.
    EXPECT_EQ(emitter->summary(), (std::vector<std::string>{"MismatchedTypes@23..27"}));
    // summary does not drain the records, so take still returns the same record here.
    EXPECT_EQ(slice(emitter->take()[0].span), "\"no\"");

    auto empty = take_array_property(t, "empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    // An absent array property yields nothing and, unlike take_property, raises no diagnostic; the
    // size check below confirms it.
    EXPECT_FALSE(take_array_property(t, "writes").has_value());
    EXPECT_EQ(emitter->size(), 0u);
}

TEST_F(PropertyAccess, AMissingRequiredPropertyPointsAtTheWholeTable) {
    PropertyTable t = table("[hello]\nspeaker = 'alice'\n", "conversation");
    PropertyTable hello = make_property_table("line", *take_property(t, "hello"));
    // A missing required property is reported, while the optional lookup below stays silent.
    EXPECT_FALSE(take_property(hello, "local").has_value());
    EXPECT_FALSE(take_optional_property(hello, "portrait").has_value());
    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 1u);
    const auto* missing = records[0].error->as<TableMissingProperty>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->table_kind, "line");
    EXPECT_EQ(missing->missing_property, "local");
    EXPECT_TRUE(missing->possible_values.empty());
    EXPECT_TRUE(missing->notes().empty());
    // The table span starts at its header and ends after the last value, without the trailing
    // newline.
    EXPECT_EQ(slice(records[0].span), "[hello]\nspeaker = 'alice'");
}

TEST_F(PropertyAccess, LeftoversAreReportedOnceEachAtKeyAndValue) {
    PropertyTable t = table("local = 'x'\nextra = [1,\n  2]\n\"odd key\" = { a = 1 }\n");
    take_property(t, "local");
    report_unexpected_properties(t);
    // The first call drains the leftovers, so the second finds nothing and adds no records.
    report_unexpected_properties(t);
    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].error->as<UnexpectedProperty>()->extra_property, "extra");
    // The span runs from the key to the end of the value, even across lines.
    EXPECT_EQ(slice(records[0].span), "extra = [1,\n  2]");
    EXPECT_EQ(records[1].error->as<UnexpectedProperty>()->extra_property, "odd key");
    EXPECT_EQ(slice(records[1].span), "\"odd key\" = { a = 1 }");
    EXPECT_TRUE(t.entries.empty());
}

TEST_F(PropertyAccess, ArraysOrSingleStrings) {
    PropertyTable t = table("one = 'first'\nmany = ['a', 2, 'c']\nneither = 4\n");
    // Used when the property is a single string, wrapping its text as the only element.
    auto from_text = [](Spanned<std::string> s) { return s.value; };
    // Used for each array element; an element that is not a string is reported by expect_string
    // and then skipped.
    auto read = [](SourceValue v) -> std::optional<std::string> {
        auto s = expect_string(std::move(v));
        if (!s) return std::nullopt;
        return s->value;
    };
    EXPECT_EQ(*expect_array_or_string<std::string>(*take_property(t, "one"), from_text, read),
              (std::vector<std::string>{"first"}));
    // The integer 2 is dropped from the result and leaves one String mismatch.
    EXPECT_EQ(*expect_array_or_string<std::string>(*take_property(t, "many"), from_text, read),
              (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(expect_array_or_string<std::string>(*take_property(t, "neither"), from_text, read).has_value());
    std::vector<ErrorRecord> records = emitter->take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].error->as<MismatchedTypes>()->expected, "String");
    // A value that is neither array nor string gets one mismatch naming both accepted kinds.
    EXPECT_EQ(records[1].error->as<MismatchedTypes>()->expected, "array or string");
    EXPECT_EQ(records[1].error->as<MismatchedTypes>()->found, "Integer");
}

TEST_F(PropertyAccess, SpannedStringsAndSilentTables) {
    PropertyTable t = table("names = ['a', 'bb']\nnot_table = 1\n");
    auto names = spanned_strings(*expect_array(*take_property(t, "names")));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].value, "bb");
    EXPECT_EQ(slice(names[1].span), "'bb'");
    // as_table refuses a non-table without reporting, which the size check below confirms.
    EXPECT_FALSE(as_table(*take_property(t, "not_table")).has_value());
    EXPECT_EQ(emitter->size(), 0u);
}

TEST(ListNames, JoinsWithBackticksCommasAndAConjunction) {
    using V = std::vector<std::string>;
    EXPECT_EQ(list_names(V{}), "");
    EXPECT_EQ(list_names(V{"x"}), "`x`");
    // Two names still get a comma before the conjunction, and the default conjunction is "or".
    EXPECT_EQ(list_names(V{"x", "y"}), "`x`, or `y`");
    EXPECT_EQ(list_names(V{"x", "y", "z"}, "and"), "`x`, `y`, and `z`");
}

TEST(TableLookups, TakenEntriesDisappearButTheirKeysStayKnownToTheIndex) {
    std::string text;
    // Forty keys k0 to k39, each holding its own index as an integer.
    for (int i = 0; i < 40; ++i) text += fmt::format("k{} = {}\n", i, i);
    SourceValue root = std::move(read_source_value(text, kAccessFile)).value();
    SourceTable& t = root.as_table();
    EXPECT_EQ(t.take("k7")->as_integer(), 7);
    // A second take of the same key finds nothing.
    EXPECT_FALSE(t.take("k7").has_value());
    EXPECT_FALSE(t.contains("k7"));
    EXPECT_EQ(t.find("k39")->as_integer(), 39);
    EXPECT_EQ(t.remaining(), 39u);
    std::vector<SourceEntry> rest = t.take_remaining();
    ASSERT_EQ(rest.size(), 39u);
    // take_remaining keeps source order with k7 gone, so index 7 now holds k8.
    EXPECT_EQ(rest[7].key.text, "k8");
    EXPECT_TRUE(t.empty());
}
