/*
 * Tests WorldFact values and their text forms: display text, a one-entry TOML write table
 * converted into a FactEntry of name and value templates, the named fact parsers and write
 * operators, JSON writing and reading, and FactMap lookup. TOML snippets go through FactSource,
 * which reads them under file id kFactFile and wraps them as a "writes" property table before
 * toml_to_world_fact. Errors come back as a list of records whose spans slice back into the
 * snippet. JSON is read through read_fact, which turns a parse failure into a JsonShapeError and
 * otherwise passes the root to deserialize_world_fact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "t2/facts/date_time.hpp"
#include "t2/facts/fact_parser.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/diagnostics/errors.hpp"

using namespace t2;

namespace {

// File id stamped into spans, which is checked on every error record.
constexpr FileId kFactFile = 9;

// Reads a TOML snippet as a write table and converts its fact entry.
struct FactSource {
    std::string text;

    // The TOML read is expected to succeed; only the conversion is under test.
    anvil::Result<FactEntry, std::vector<ErrorRecord>> convert() {
        auto read = read_source_value(text, kFactFile);
        EXPECT_TRUE(read.has_value()) << text;
        PropertyTable table = make_property_table("writes", std::move(read).value());
        return toml_to_world_fact(table);
    }
    std::string slice(SourceSpan span) const { return text.substr(span.start, span.end - span.start); }
};

// "Kind" or "Kind(detail)@text" of each problem.
std::vector<std::string> problems(const FactSource& source, const std::vector<ErrorRecord>& errors) {
    std::vector<std::string> out;
    // Each problem's debug() form is joined to the source text its span covers, so an empty span
    // leaves nothing after "@".
    for (const ErrorRecord& e : errors) out.push_back(e.error->debug() + "@" + source.slice(e.span));
    return out;
}

anvil::Result<WorldFact, JsonShapeError> read_fact(const std::string& text) {
    auto tree = JsonTree::parse(text);
    // A JSON syntax error is wrapped so that it has the same error type as a shape error.
    if (!tree) return anvil::unexpected(JsonShapeError{tree.error()});
    return deserialize_world_fact(tree->root());
}

}  // namespace

TEST(WorldFactText, DisplayForms) {
    // Whole floats are shown with no decimal point, 16777216 is exact, and undefined is shown in
    // quotes.
    const std::pair<WorldFact, std::string> cases[] = {
        {WorldFact::string("hello"), "hello"},
        {WorldFact::f32(3.0f), "3"},
        {WorldFact::f32(2.5f), "2.5"},
        {WorldFact::f32(16777216.0f), "16777216"},
        {WorldFact::i64(-7), "-7"},
        {WorldFact::undefined(), "\"undefined\""},
    };
    for (const auto& [fact, text] : cases) EXPECT_EQ(world_fact_display(fact), text);
}

TEST(WorldFactEntry, ValuesBecomeTemplates) {
    struct Case {
        std::string source;
        std::string name;   // displayed
        WorldFact value;    // the one part of the value
    };
    // TOML integers, floats and booleans all become f32, with true as 1 and false as 0. 16777217
    // cannot be held in f32 and rounds to 16777216. Only the exact string "undefined" becomes the
    // undefined fact, and the largest f32 is accepted.
    const Case cases[] = {
        {"x = 1", "x", WorldFact::f32(1)},
        {"x = 1.0", "x", WorldFact::f32(1)},
        {"x = true", "x", WorldFact::f32(1)},
        {"x = false", "x", WorldFact::f32(0)},
        {"x = 16777217", "x", WorldFact::f32(16777216)},
        {"x = 0.1", "x", WorldFact::f32(0.1f)},
        {"x = \"undefined\"", "x", WorldFact::undefined()},
        {"x = \"Undefined\"", "x", WorldFact::string("Undefined")},
        {"x = 3.4028235e38", "x", WorldFact::f32(std::numeric_limits<float>::max())},
        {"\"<npc>_mood\" = \"happy\"", "<npc>_mood", WorldFact::string("happy")},
    };
    for (const Case& c : cases) {
        FactSource source{c.source};
        auto entry = source.convert();
        ASSERT_TRUE(entry.has_value()) << c.source;
        // The name is a template too, so the quoted key "<npc>_mood" keeps its query.
        EXPECT_EQ(display_template(entry->name), c.name) << c.source;
        ASSERT_EQ(entry->value.parts.size(), 1u) << c.source;
        EXPECT_TRUE(same_world_fact(std::get<WorldFact>(entry->value.parts[0]), c.value)) << c.source;
    }
    FactSource text{"x = \"<SELF>_done\""};
    auto entry = text.convert();
    ASSERT_TRUE(entry.has_value());
    // A string value with a query stays a template rather than a single text part.
    EXPECT_EQ(display_template(entry->value), "<SELF>_done");
}

TEST(WorldFactEntry, ProblemsAreReturnedInTheOrderFound) {
    struct Case {
        std::string source;
        std::vector<std::string> problems;
    };
    // Problems come in the order found: for one entry, key errors come before value errors. Each
    // entry after the first is reported with its whole line as the span, and an empty table gives
    // WorldFactNotPresent with an empty span. 1e39 is past the f32 range, so it is refused like
    // inf and nan.
    const Case cases[] = {
        {"", {"WorldFactNotPresent@"}},
        {"a = \"<b\"", {"MissingRightAngleBracket@\"<b\""}},
        {"\"a>\" = 1", {"UnexpectedRightAngleBracket@\"a>\""}},
        {"\"a>\" = \"<a\"", {"UnexpectedRightAngleBracket@\"a>\"", "MissingRightAngleBracket@\"<a\""}},
        {"a = 1\nb = 2\nc = 3",
         {"UnexpectedProperty { extra_property: \"b\" }@b = 2", "UnexpectedProperty { extra_property: \"c\" }@c = 3"}},
        {"a = [1]", {"MismatchedTypes { expected: \"world fact value\", found: \"Array\" }@[1]"}},
        {"a = {b = 1}", {"MismatchedTypes { expected: \"world fact value\", found: \"Table\" }@{b = 1}"}},
        // No non-finite float enters the dialogue data.
        {"a = inf", {"MismatchedTypes { expected: \"finite number\", found: \"Float\" }@inf"}},
        {"a = -nan", {"MismatchedTypes { expected: \"finite number\", found: \"Float\" }@-nan"}},
        {"a = 1e39", {"MismatchedTypes { expected: \"finite number\", found: \"Float\" }@1e39"}},
    };
    for (const Case& c : cases) {
        FactSource source{c.source};
        auto entry = source.convert();
        ASSERT_FALSE(entry.has_value()) << c.source;
        EXPECT_EQ(problems(source, entry.error()), c.problems) << c.source;
        for (const ErrorRecord& e : entry.error()) EXPECT_EQ(e.span.file, kFactFile);
    }
    FactSource empty{""};
    auto none = empty.convert();
    EXPECT_EQ(none.error()[0].error->label(), "a world fact is required`");
}

TEST(FactParsers, NamesAndValues) {
    // Names are lower-case snake case; both spoken-to names map to DateTime.
    EXPECT_EQ(*parse_fact_parser("day_of_the_week"), FactParser::DayOfTheWeek);
    EXPECT_EQ(*parse_fact_parser("season"), FactParser::Season);
    EXPECT_EQ(*parse_fact_parser("date_time"), FactParser::DateTime);
    EXPECT_EQ(*parse_fact_parser("day_time"), FactParser::DayTime);
    EXPECT_EQ(*parse_fact_parser("npc_was_last_spoken_to"), FactParser::DateTime);
    EXPECT_EQ(*parse_fact_parser("was_last_spoken_to"), FactParser::DateTime);
    auto capital = parse_fact_parser("Season");
    ASSERT_FALSE(capital.has_value());
    EXPECT_EQ(capital.error().kind, "parser");
    // The error lists the four canonical names in this order, without the spoken-to aliases.
    EXPECT_EQ(capital.error().possible_values,
              (std::vector<std::string>{"day_of_the_week", "day_time", "season", "date_time"}));
    // "as_last_spoken_to" is refused, so the alias is not matched as a suffix.
    EXPECT_FALSE(parse_fact_parser("as_last_spoken_to").has_value());

    struct Case {
        FactParser parser;
        std::string text;
        int64_t value;
    };
    // Each value is an i64: "1d 12h" gives 86400 + 43200 = 129600 and "7:05pm" gives 19·3600 +
    // 5·60 = 68700, so both time parsers count seconds. A plain "s" amount up to INT64_MAX is
    // taken as it is.
    const Case values[] = {
        {FactParser::Season, "fall", 4838400},
        {FactParser::Season, "autumn", 4838400},
        {FactParser::DayOfTheWeek, "sunday", 518400},
        {FactParser::DateTime, "1d 12h", 129600},
        {FactParser::DateTime, "9223372036854775807s", INT64_MAX},
        {FactParser::DayTime, "7:05pm", 68700},
    };
    for (const Case& c : values) {
        auto fact = parse_fact_value(c.parser, c.text);
        ASSERT_TRUE(fact.has_value()) << c.text;
        EXPECT_TRUE(same_world_fact(*fact, WorldFact::i64(c.value))) << c.text;
    }
    // Day names are lower-case only, and the refusal is an UnexpectedVariant of kind "day"; errors
    // are checked by type with is<>.
    auto monday = parse_fact_value(FactParser::DayOfTheWeek, "Monday");
    ASSERT_FALSE(monday.has_value());
    ASSERT_TRUE(monday.error()->is<UnexpectedVariant>());
    EXPECT_EQ(monday.error()->as<UnexpectedVariant>()->kind, "day");
    // A bare "5" with no unit is refused by both time parsers, each with its own error type.
    EXPECT_TRUE(parse_fact_value(FactParser::DateTime, "5").error()->is<DateTimeError>());
    EXPECT_TRUE(parse_fact_value(FactParser::DayTime, "5").error()->is<DayTimeError>());
}

TEST(FactParsers, WriteOperators) {
    const std::pair<std::string, WriteOperator> cases[] = {
        {"=", WriteOperator::Set}, {"==", WriteOperator::Set},      {"+", WriteOperator::Add},
        {"+=", WriteOperator::Add}, {"-", WriteOperator::Subtract}, {"-=", WriteOperator::Subtract},
    };
    // Each operator works in its one- or two-character form, and "==" also means Set.
    for (const auto& [text, op] : cases) EXPECT_EQ(*parse_write_operator(text), op) << text;
    // The empty text and the reversed "=+" are refused; the error lists only the one-character
    // forms.
    for (std::string bad : {"*", "", "=+"}) {
        auto op = parse_write_operator(bad);
        ASSERT_FALSE(op.has_value());
        EXPECT_EQ(op.error().kind, "operator");
        EXPECT_EQ(op.error().possible_values, (std::vector<std::string>{"=", "+", "-"}));
    }
}

TEST(WorldFactJson, WrittenCompactlyTypeFirst) {
    // "type" is written first and "content" left out for undefined. Unlike the display form, a
    // whole float keeps ".0" and a large one uses an exponent. 0.1 is written as 0.1, not in
    // widened double digits, and a non-finite float becomes null.
    const std::pair<WorldFact, std::string> cases[] = {
        {WorldFact::string("a \"b\"\n"), R"({"type":"string","content":"a \"b\"\n"})"},
        {WorldFact::f32(0.5f), R"({"type":"float","content":0.5})"},
        {WorldFact::f32(5.0f), R"({"type":"float","content":5.0})"},
        {WorldFact::f32(0.1f), R"({"type":"float","content":0.1})"},
        {WorldFact::f32(1e16f), R"({"type":"float","content":1e+16})"},
        {WorldFact::f32(std::numeric_limits<float>::infinity()), R"({"type":"float","content":null})"},
        {WorldFact::i64(INT64_MIN), R"({"type":"i64","content":-9223372036854775808})"},
        {WorldFact::undefined(), R"({"type":"undefined"})"},
    };
    for (const auto& [fact, text] : cases) {
        std::string out;
        serialize_world_fact(out, fact);
        EXPECT_EQ(out, text);
        // A null float cannot be read back, so the round trip is skipped for it.
        if (fact.if_f32() && !std::isfinite(*fact.if_f32())) {
            EXPECT_FALSE(read_fact(out).has_value()) << "a null float must not read back";
            continue;
        }
        auto back = read_fact(out);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_TRUE(same_world_fact(*back, fact)) << text;
    }
}

TEST(WorldFactJson, ReaderForms) {
    struct Case {
        std::string text;
        WorldFact fact;
    };
    // Field order does not matter and unknown fields are ignored. Float content rounds to f32, and
    // -0 is accepted as a float. Undefined takes null or no content at all. "type" may be a
    // one-key object with a null value, and a two-element array [type, content] is also read.
    const Case good[] = {
        {R"({"content":"x","type":"string"})", WorldFact::string("x")},
        {R"({"a":[1,{"b":2}],"type":"float","z":null,"content":1})", WorldFact::f32(1)},
        {R"({"type":"float","content":16777217})", WorldFact::f32(16777216)},
        {R"({"type":"float","content":-0})", WorldFact::f32(-0.0f)},
        {R"({"type":"i64","content":-5})", WorldFact::i64(-5)},
        {R"({"type":"i64","content":9223372036854775807})", WorldFact::i64(INT64_MAX)},
        {R"({"type":"undefined","content":null})", WorldFact::undefined()},
        {R"({"type":"undefined"})", WorldFact::undefined()},
        {R"({"type":{"i64":null},"content":3})", WorldFact::i64(3)},
        {R"(["string","y"])", WorldFact::string("y")},
        {R"(["undefined",null])", WorldFact::undefined()},
        {R"( { "type" : "string" , "content" : "\u00e9" } )", WorldFact::string("\xc3\xa9")},
    };
    for (const Case& c : good) {
        auto fact = read_fact(c.text);
        ASSERT_TRUE(fact.has_value()) << c.text << ": " << fact.error().message;
        EXPECT_TRUE(same_world_fact(*fact, c.fact)) << c.text;
    }
    // Refused: i64 content that is not an in-range integer literal (1.5, 1e2, -0, one past
    // INT64_MAX), and floats past f32. Also refused are content of the wrong JSON type, missing or
    // duplicate fields, a type name in the wrong case, undefined with non-null content, and type
    // objects with a non-null value or extra keys. So are arrays of the wrong length, a bare
    // string, trailing text and a broken literal.
    const std::string bad[] = {
        R"({"type":"i64","content":1.5})",
        R"({"type":"i64","content":1e2})",
        R"({"type":"i64","content":-0})",
        R"({"type":"i64","content":9223372036854775808})",
        R"({"type":"float","content":1e39})",  // beyond the 32-bit range
        R"({"type":"float","content":"1"})",
        R"({"type":"string","content":1})",
        R"({"type":"string"})",
        R"({"content":"x"})",
        R"({"type":"String","content":"x"})",
        R"({"type":"string","type":"string","content":"x"})",
        R"({"type":"string","content":"x","content":"x"})",
        R"({"type":"undefined","content":0})",
        R"({"type":{"i64":1},"content":3})",
        R"({"type":{"i64":null,"x":null},"content":3})",
        R"(["undefined"])",
        R"(["i64",1,2])",
        R"("undefined")",
        R"({"type":"string","content":"x"} x)",
        R"(nul)",
    };
    for (const std::string& text : bad) EXPECT_FALSE(read_fact(text).has_value()) << text;
    EXPECT_EQ(read_fact(R"({"type":"string","type":"string","content":"x"})").error().message,
              "duplicate field `type`");
    EXPECT_EQ(read_fact(R"({"type":"string"})").error().message, "missing field `content`");
}

TEST(WriteOperatorJson, NamesAndUnitVariantObjects) {
    auto read = [](const std::string& text) {
        auto tree = JsonTree::parse(text);
        // The texts here are all valid JSON, so only deserialization is under test.
        return deserialize_write_operator(tree->root());
    };
    // Operator names are capitalised and accepted either as a string or as a one-key object whose
    // value is null.
    EXPECT_EQ(*read("\"Set\""), WriteOperator::Set);
    EXPECT_EQ(*read("\"Add\""), WriteOperator::Add);
    EXPECT_EQ(*read("{\"Subtract\":null}"), WriteOperator::Subtract);
    // A lower-case name, a number, and an object whose value is not null are all refused.
    EXPECT_FALSE(read("\"set\"").has_value());
    EXPECT_FALSE(read("0").has_value());
    EXPECT_FALSE(read("{\"Set\":0}").has_value());
}

TEST(FactMap, LookupAndReplacingInsert) {
    FactMap map;
    EXPECT_EQ(get_fact(map, "a"), nullptr);
    map.insert(std::string_view("a"), WorldFact::i64(1));
    // The second insert under "a" replaces the first, so three inserts leave two entries.
    map.insert(std::string("a"), WorldFact::string("two"));
    map.insert(std::string_view("b"), WorldFact::undefined());
    EXPECT_EQ(map.size(), 2u);
    ASSERT_NE(get_fact(map, "a"), nullptr);
    EXPECT_TRUE(same_world_fact(*get_fact(map, "a"), WorldFact::string("two")));
    EXPECT_TRUE(get_fact(map, "b")->is_undefined());
    // Names compare byte for byte.
    EXPECT_EQ(get_fact(map, "A"), nullptr);
    // The two-byte view with an embedded NUL does not match "a", so lookup compares the full
    // length.
    EXPECT_EQ(get_fact(map, std::string_view("a\0", 2)), nullptr);
}
