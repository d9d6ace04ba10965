/*
 * Tests parse_tokens from several sides: a golden dump of every statement form, precedence and
 * associativity, and line breaks before suffixes. Other tests cover spans of empty or synthesized
 * nodes, error texts with spans, settings that forbid forms, the tree height limit, and deep
 * copies. The fixture tokenizes text with the shared interner and passes the tokens and settings
 * to the parser. error_of and expression turn each result into one string, so every case is a
 * single table row.
 */
#include "anvil/compiler/front_end/parser.hpp"

#include "anvil/compiler/front_end/ast_dump.hpp"
#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

using namespace ast;

// A compact prefix form for precedence tests: "Add(1, Mult(2, 3))".
std::string sexpr(const Expression& e) {
    // Integers print in decimal; every other constant prints through debug, giving forms such as
    // "Float(1500.0)".
    if (auto* c = e.as<expr::Constant>()) {
        if (c->value.is_integer()) return std::to_string(c->value.as_integer());
        return c->value.debug();
    }
    if (auto* id = e.as<expr::Identifier>()) return std::string(id->name->view());
    // Groups print as their inner expression, so parentheses show only in the shape of the tree:
    // "(1 + 2) * 3" gives "Mult(Add(1, 2), 3)".
    if (auto* g = e.as<expr::Group>()) return sexpr(*g->inner);
    if (auto* b = e.as<expr::Binary>())
        return std::string(binary_op_name(b->op)) + "(" + sexpr(*b->left) + ", " + sexpr(*b->right) + ")";
    if (auto* u = e.as<expr::Unary>()) return std::string(unary_op_name(u->op)) + "(" + sexpr(*u->target) + ")";
    if (auto* t = e.as<expr::Ternary>())
        return "Ternary(" + sexpr(*t->condition) + ", " + sexpr(*t->if_true) + ", " + sexpr(*t->if_false) + ")";
    if (auto* f = e.as<Field>()) return "Field(" + sexpr(*f->base) + ", " + std::string(f->field->view()) + ")";
    if (auto* c = e.as<Call>()) {
        std::string s = "Call(" + sexpr(*c->base);
        for (const Expression& a : c->arguments) s += ", " + sexpr(a);
        return s + ")";
    }
    // Any other kind prints as its bare kind name, with no operands.
    return std::string(expression_kind_name(e.kind()));
}

class ParserTest : public testing::CompilerTest {
protected:
    Result<Block, ParseError> parse(std::string_view text, ParseSettings settings = {}) {
        auto tokens = tokenize(text, names);
        EXPECT_TRUE(tokens) << text;
        // A text that fails to lex has already failed the EXPECT above. Returning a BadNumber
        // error keeps callers on their error path.
        if (!tokens) return unexpected(ParseError{ParseErrorKind::BadNumber, {}, {}, {}});
        return parse_tokens(settings, std::move(tokens).value());
    }

    // The message of the parse error, or "ok".
    std::string error_of(std::string_view text, ParseSettings settings = {}) {
        auto r = parse(text, settings);
        if (r) return "ok";
        // The result reads "<display> @start..end", for example "found ;, expected <statement>
        // @5..6".
        return r.error().display() + " @" + std::to_string(r.error().span.start) + ".." +
               std::to_string(r.error().span.end);
    }

    // The value of `x = <text>` in prefix form.
    std::string expression(std::string_view text) {
        auto r = parse("x = " + std::string(text));
        if (!r) return "error: " + r.error().display();
        auto* a = r->statements.at(0).as<stmt::Assignment>();
        // The value must be the only statement. Text that ends the assignment early and starts
        // another reports "not one assignment" instead of a tree.
        if (!a || r->statements.size() != 1) return "not one assignment";
        return sexpr(*a->value);
    }
};

TEST_F(ParserTest, EveryFormMatchesTheGoldenTree) {
    std::string source = testing::read_file("tests/fixtures/statements.gml");
    // An empty source fails here, before the parser runs.
    ASSERT_FALSE(source.empty());
    auto r = parse(source);
    ASSERT_TRUE(r) << r.error().display() << " at " << r.error().span.start;
    testing::expect_golden("tests/golden/statements.ast", dump(*r));
}

