/*
 * Tests the macro stage: collect_macros moves `#macro` lines out of a token stream into a
 * CollectedMacroSet, evaluate_macros resolves that set for one configuration, and expand_macros
 * puts evaluated bodies where macros are used. The evaluate helper runs collection and then
 * evaluation and expects both to succeed. body_of prints a body as plain text so expectations can
 * be short strings.
 */
#include "anvil/compiler/front_end/macros.hpp"

#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

class Macros : public testing::CompilerTest {
protected:
    std::vector<Token> lex(std::string_view text) { return tokenize(text, names).value(); }

    // Collects and evaluates one chunk's macros for `config`.
    MacroSet evaluate(std::string_view text, const char* config) {
        CollectedMacroSet collected;
        std::vector<Token> tokens = lex(text);
        EXPECT_TRUE(macros::collect_macros(collected, tokens));
        auto set = macros::evaluate_macros(collected, names.intern(config), [](const vm::String*) { return false; });
        EXPECT_TRUE(set);
        return std::move(set).value();
    }

    std::string body_of(const MacroSet& set, const char* name) {
        auto m = set.find(names.intern(name));
        if (!m) return "<none>";
        std::string s;
        // Tokens with a payload, such as names and numbers, print that text; the others print
        // their kind's display, so the body `1 + 2` comes out as "1 + 2".
        for (const MacroToken& t : set.macros()[*m].body)
            s += (s.empty() ? "" : " ") + (t.payload ? std::string(t.payload->view()) : std::string(token_display(t.kind)));
        return s;
    }
};

TEST_F(Macros, CollectingTakesTheLinesOutAndKeepsTheBreaks) {
    CollectedMacroSet set;
    std::vector<Token> tokens = lex("#macro A 1 + 2\nx = A\n#macro Debug:B\n#macro E");
    ASSERT_TRUE(macros::collect_macros(set, tokens));
    // Only `x = A` and the line breaks remain, and each token keeps its source position. Each
    // `#macro` line leaves just its `<nl>`, for example the break at 14..15 after the first line.
    EXPECT_EQ(testing::token_text(tokens),
              "<nl>@14..15 <identifier>x@15..16 =@17..18 <identifier>A@19..20 <nl>@20..21 <nl>@35..36 <eof>@44..44");
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.macros()[0].span, Span(0, 14));
    EXPECT_EQ(set.macros()[0].tokens.size(), 3u);
    EXPECT_EQ(set.macros()[1].config, names.intern("Debug"));
    EXPECT_EQ(set.macros()[1].span, Span(21, 35));
    // `#macro E` with nothing after the name is accepted and gets an empty body, unlike a bare
    // `#macro`, which has no name.
    EXPECT_TRUE(set.macros()[2].tokens.empty());
    EXPECT_EQ(set.macros()[2].span, Span(36, 44));
}

TEST_F(Macros, CollectionErrors) {
    struct Case {
        const char* text;
        MacroErrorKind kind;
        Span span;
    };
    // An error points at one of three places. The first is a `#macro` that does not start a line
    // (2..8). The second is whatever stands where a name is needed: a number, a line break, the
    // zero-width end of input (6..6), or the token after a `Config:` prefix, whose colon may have
    // spaces around it. The third is the whole second line of a repeated unprefixed name (11..21).
    const Case cases[] = {
        {"x #macro A 1", MacroErrorKind::TrailingMacro, Span(2, 8)},
        {"#macro 5 x", MacroErrorKind::BadMacroName, Span(7, 8)},
        {"#macro\nx", MacroErrorKind::BadMacroName, Span(6, 7)},
        {"#macro", MacroErrorKind::BadMacroName, Span(6, 6)},
        {"#macro Default:\n", MacroErrorKind::BadMacroName, Span(15, 16)},
        {"#macro A : 5", MacroErrorKind::BadMacroName, Span(11, 12)},
        {"#macro A 1\n#macro A 2", MacroErrorKind::DuplicateMacro, Span(11, 21)},
    };
    for (const Case& c : cases) {
        CollectedMacroSet set;
        std::vector<Token> tokens = lex(c.text);
        auto r = macros::collect_macros(set, tokens);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        EXPECT_EQ(r.error().span, c.span) << c.text;
    }
}

TEST_F(Macros, EvaluationFollowsDependenciesAndConfiguration) {
    // Under Default, `Default:C` replaces the plain `C`, `Other:O` is left out, and A's use of B
    // resolves although B comes later. Under Other, the plain `C` stands and `O` exists.
    MacroSet d = evaluate("#macro A B + 1\n#macro B 2\n#macro C 1\n#macro Default:C 2\n#macro Other:O 1", "Default");
    EXPECT_EQ(body_of(d, "A"), "2 + 1");
    EXPECT_EQ(body_of(d, "C"), "2");
    EXPECT_EQ(body_of(d, "O"), "<none>");
    MacroSet other = evaluate("#macro A B + 1\n#macro B 2\n#macro C 1\n#macro Default:C 2\n#macro Other:O 1", "Other");
    EXPECT_EQ(body_of(other, "C"), "1");
    EXPECT_EQ(body_of(other, "O"), "1");
    // A macro of another configuration still has its body evaluated, for the active one.
    MacroSet deps = evaluate("#macro X Y Y\n#macro Y 1\n#macro Other:Y 2", "Default");
    EXPECT_EQ(body_of(deps, "X"), "1 1");
}

TEST_F(Macros, ExpansionGivesBodiesTheUseSpan) {
    MacroSet set = evaluate("#macro A 1 + B\n#macro B 2\n#macro E", "Default");
    std::vector<Token> tokens = lex("x = A\ny = E z");
    ASSERT_TRUE(macros::expand_macros(set, tokens));
    // The use `A` at 4..5 becomes the body `1 + 2`, and every token of that body carries the span
    // 4..5. The empty `E` vanishes, which leaves `y = z`.
    EXPECT_EQ(testing::token_text(tokens),
              "<identifier>x@0..1 =@2..3 <integer>1@4..5 +@4..5 <integer>2@4..5 <nl>@5..6 <identifier>y@6..7 =@8..9 "
              "<identifier>z@12..13 <eof>@13..13");
}

// Extending keeps, for each name, the definition the other set chose for its configuration
// (not simply the last macro of that name).
TEST_F(Macros, ExtendKeepsEachConfigurationsDefinition) {
    MacroSet base = evaluate("#macro KEEP 0\n#macro A 1", "Default");
    MacroSet debug = evaluate("#macro Debug:A 10\n#macro A 20\n#macro Debug:B 30\n#macro B 40", "Debug");
    base.extend(debug);
    // The set is base's two entries followed by all four of debug's. `A` and `B` now resolve to
    // debug's `Debug:` entries, while `KEEP`, which only base has, still resolves to base's.
    ASSERT_EQ(base.size(), 6u);
    EXPECT_EQ(base.find(names.intern("A")), 2u);  // `Debug:A`, although `A`'s default comes later
    EXPECT_EQ(body_of(base, "A"), "10");
    EXPECT_EQ(body_of(base, "B"), "30");
    EXPECT_EQ(body_of(base, "KEEP"), "0");
}

}  // namespace
}  // namespace anvil::compiler
