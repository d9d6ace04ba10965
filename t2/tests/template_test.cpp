/*
 * Tests template strings: parsing text with <query> parts, the codes and texts of parse and
 * resolve errors, and the ways a template is applied to a fact map. resolve_template_to_string and
 * resolve_template need every part to end up as text. resolve_template_value keeps a lone part's
 * own kind, and partially_resolve_template replaces only the queries it can. format_template
 * writes every part and reports whether any part was not text. Expected templates are built with
 * parts() and compared with same_template, because a template is a list of value and query parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t2/facts/template_string.hpp"

using namespace t2;

namespace {

using PCode = TemplateParseError::Code;
using RCode = TemplateResolveError::Code;

// A template written part by part: "<name>" for a query, anything else a String value.
Template parts(std::initializer_list<std::string> texts) {
    Template t;
    for (const std::string& text : texts) {
        // The size check keeps a lone "<" or ">" as text. "<>" would pass it and give a query with
        // an empty name, which parse_template itself refuses.
        if (text.size() >= 2 && text.front() == '<' && text.back() == '>')
            t.parts.emplace_back(TemplateQuery{text.substr(1, text.size() - 2)});
        else
            t.parts.emplace_back(WorldFact::string(text));
    }
    return t;
}

FactMap facts(std::initializer_list<std::pair<std::string, WorldFact>> entries) {
    FactMap map;
    // Pairs go in first to last; FactMap::insert replaces a repeated name, so the later value
    // wins.
    for (const auto& [name, value] : entries) map.insert(std::string_view(name), value);
    return map;
}

}  // namespace

TEST(TemplateParse, PartsAndFailures) {
    struct Case {
        std::string text;
        Template parsed;
    };
    // Text around a query becomes separate value parts, adjacent queries stay separate, and empty
    // text parses to no parts. Non-ASCII bytes pass through in both text and query names.
    const Case good[] = {
        {"", parts({})},
        {"a<b>c", parts({"a", "<b>", "c"})},
        {"<b>", parts({"<b>"})},
        {"< b >", parts({"< b >"})},  // blanks stay part of the name
        {"<a><b>", parts({"<a>", "<b>"})},
        {"<npc>_mood", parts({"<npc>", "_mood"})},
        {"plain text", parts({"plain text"})},
        {"caf\xc3\xa9<\xe2\x98\x83>", parts({"caf\xc3\xa9", "<\xe2\x98\x83>"})},
    };
    for (const Case& c : good) {
        auto parsed = parse_template(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_TRUE(same_template(*parsed, c.parsed)) << c.text << " parsed as " << display_template(*parsed);
    }
    // The failures are a `<` still open at the end, a second `<` inside an open query, a `>` with
    // no open query, and `<>` with nothing between.
    const std::pair<std::string, PCode> bad[] = {
        {"<", PCode::MissingRightAngleBracket},
        {"a<b", PCode::MissingRightAngleBracket},
        {"a<b<c>", PCode::UnexpectedLeftAngleBracket},
        {"a>b", PCode::UnexpectedRightAngleBracket},
        {"<a>>", PCode::UnexpectedRightAngleBracket},
        {"x<>y", PCode::EmptyQuery},
    };
    for (const auto& [text, code] : bad) {
        auto parsed = parse_template(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().code, code) << text;
    }
}

TEST(TemplateParse, ErrorTexts) {
    const std::tuple<PCode, std::string, std::string> parse[] = {
        {PCode::MissingRightAngleBracket, "missing matching `>`", "`<` needs a matching `>`"},
        {PCode::UnexpectedLeftAngleBracket, "unexpected `<`", "`<` needs a matching `>` before it"},
        {PCode::UnexpectedRightAngleBracket, "unexpected `>`", "`>` needs a matching `<` before it"},
        {PCode::EmptyQuery, "unexpected empty query", "queries should not be empty"},
    };
    for (const auto& [code, message, label] : parse) {
        TemplateParseError e(code);
        EXPECT_EQ(e.type_name(), "TemplateParseError");
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.label(), label);
        // Parse errors carry only a message and a label per code, never notes.
        EXPECT_TRUE(e.notes().empty());
    }
    TemplateResolveError must(RCode::MustResolve), wrong(RCode::WrongType);
    EXPECT_EQ(must.message(), "template not resolved");
    EXPECT_EQ(must.label(),
              "a template string must either fully resolve at compile time or refer to a Known World Fact");
    EXPECT_EQ(wrong.message(), "template had a query which resolved to an incorrect type");
    EXPECT_EQ(wrong.label(), "a template had a query which resolved into an invalid type");
    // debug() gives the code's name.
    EXPECT_EQ(wrong.debug(), "WrongType");
}

TEST(TemplateResolve, ToText) {
    Template t = *parse_template("<n>_y");
    // "<n>_y" resolves only when n is a string fact. An i64 fact gives WrongType, and a missing
    // name, including a fact under another name, gives MustResolve.
    EXPECT_EQ(*resolve_template_to_string(t, facts({{"n", WorldFact::string("x")}})), "x_y");
    EXPECT_EQ(resolve_template_to_string(t, facts({{"n", WorldFact::i64(4)}})).error().code, RCode::WrongType);
    EXPECT_EQ(resolve_template_to_string(t, FactMap{}).error().code, RCode::MustResolve);
    EXPECT_EQ(resolve_template_to_string(t, facts({{"m", WorldFact::string("x")}})).error().code, RCode::MustResolve);
    // A value part that is not text cannot be written as text either.
    Template number = Template::literal(WorldFact::f32(2));
    // The text rule covers value parts too: a float literal is WrongType even with nothing to look
    // up. An empty template resolves to "".
    EXPECT_EQ(resolve_template_to_string(number, FactMap{}).error().code, RCode::WrongType);
    EXPECT_EQ(*resolve_template_to_string(Template{}, FactMap{}), "");

    // Appends to what the buffer holds.
    std::string out = "name: ";
    // resolve_template returns only a status and appends its output after what the buffer held.
    ASSERT_TRUE(resolve_template(t, facts({{"n", WorldFact::string("x")}}), out).has_value());
    EXPECT_EQ(out, "name: x_y");
}

TEST(TemplateResolve, ToValue) {
    FactMap four = facts({{"n", WorldFact::i64(4)}});
    auto single = resolve_template_value(*parse_template("<n>"), four);
    ASSERT_TRUE(single.has_value());
    EXPECT_TRUE(same_world_fact(*single, WorldFact::i64(4)));
    // A lone query returns the i64 fact as it is, but "<n>!" needs joining into text, so the same
    // fact gives WrongType there.
    EXPECT_EQ(resolve_template_value(*parse_template("<n>!"), four).error().code, RCode::WrongType);
    EXPECT_EQ(resolve_template_value(*parse_template("<m>"), four).error().code, RCode::MustResolve);

    // An empty template becomes an empty String value rather than an error.
    auto empty = resolve_template_value(Template{}, FactMap{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(same_world_fact(*empty, WorldFact::string("")));
    // One value part gives itself, whatever its kind.
    auto undefined = resolve_template_value(Template::literal(WorldFact::undefined()), FactMap{});
    EXPECT_TRUE(undefined->is_undefined());
    auto text = resolve_template_value(*parse_template("a<n>"), facts({{"n", WorldFact::string("b")}}));
    // Text and a string fact join into a single String value.
    EXPECT_TRUE(same_world_fact(*text, WorldFact::string("ab")));
}

TEST(TemplateResolve, Partially) {
    Template t = *parse_template("<a>_<b>");
    auto partial = partially_resolve_template(t, facts({{"a", WorldFact::string("x")}}));
    ASSERT_TRUE(partial.has_value());
    // The resolved query becomes a value part of its own, "x", and is not merged into the
    // following "_".
    EXPECT_TRUE(same_template(*partial, parts({"x", "_", "<b>"})));
    // Nothing comes back when no query was replaced, either because no name is known or because
    // the template has no queries.
    EXPECT_FALSE(partially_resolve_template(t, FactMap{}).has_value());
    EXPECT_FALSE(partially_resolve_template(Template{}, facts({{"a", WorldFact::string("x")}})).has_value());
    // A query is replaced by the fact's value of any kind.
    auto numbers = partially_resolve_template(t, facts({{"b", WorldFact::f32(1.5f)}}));
    ASSERT_TRUE(numbers.has_value());
    Template expected = parts({"<a>", "_"});
    expected.parts.emplace_back(WorldFact::f32(1.5f));
    EXPECT_TRUE(same_template(*numbers, expected));
}

TEST(TemplateFormat, WritesEveryPartAndFlagsWhatWasNotText) {
    Template t = *parse_template("<a>_<b>");
    std::string out;
    // A missing query is written as "undefined" and f32 2.5 as "2.5". The result is true because
    // at least one part was not text.
    EXPECT_TRUE(format_template(t, facts({{"a", WorldFact::f32(2.5f)}}), out));
    EXPECT_EQ(out, "2.5_undefined");
    out.clear();
    // Every part was text here, so the flag is false even though the output is full.
    EXPECT_FALSE(format_template(t, facts({{"a", WorldFact::string("x")}, {"b", WorldFact::string("y")}}), out));
    EXPECT_EQ(out, "x_y");

    struct Case {
        WorldFact value;
        std::string text;
        bool flag;
    };
    // Numbers are written with no trailing ".0" and no exponent (1e16 in full), -0 keeps its sign,
    // and INT64_MIN is exact. Only the string case reports false.
    const Case values[] = {
        {WorldFact::f32(3.0f), "3", true},
        {WorldFact::f32(0.1f), "0.1", true},
        {WorldFact::f32(-0.0f), "-0", true},
        {WorldFact::f32(1e16f), "10000000000000000", true},
        {WorldFact::i64(-42), "-42", true},
        {WorldFact::i64(INT64_MIN), "-9223372036854775808", true},
        {WorldFact::undefined(), "undefined", true},
        {WorldFact::string("s"), "s", false},
    };
    for (const Case& c : values) {
        out.clear();
        EXPECT_EQ(format_template(Template::literal(c.value), FactMap{}, out), c.flag);
        EXPECT_EQ(out, c.text);
    }
}

TEST(TemplateDisplay, ValuesInTheirDisplayFormAndQueriesInBrackets) {
    Template t = Template::literal(WorldFact::undefined());
    t.parts.emplace_back(TemplateQuery{"q"});
    // The undefined value is shown in quotes, and the query in angle brackets under its name as
    // given.
    EXPECT_EQ(display_template(t), "\"undefined\"<q>");
    Template mixed = parts({"a", "<b c>"});
    mixed.parts.emplace_back(WorldFact::f32(2.0f));
    mixed.parts.emplace_back(WorldFact::i64(7));
    // Text parts are shown bare and numbers in their display form, so 2.0 appears as "2".
    EXPECT_EQ(display_template(mixed), "a<b c>27");
}