TEST_F(ParserTest, PrecedenceAndAssociativity) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"1 + 2 * 3", "Add(1, Mult(2, 3))"},
        {"8 - 3 - 2", "Sub(Sub(8, 3), 2)"},
        {"a and b or c", "Or(And(a, b), c)"},
        {"a or b xor c and d", "Or(a, Xor(b, And(c, d)))"},
        {"1 << 2 + 3", "BitShiftLeft(1, Add(2, 3))"},
        {"a & b == c", "BitAnd(a, Equal(b, c))"},
        {"a | b ^ c & d", "BitOr(a, BitXor(b, BitAnd(c, d)))"},
        {"a < b < c", "LessThan(LessThan(a, b), c)"},
        {"a ? b : c ? d : e", "Ternary(a, b, Ternary(c, d, e))"},
        {"a ?? b ? c : d", "Ternary(NullCoalesce(a, b), c, d)"},
        {"a ?? b || c", "Or(NullCoalesce(a, b), c)"},
        {"a || b ?? c", "NullCoalesce(Or(a, b), c)"},
        {"a && b ^^ c", "Xor(And(a, b), c)"},
        {"-x.y", "Negate(Field(x, y))"},
        {"!f()", "Not(Call(f))"},
        {"- -x", "Negate(Negate(x))"},
        {"-a * b", "Mult(Negate(a), b)"},
        {"!a == b", "Equal(Not(a), b)"},
        {"a % b", "Rem(a, b)"},
        {"a mod b", "Mod(a, b)"},
        {"a div b / c", "Div(IDiv(a, b), c)"},
        {"(1 + 2) * 3", "Mult(Add(1, 2), 3)"},
        {"a\n+ b", "Add(a, b)"},
        {"f\n(b)", "Call(f, b)"},
        {"a\n.b", "Field(a, b)"},
        {"1_000", "1000"},
        {"0xFF", "255"},
        {"$ff", "255"},
        {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"-9223372036854775807 - 1", "Sub(Negate(9223372036854775807), 1)"},
        {"1.5e3", "Float(1500.0)"},
        {"1.", "Float(1.0)"},
        {".5", "Float(0.5)"},
        {"1e999", "Float(inf)"},
        {"1e-999", "Float(0.0)"},
    };
    // `_` separators and both hex prefixes are accepted. The largest int64 can be written
    // directly; the smallest only as a negation minus one. Decimal literals that overflow or
    // underflow a double give inf and 0.0 rather than an error.
    for (const Case& c : cases) EXPECT_EQ(expression(c.text), c.tree) << c.text;
}

TEST_F(ParserTest, PostfixNeedsTheOperatorOnTheSameLine) {
    // `++` needs to be on the same line as its target: after a break it starts a prefix statement
    // on `z`. A `(` after a break still continues a call, so `x\n(y)` is one call statement.
    auto same_line = parse("x++");
    ASSERT_TRUE(same_line);
    EXPECT_EQ(same_line->statements[0].kind(), StatementKind::Postfix);

    auto next_line = parse("x = y\n++z");
    ASSERT_TRUE(next_line);
    ASSERT_EQ(next_line->statements.size(), 2u);
    EXPECT_EQ(next_line->statements[0].kind(), StatementKind::Assignment);
    EXPECT_EQ(next_line->statements[1].kind(), StatementKind::Prefix);

    auto call = parse("x\n(y)");
    ASSERT_TRUE(call);
    ASSERT_EQ(call->statements.size(), 1u);
    EXPECT_EQ(call->statements[0].kind(), StatementKind::Call);
}

TEST_F(ParserTest, SpansOfSpecialForms) {
    // Empty input gives no statements and a null block span.
    auto empty = parse("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->statements.empty());
    EXPECT_TRUE(empty->span.is_null());

    // An empty block's inner block has a null span, while the block statement spans its braces,
    // 1..3, without the surrounding spaces.
    auto block = parse(" {} ");
    ASSERT_TRUE(block);
    auto* b = block->statements[0].as<stmt::Block>();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->block.span.is_null());
    EXPECT_EQ(b->span, Span(1, 3));

    // Each empty `for` clause gets a zero-width span at the token that ends it: `;` at 5, `;` at
    // 6, `)` at 7. The missing condition is filled in as the constant true.
    auto loop = parse("for (;;) {}");
    ASSERT_TRUE(loop);
    auto* f = loop->statements[0].as<stmt::For>();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->initializer->span(), Span(5, 5));
    EXPECT_EQ(f->condition->span(), Span(6, 6));
    EXPECT_EQ(f->step->span(), Span(7, 7));
    EXPECT_TRUE(f->condition->as<expr::Constant>()->value.identical(Constant::boolean(true)));

    // A `new` call is flagged with has_new, and its span starts at `new` (4) and runs through `)`
    // (14).
    auto made = parse("x = new Foo(1)");
    ASSERT_TRUE(made);
    auto* call = made->statements[0].as<stmt::Assignment>()->value->as<Call>();
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->has_new);
    EXPECT_EQ(call->span, Span(4, 14));
}

TEST_F(ParserTest, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The "ok" rows pin down empty statements, a loop with an empty body, `++` on a parenthesised
    // name, and an inheriting function marked `constructor`. The rejected forms include bare
    // expressions and comparisons (the span covers the whole expression), a chained `=`, and a
    // comma in `globalvar`. Also rejected: any label after `default`, inheritance without
    // `constructor`, unary `+`, and `++` on a call, a literal or a postfix increment (so `++a++`
    // reads as `++(a++)`). So are string object keys, index lists with a trailing comma, and
    // numeric literals that overflow int64 or lack digits.
    const Case cases[] = {
        {";;;", "ok"},
        {"while (x);", "ok"},
        {"{ return }", "found }, expected <grouped expression or name> @9..10"},
        {"f(1, ;", "found ;, expected <statement> @5..6"},
        {"f(1;", "found ;, expected <statement> @3..4"},
        {"a;", "found <non-statement expression>, expected <statement> @0..1"},
        {"a == b;", "found <non-statement expression>, expected <statement> @0..6"},
        {"f() = 1", "found =, expected <statement> @4..5"},
        {"a = b = 1", "found =, expected <statement> @6..7"},
        {"globalvar a, b;", "found ,, expected <statement> @11..12"},
        {"switch (x) { default: case 1: }", "found case, expected } @22..26"},
        {"switch (x) { default: default: }", "found default, expected } @22..29"},
        {"switch (x) { ; }", "found ;, expected <switch statement case> @13..14"},
        {"switch (x) {", "end of token stream, expected <switch statement case> @12..12"},
        {"function f() : g() {}", "function declarations with inheritance must be annotated with `constructor` @0..21"},
        {"function f() : g {}", "found <expression>, expected <call expression> @15..16"},
        {"function f() : g() constructor {}", "ok"},
        {"function (a) {}", "found (, expected <identifier> @9..10"},
        {"x = function f() {}", "found <identifier>, expected ( @13..14"},
        {"x = function () : Base(1) {}", "function declarations with inheritance must be annotated with `constructor` @4..28"},
        {"x = function () : 5 constructor {}", "found <expression>, expected <call expression> @18..19"},
        {"try {} catch e {}", "found <identifier>, expected ( @13..14"},
        {"{ a = 1", "end of token stream, expected <statement> @7..7"},
        {"}", "found }, expected <statement> @0..1"},
        {"x = +1", "found +, expected <grouped expression or name> @4..5"},
        {"x = ", "end of token stream, expected <grouped expression or name> @4..4"},
        {"x = f()++", "found <immutable expression>, expected <mutable expression> @4..7"},
        {"x = ++1", "found <immutable expression>, expected <mutable expression> @6..7"},
        {"x = ++a++", "found <immutable expression>, expected <mutable expression> @6..9"},
        {"f()++", "found <immutable expression>, expected <statement> @0..3"},
        {"(a)++", "ok"},
        {"x = [,]", "found ,, expected <grouped expression or name> @5..6"},
        {"x = a[]", "found ], expected <grouped expression or name> @6..7"},
        {"x = a[1, ]", "found ], expected <grouped expression or name> @9..10"},
        {"x = [1 2]", "found <integer>, expected ',' or ']' @7..8"},
        {"f(1 2)", "found <integer>, expected <statement> @4..5"},
        {"x = {\"a\": 1}", "found <string>, expected <identifier> @5..8"},
        {"x = {a 1}", "found <integer>, expected ',' or '}' @7..8"},
        {"enum E { A B }", "found <identifier>, expected ',' or '}' @11..12"},
        {"function f(a b) {}", "found <identifier>, expected ',' or ')' @13..14"},
        {"x = 0x8000000000000000", "invalid numeric literal @4..22"},
        {"x = -9223372036854775808", "invalid numeric literal @5..24"},
        {"x = 0x", "invalid numeric literal @4..6"},
        {"x = 1e", "invalid numeric literal @4..6"},
        {"x = 1e+", "invalid numeric literal @4..7"},
        {"x = new Foo", "found <suffixed expression>, expected <call expression> @8..11"},
        {"x = new Foo(1) + 2", "found <suffixed expression>, expected <call expression> @8..18"},
        {"x = new Foo().x", "found <suffixed expression>, expected <call expression> @8..15"},
        {"var a,;", "found ;, expected <identifier> @6..7"},
        {"x = a.+", "found +, expected <identifier> @6..7"},
        {"x = a.", "end of token stream, expected <identifier> @6..6"},
        {"x = argument 0", "found <integer>, expected [ @13..14"},
        {"case 1: x = 1", "found case, expected <statement> @0..4"},
        {"else x = 1", "found else, expected <statement> @0..4"},
    };
    // `new` takes the whole expression after it, binary or suffixed, and rejects it when that
    // expression is not a call, so those spans run from the operand to the end of the line.
    // `-9223372036854775808` fails at 5..24, the digits without the minus, because the positive
    // literal is read before negation.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST_F(ParserTest, SettingsSwitchFormsOff) {
    // Under strict, a simple statement must end with `;`, but block-bodied statements and function
    // declarations need none. A comma in `globalvar` is then reported against the missing `;`, and
    // a bare `return` asks for a value.
    ParseSettings strict{true, true, true};
    EXPECT_EQ(error_of("a = 1 b = 2", strict), "found <identifier>, expected ; @6..7");
    EXPECT_EQ(error_of("a = 1; b = 2;", strict), "ok");
    EXPECT_EQ(error_of("if (a) {} function f() {} while (x) {}", strict), "ok");
    EXPECT_EQ(error_of("globalvar a, b;", strict), "found ,, expected ; @11..12");
    EXPECT_EQ(error_of("return", strict), "end of token stream, expected <grouped expression or name> @6..6");

    ParseSettings no_new{false, false, true};
    // no_new, whose second field is false, rejects `new` with the call's whole span.
    EXPECT_EQ(error_of("x = new Foo(1)", no_new), "parser settings forbid `new` on call expressions @4..14");

    ParseSettings no_accessors{false, true, false};
    // With the third field false, every accessor form is rejected at the symbol after `[` (6..7),
    // while plain `a[i]` still parses.
    for (const char* text : {"x = a[| i]", "x = a[? k]", "x = a[# i, j]", "x = a[@ i]", "x = a[$ k]"})
        EXPECT_EQ(error_of(text, no_accessors), "accessor indexing is disallowed @6..7") << text;
    EXPECT_EQ(error_of("x = a[i]", no_accessors), "ok");
}

// No input may nest deeper than the tree height limit, so neither the parser nor any later
// recursive pass can run out of native stack.
TEST_F(ParserTest, NestingAndChainLimits) {
    const std::string too_deep = "statements and expressions are nested too deeply";
    // The display is matched only as a prefix, since the message may carry more text after the
    // fixed wording.
    auto fails_too_deep = [&](const std::string& text) {
        auto r = parse(text);
        return !r && r.error().kind == ParseErrorKind::TooDeep &&
               r.error().display().compare(0, too_deep.size(), too_deep) == 0;
    };
    const int n = 100000;
    // Long chains do not nest: a left-associative operator chain and an else-if chain parse at any
    // length, and stay one level of the tree.
    std::string chain = "x = 1";
    // The chain mixes `+`, `- b * c` and `|| f(2)`, so each link's right side is a small subtree.
    // The statement stays within height 5 for 100000 links.
    for (int i = 0; i < n; ++i) chain += (i % 3 == 0 ? " + 1" : i % 3 == 1 ? " - b * c" : " || f(2)");
    auto long_chain = parse(chain);
    ASSERT_TRUE(long_chain) << long_chain.error().display();
    EXPECT_LE(long_chain->statements[0].height(), 5u);
    std::string else_ifs = "if a {}";
    // Each of the 100000 links holds a flat three-term sum, and the whole if statement stays
    // within height 6.
    for (int i = 0; i < n; ++i) else_ifs += " else if a { b = 1 + 2 + 3 }";
    else_ifs += " else { c = 1 }";
    auto long_else_if = parse(else_ifs);
    ASSERT_TRUE(long_else_if) << long_else_if.error().display();
    EXPECT_LE(long_else_if->statements[0].height(), 6u);

    // Parentheses, unary minus, braces and array brackets each nest once per character, so 100000
    // of any of them exceed the limit.
    EXPECT_TRUE(fails_too_deep("x = " + std::string(n, '(') + "1" + std::string(n, ')')));
    EXPECT_TRUE(fails_too_deep("x = " + std::string(n, '-') + "1"));
    EXPECT_TRUE(fails_too_deep(std::string(n, '{') + std::string(n, '}')));
    EXPECT_TRUE(fails_too_deep("x = " + std::string(n, '[') + std::string(n, ']')));

    std::string suffixes = "x = a";
    // Suffixes, unlike binary chains, nest: each `.b` or `()` wraps the whole expression before it
    // as its base.
    for (int i = 0; i < n; ++i) suffixes += ".b";
    EXPECT_TRUE(fails_too_deep(suffixes));
    std::string calls = "f";
    for (int i = 0; i < n; ++i) calls += "()";
    EXPECT_TRUE(fails_too_deep(calls));

    std::string ternaries = "x = a";
    // Ternaries associate to the right, so each added `? b : c` nests inside the previous false
    // branch.
    for (int i = 0; i < n; ++i) ternaries += " ? b : c";
    EXPECT_TRUE(fails_too_deep(ternaries));

    // An else branch that is a block nests; so does an if inside a then branch.
    std::string else_blocks = "if a {}";
    // n / 10 gives 10000 levels, each an else block holding another if.
    for (int i = 0; i < n / 10; ++i) else_blocks += " else { if a {}";
    EXPECT_TRUE(fails_too_deep(else_blocks + std::string(n / 10, '}')));

    // Every construct that nests, opened again and again: the depth limit ends each of them.
    struct Opener {
        const char* once;
        const char* repeated;
    };
    const Opener openers[] = {
        {"", "for ("}, {"x = ", "function () { return "}, {"", "if a "}, {"", "while a "}, {"", "repeat a "},
        {"", "with a "}, {"", "try "}, {"", "switch a { case 1: "}, {"", "switch a { default: "}, {"x = ", "{a: "},
        {"", "f("}, {"x = ", "a["}, {"x = ", "a[? "}, {"x = ", "argument["}, {"x = ", "new f("},
        {"x = ", "a ? "}, {"x = ", "!"}, {"x = ", "++"}, {"x = ", "1 + 2 * ("},
        {"x = ", "a or b and c | d ^ e & f == g < h << i + j * ("}, {"enum E { A = ", "("}, {"var a = ", "["},
        {"throw ", "["}, {"return ", "["}, {"function f(a = ", "function (a = "}, {"", "for (;;) "},
        {"", "for (; a; ) "}, {"for (var a = ", "["}, {"x = ", "function () : f("},
    };
    for (const Opener& o : openers) {
        std::string text = o.once;
        // Each opener is repeated 10000 times with nothing closed. The parse must still report
        // TooDeep rather than an end-of-stream error, so the depth check comes first.
        for (int i = 0; i < n / 10; ++i) text += o.repeated;
        auto r = parse(text);
        // The text is parsed again only to show what came back if the check failed.
        EXPECT_TRUE(fails_too_deep(text)) << o.repeated << " -> " << (r ? std::string("ok") : r.error().display());
    }

    // Chains nested inside groups add up: each level's chain makes its subtree taller.
    std::string nested_chains = "x = ";
    // 400 levels of `(1 + 1 + ` fail, while 100 levels of `(1 + ` pass below, because each level's
    // chain adds height on top of the group.
    for (int i = 0; i < 400; ++i) nested_chains += "(1 + 1 + ";
    nested_chains += "1" + std::string(400, ')');
    EXPECT_TRUE(fails_too_deep(nested_chains));

    // Long flat lists and long statement lists are fine.
    std::string list = "x = [";
    for (int i = 0; i < n; ++i) list += "1, ";
    // An array literal may end with a comma before `]`, unlike an index list such as `a[1, ]`.
    EXPECT_TRUE(parse(list + "]"));
    std::string chunk;
    for (int i = 0; i < n; ++i) chunk += "a = 1\n";
    EXPECT_TRUE(parse(chunk));

    // Just below the limit every tree stays within it.
    std::string deep = "x = ";
    // 100 levels of `(1 + ` are accepted, and the tree's measured height stays within
    // kMaxTreeHeight. Any tree the parser accepts therefore keeps to the bound that later
    // recursive passes rely on.
    for (int i = 0; i < 100; ++i) deep += "(1 + ";
    deep += "1" + std::string(100, ')');
    auto ok = parse(deep);
    ASSERT_TRUE(ok);
    EXPECT_LE(ok->statements[0].height(), kMaxTreeHeight);
}

TEST_F(ParserTest, CopiesAreDeepAndShareNames) {
    auto r = parse("x = f(a.b, [1, {c: 2}])");
    ASSERT_TRUE(r);
    // Copying a Block copies the whole tree: the dumps match while the nodes are distinct objects.
    Block copy = *r;
    EXPECT_EQ(dump(copy), dump(*r));
    auto* original_call = r->statements[0].as<stmt::Assignment>()->value->as<Call>();
    auto* copied_call = copy.statements[0].as<stmt::Assignment>()->value->as<Call>();
    EXPECT_NE(original_call->base.get(), copied_call->base.get());
    // Interned names are not duplicated; both copies point at the same name.
    EXPECT_EQ(original_call->base->as<expr::Identifier>()->name, copied_call->base->as<expr::Identifier>()->name);
}

}  // namespace
}  // namespace anvil::compiler
