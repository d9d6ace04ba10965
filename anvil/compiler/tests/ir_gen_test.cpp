/*
 * Golden and direct tests for lowering parsed scripts to IR with ir_gen. IrGolden cases each print
 * a header, the source and the IR text or an error line. Each case is then lowered again so every
 * verifier can check the function before and after SSA conversion, and each group's text is
 * compared with one golden file at the end. Error cases assert the kind and the exact source span
 * of each IrGenError. A last test lowers the tallest trees the parser accepts on a thread with a
 * small native stack.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/compiler/tests/ir_gen_support.hpp"
#include "anvil/compiler/tests/verify_support.hpp"
#include "anvil/util/testing/golden.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::compiler {
namespace {

using testing::IrTest;

// One golden case: a label for the header, the script to lower, and the lowering flags, which stay
// default-constructed unless a case gives its own.
struct Case {
    const char* name;
    const char* source;
    IrFlags flags = {};
};

// These two differ only in their first two flags; the third and fourth allow constructors and
// try/catch, as the error cases with no_constructors and no_try show. kScoped is used for block
// scoping and kCapture for closure capture.
constexpr IrFlags kScoped{true, false, true, true};
constexpr IrFlags kCapture{false, true, true, true};

// The path is built from the source directory, so it does not depend on the working directory the
// test runs in.
std::string golden_path(const std::string& file) {
    return anvil::test_support::source_dir() + "/anvil/compiler/tests/golden/" + file;
}

// Each flag prints as 0 or 1 in the order block_scoping, closure_capture, allow_constructors,
// allow_try_catch; kScoped, for example, prints as "1011".
std::string flags_text(IrFlags f) {
    return std::to_string(f.block_scoping) + std::to_string(f.closure_capture) + std::to_string(f.allow_constructors) +
           std::to_string(f.allow_try_catch);
}

class IrGolden : public IrTest {
protected:
    // Collects one text for every case and compares it with the golden file once, after the loop,
    // so one file holds the whole group.
    void check(const std::string& file, const std::vector<Case>& cases) {
        std::string out;
        for (const Case& c : cases) {
            // The header records the flags as well as the name, so a golden entry shows which
            // flags produced it.
            out += "=== " + std::string(c.name) + " (flags " + flags_text(c.flags) + ")\n";
            out += c.source;
            out += "\n---\n";
            // A case that fails to lower still gets an "error: ..." line in the golden text in
            // place of IR.
            out += ir_text(c.source, c.flags);
            // The lowered function passes every verifier, and still does in SSA form.
            auto f = lower(c.source, c.flags);
            // A failing case has nothing to verify, and its error text is already in the output.
            if (!f) continue;
            EXPECT_EQ(testing::verify_all(*f), "") << c.name << "\n" << ir::display(*f);
            // convert_to_ssa changes f in place, so the second verify_all checks the SSA form of
            // the same function.
            testing::convert_to_ssa(*f);
            EXPECT_EQ(testing::verify_all(*f), "") << c.name << " in SSA form\n" << ir::display(*f);
        }
        testing::expect_golden(golden_path(file), out);
    }
};

TEST_F(IrGolden, Statements) {
    check("statements.ir",
          {
              {"empty and block", "; { a = 1; }"},
              {"var", "var a = 1, b; b = a; var a = 2;"},
              {"var value sees the outer name", "var a = 1; { var a = a + 1; }"},
              {"static constant and lazy", "static s = 1 + 2, u; static t = f(); return s + t;"},
              {"assignment forms", "x = 1; x += f(); y ?\?= g(); o.a = 2; o.b[1, 2] *= 3; magic = 4; gv = 5; gv |= 6;"},
              {"if", "if (a) { b = 1; }"},
              {"if else", "if a b = 1; else b = 2;"},
              {"while with break and continue", "while (i < 10) { if (i == 5) break; i += 1; continue; }"},
              {"for", "for (var i = 0; i < 3; i++) { f(i); }"},
              {"for omitted parts", "for (;;) { break; }"},
              {"repeat", "repeat (3) { f(); }"},
              {"switch", "switch (x) { case 1: a = 1; case 2: a = 2; break; default: a = 3; }"},
              {"switch with only a default", "switch (x) { default: a = 3; }"},
              {"switch without default", "switch (x) { case \"a\": f(); }"},
              {"nested function declaration", "function f(a, b = 2) { return a + b; } f(1);"},
              {"throw and code after it", "throw \"boom\"; f();"},
              {"return forms", "if (a) return; return 1;"},
              {"call and increment statements", "f(1, 2); o.m(); i++; --o.x; ++a[1];"},
          });
}

TEST_F(IrGolden, Expressions) {
    check("expressions.ir",
          {
              {"constants", "x = undefined; x = true; x = 1; x = 1.5; x = 1e20; x = \"s\\n\\\"q\\\"\";"},
              {"global self other", "x = global; x = self; x = other;"},
              {"identifiers", "var l = 1; x = l; x = field; x = gv; x = magic; x = ro_magic; x = (l);"},
              {"unary", "x = !a; x = -a; x = ~a;"},
              {"binary", "x = a + b - c * d / e % f mod g div h; x = a == b != c; x = a < b <= c > d >= e;"
                         " x = a ^^ b; x = a & b | c ^ d; x = a << 1 >> 2;"},
              {"and", "x = a && b;"},
              {"or", "x = a || f();"},
              {"null coalesce", "x = a ?? f();"},
              {"ternary", "x = a ? 1 : 2;"},
              {"object literal", "x = {a, b: 2, m: function() { return self; }};"},
              {"array literal", "x = [10, 20];"},
              {"function expression", "x = function(a) { return a; };"},
              {"calls", "x = o.m(1); x = (o.m)(1); x = new C(2); x = f()(3);"},
              {"index", "x = a[1]; x = a[? \"k\"]; x = a[# 1, 2];"},
              {"arguments", "x = argument[1]; x = argument_count;"},
              {"increments as values", "var i = 0; x = i++; x = ++i; x = o.f--;"},
          });
}

// Most cases use kScoped. The unflagged ones show that, with block scoping off, two vars of one
// name in separate branches are accepted, and that with capture off a parent's local is lowered as
// a field.
TEST_F(IrGolden, Scoping) {
    check("scoping.ir",
          {
              {"var in a loop body", "while (a) { var v = 1; f(v); }", kScoped},
              {"inner var hides outer", "var v = 1; { var v = 2; f(v); } f(v);", kScoped},
              {"break out of nested blocks", "while (a) { var x = 1; { var y = 2; if (b) { break; } } }", kScoped},
              {"if with a bare var", "if (a) var v = 1;", kScoped},
              {"for closes its variables after the loop", "for (var i = 0; i < 2; i += 1) { var j = i; }", kScoped},
              {"switch case scopes", "switch (x) { case 1: var a = 1; default: var b = 2; }", kScoped},
              {"two vars of one name without block scoping", "if (a) { var v = 1; } else { var v = 2; } f(v);"},
              {"capture off: a local of the parent is a field", "var v = 1; f = function() { return v; };"},
              {"capture on", "var v = 1; var w = 2; f = function(a) { w = a; return v; };", kCapture},
              {"capture on, scoped", "var v = 1; { var w = 2; f = function() { return v + w; }; }",
               IrFlags{true, true, true, true}},
              {"parameter defaults", "f = function(a, b = a + 1) { return b; };"},
          });
}

// Constructor cases cover static declarations, a call to an inherited parent with arguments, and a
// nested function that reads a static with capture on.
TEST_F(IrGolden, Constructors) {
    check("constructors.ir",
          {
              {"statics and fields", "C = function(a) constructor { static count = 0; static make = function() { return 1; };"
                                     " self.a = a; count += 1; m = function() { return self; }; };"},
              {"inherit", "C = function(a) : P(a, 2) constructor { self.b = a; return; };"},
              {"nested function reaches a static", "C = function() constructor { static s = 1; f = function() { return s; }; };",
               kCapture},
              {"nested constructor declaration", "function Point(x, y) constructor { self.x = x; self.y = y; }"},
          });
}

TEST_F(IrGolden, TryAndWith) {
    check("try_with.ir",
          {
              {"try catch", "try { f(); } catch (e) { g(e); }"},
              {"try with return break and continue", "while (a) { try { if (b) return 1; if (c) break; continue; } catch (e) {} }"},
              {"try inside a constructor", "C = function() constructor { try { return; } catch (e) {} };"},
              {"nested try", "try { try { return 2; } catch (e) {} } catch (e) {}"},
              {"try sees locals", "var v = 1; try { v = 2; } catch (e) { v = e; }"},
              {"with", "with (o) { x = 1; if (a) break; continue; }"},
              {"with scoped", "with (o) { var v = self; }", kScoped},
          });
}

// lower_function lowers one declaration rather than a chunk; the result keeps the declared name in
// its reference and has one parameter per declared parameter.
TEST_F(IrTest, ExportedFunctionLowersWithItsName) {
    ast::Block block = parse("function add(a, b) { return a + b; }");
    auto* decl = block.statements.at(0).as<ast::stmt::Function>();
    ASSERT_NE(decl, nullptr);
    auto f = ir_gen::lower_function({}, names, resolver, *decl);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->num_parameters, 2u);
    std::string text = ir::display(*f);
    // The span 0..36 covers the whole declaration, whose text is 36 characters long.
    EXPECT_NE(text.find("reference: Named(\"add\", Span { start: 0, end: 36 })"), std::string::npos) << text;
    EXPECT_NE(text.find("return(I"), std::string::npos) << text;
}

// The same declaration fails or lowers depending only on the flags: with allow_constructors off it
// gives ConstructorsNotAllowed, with default flags it lowers.
TEST_F(IrTest, ExportedConstructorNeedsConstructorsAllowed) {
    ast::Block block = parse("function C() constructor { self.a = 1; }");
    auto* decl = block.statements.at(0).as<ast::stmt::Function>();
    ASSERT_NE(decl, nullptr);
    auto f = ir_gen::lower_function(IrFlags{false, false, false, true}, names, resolver, *decl);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind, IrGenErrorKind::ConstructorsNotAllowed);
    // 0..40 is the full 40-character declaration, not just the constructor keyword.
    EXPECT_EQ(f.error().span, util::Span(0, 40));
    EXPECT_TRUE(ir_gen::lower_function({}, names, resolver, *decl));
}

struct ErrorCase {
    const char* source;
    IrGenErrorKind kind;
    // The source text the error's span covers, found from the end; text before a '|' only
    // locates it.
    const char* at;
    // Default-constructed unless a case switches off constructors or try/catch.
    IrFlags flags = {};
};

// Each case must fail with the given kind, and its span must equal where `at` sits in the source.
TEST_F(IrTest, EveryErrorKindHasItsTextAndSpan) {
    // Both sets keep the first two flags off; no_constructors leaves only try/catch allowed and
    // no_try only constructors.
    const IrFlags no_constructors{false, false, false, true};
    const IrFlags no_try{false, false, true, false};
    const std::vector<ErrorCase> cases = {
        {"if (a) { enum E { A } }", IrGenErrorKind::MisplacedExport, "enum E { A }"},
        {"if (a) { globalvar g; }", IrGenErrorKind::MisplacedExport, "g"},
        {"f = function() constructor {};", IrGenErrorKind::ConstructorsNotAllowed, "function() constructor {}",
         no_constructors},
        {"function C() constructor {}", IrGenErrorKind::ConstructorsNotAllowed, "function C() constructor {}",
         no_constructors},
        {"try { f(); } catch (e) {}", IrGenErrorKind::TryCatchNotAllowed, "try { f(); } catch (e) {}", no_try},
        {"var Color = 1;", IrGenErrorKind::DeclarationNotPermitted, "Color"},
        {"f = function(Color) {};", IrGenErrorKind::DeclarationNotPermitted, "Color"},
        {"try {} catch (Color) {}", IrGenErrorKind::DeclarationNotPermitted, "Color"},
        {"function Color() {}", IrGenErrorKind::DeclarationNotPermitted, "Color"},
        {"static Color = 1;", IrGenErrorKind::DeclarationNotPermitted, "Color"},
        {"ro_magic = 1;", IrGenErrorKind::ReadOnlyMagic, "ro_magic"},
        {"ro_magic += 1;", IrGenErrorKind::ReadOnlyMagic, "ro_magic"},
        {"ro_magic++;", IrGenErrorKind::ReadOnlyMagic, "ro_magic"},
        {"x = --ro_magic;", IrGenErrorKind::ReadOnlyMagic, "ro_magic"},
        {"C = function() constructor { if (a) { static s = 1; } };", IrGenErrorKind::ConstructorStaticNotTopLevel,
         "static s = 1"},
        {"C = function() constructor { static s; };", IrGenErrorKind::ConstructorStaticNotInitialized, "static s"},
        {"C = function() constructor { static s = 1; static t = 2, s = 3; };", IrGenErrorKind::ConstructorStaticNotUnique,
         "static t = 2, s = 3"},
        {"var a = 1; static a = 2;", IrGenErrorKind::BadVariableRedeclaration, "static |a"},
        {"static a = 1; var a = 2;", IrGenErrorKind::BadVariableRedeclaration, "var |a"},
        {"C = function() constructor { return 1; };", IrGenErrorKind::CannotReturnValue, "return 1"},
        {"C = function() constructor { try { return 1; } catch (e) {} };", IrGenErrorKind::CannotReturnValue,
         "return 1"},
        {"break;", IrGenErrorKind::BreakWithNoTarget, "break"},
        {"try { break; } catch (e) {}", IrGenErrorKind::BreakWithNoTarget, "break"},
        {"while (a) { try { try { break; } catch (e) {} } catch (e) {} }", IrGenErrorKind::BreakWithNoTarget, "break"},
        {"f = function() { while (a) { g = function() { break; }; } };", IrGenErrorKind::BreakWithNoTarget, "break"},
        {"continue;", IrGenErrorKind::ContinueWithNoTarget, "continue"},
        {"switch (a) { case 1: continue; }", IrGenErrorKind::ContinueWithNoTarget, "continue"},
        {"try { continue; } catch (e) {}", IrGenErrorKind::ContinueWithNoTarget, "continue"},
        {"C = function() constructor { static s = 1; var s = 2; };", IrGenErrorKind::ConstructorStaticRedeclared, "var |s"},
        {"C = function() constructor { static s = 1; try {} catch (s) {} };",
         IrGenErrorKind::ConstructorStaticRedeclared, "(|s"},
    };
    for (const ErrorCase& c : cases) {
        std::string source = c.source;
        auto r = lower(source, c.flags);
        // For a source that starts with "function C" (rfind at position 0 is a starts-with test),
        // the chunk result is replaced by lowering that declaration alone with lower_function.
        // This is the path ExportedConstructorNeedsConstructorsAllowed checks; the expression form
        // "f = function() constructor {}" stays on the chunk path.
        if (c.kind == IrGenErrorKind::ConstructorsNotAllowed && source.rfind("function C", 0) == 0) {
            ast::Block block = parse(source);
            r = ir_gen::lower_function(c.flags, names, resolver, *block.statements.at(0).as<ast::stmt::Function>());
        }
        ASSERT_FALSE(r) << source;
        EXPECT_EQ(r.error().kind, c.kind) << source << ": " << r.error().debug();
        std::string marked = c.at;
        // The text before a bar only locates the span, so its length becomes skip, and the bar is
        // removed before searching.
        size_t bar = marked.find('|');
        size_t skip = bar == std::string::npos ? 0 : bar;
        if (bar != std::string::npos) marked.erase(bar, 1);
        // Example: for "static a = 1; var a = 2;" with "var |a", skip is 4, the marker "var a" is
        // found at 14, so at is 18 and the expected span is 18..19, only the second a.
        size_t at = source.rfind(marked) + skip;
        EXPECT_EQ(r.error().span, util::Span(at, at + marked.size() - skip)) << source << ": " << r.error().debug();
    }
}

// display gives the message for users, while debug gives a struct-like form that names the kind
// and prints the span's fields.
TEST_F(IrTest, ErrorTextsAndDebugForms) {
    IrGenError e{IrGenErrorKind::TryCatchNotAllowed, util::Span(3, 9)};
    EXPECT_EQ(e.display(), "try / catch blocks are not permitted");
    EXPECT_EQ(e.debug(), "IrGenError { kind: TryCatchNotAllowed, span: Span { start: 3, end: 9 } }");
    const std::vector<std::pair<IrGenErrorKind, std::string>> texts = {
        {IrGenErrorKind::MisplacedExport, "export statements are only allowed at the top-level"},
        {IrGenErrorKind::ConstructorsNotAllowed, "constructor functions are not permitted"},
        {IrGenErrorKind::DeclarationNotPermitted, "declaration with the given name is not permitted"},
        {IrGenErrorKind::ReadOnlyMagic, "assignment to read-only magic value"},
        {IrGenErrorKind::ConstructorStaticNotTopLevel,
         "static variables in constructors must be at the top-level of the function block"},
        {IrGenErrorKind::ConstructorStaticNotInitialized, "static variables in constructors must be initialized"},
        {IrGenErrorKind::ConstructorStaticNotUnique, "static variable in constructor does not have a unique name"},
        {IrGenErrorKind::BadVariableRedeclaration,
         "block scoping is disabled and a variable is redeclared with an incompatible kind"},
        {IrGenErrorKind::CannotReturnValue, "function not allowed to have a return statement with an argument"},
        {IrGenErrorKind::BreakWithNoTarget, "break statement with no target"},
        {IrGenErrorKind::ContinueWithNoTarget, "continue statement with no target"},
    };
    // The message depends only on the kind, so each error is built with an empty span.
    for (const auto& [kind, text] : texts) EXPECT_EQ((IrGenError{kind, {}}.display()), text);
}

// Forms next to the error cases that must still lower. They include a break in a switch case and a
// bare return in a constructor. They also include a value return inside try in a plain function, a
// break in a try placed directly in a loop, and repeated var declarations with block scoping off.
TEST_F(IrTest, AcceptedForms) {
    // Forms that must lower without error.
    for (const char* source : {
             "switch (a) { case 1: break; }",
             "C = function() constructor { return; };",
             "f = function() { try { return 1; } catch (e) {} };",
             "while (a) { try { break; } catch (e) {} }",
             "var a = 1; var a = 2;",
             "var a = 1; { var a = 2; }",
         }) {
        auto r = lower(source);
        EXPECT_TRUE(r) << source << ": " << (r ? "" : r.error().debug());
    }
    // With block scoping a second declaration in one scope is a new variable.
    auto scoped = lower("var a = 1; var a = 2; static s = 1; var s = 2;", kScoped);
    ASSERT_TRUE(scoped);
    // Four variables: both declarations of a, the static s and the var s. The unscoped "static a;
    // var a" pairing gives BadVariableRedeclaration instead.
    EXPECT_EQ(scoped->variables.size(), 4u);
}

// TableGlobalResolver classifies names from an enum set, an export set and a magic set. pcall is
// in neither name set, so its ReadOnlyMagic kind comes from the core magics. Lowering through the
// table then rejects assigning to it, as lowering with TestResolver does.
TEST_F(IrTest, NamesClassifyThroughTheMagicSet) {
    vm::MagicSet* magics = vm::MagicSet::core(cx());
    NameSet enum_names{names.intern("E")}, export_names{names.intern("g")};
    TableGlobalResolver table(&enum_names, &export_names, magics);
    EXPECT_EQ(table.global_kind(names.intern("pcall")), GlobalKind::ReadOnlyMagic);
    EXPECT_EQ(table.global_kind(names.intern("g")), GlobalKind::ExportName);
    EXPECT_EQ(table.global_kind(names.intern("other_name")), GlobalKind::NotGlobal);
    // An enum name cannot be declared, while an export name such as g can.
    EXPECT_FALSE(table.declaration_allowed(names.intern("E")));
    EXPECT_TRUE(table.declaration_allowed(names.intern("g")));
    auto r = ir_gen::lower_chunk({}, names, table, parse("pcall = 1;"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IrGenErrorKind::ReadOnlyMagic);
}

}  // namespace
}  // namespace anvil::compiler

namespace anvil::compiler {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer is recognised either through a predefined macro or through the __has_feature
// check.
#define ANVIL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ANVIL_TEST_ASAN 1
#endif
#endif

#if defined(ANVIL_TEST_ASAN)
// 8 MiB under the sanitizer and 1 MiB (1,048,576 bytes) otherwise.
constexpr size_t kSmallStack = size_t(8) << 20;  // sanitizer frames are several times larger
#else
constexpr size_t kSmallStack = size_t(1) << 20;
#endif

// Runs `f` on a thread with a small native stack.
template <class F>
void on_small_stack(size_t bytes, F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Only the new thread gets this stack size; the thread running the test keeps its own.
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes; the
    // callable reaches it through the void* argument.
    auto trampoline = [](void* p) -> void* {
        (*static_cast<F*>(p))();
        return nullptr;
    };
    // f is passed by address and lives in this frame; pthread_join waits for the thread, so f
    // outlives every use of it.
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The tallest trees the parser accepts lower within a small stack: the lowering recurses once per
// tree level with small frames.
TEST_F(IrTest, TallestTreesLowerOnASmallStack) {
    // Eight levels below the parser's limit. The if source repeats depth/2 times and the function
    // source depth/4 times, and each must still parse, which the check below enforces.
    const int depth = int(ast::kMaxTreeHeight) - 8;
    // With depth d the expression is d parentheses around 1; for d = 2 it would be "x = ((1));".
    std::string nested_expr = "x = " + std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')') + ";";
    std::string nested_if;
    for (int i = 0; i < depth / 2; ++i) nested_if += "if (a) { ";
    nested_if += "f();";
    for (int i = 0; i < depth / 2; ++i) nested_if += " }";
    std::string nested_fn = "x = ";
    for (int i = 0; i < depth / 4; ++i) nested_fn += "function() { return ";
    nested_fn += "1";
    for (int i = 0; i < depth / 4; ++i) nested_fn += "; }";
    nested_fn += ";";
    for (const std::string& source : {nested_expr, nested_if, nested_fn}) {
        ast::Block block = parse(source);
        // parse reports failures with ADD_FAILURE and returns an empty block, so an empty block
        // stops the test here.
        ASSERT_FALSE(block.statements.empty());
        bool ok = false;
        // ok is captured by reference and written on the small-stack thread; the join in
        // on_small_stack comes before it is read. All four flags are on, so the scoping and
        // capture paths run too.
        on_small_stack(kSmallStack, [&] {
            ok = ir_gen::lower_chunk(IrFlags{true, true, true, true}, names, resolver, block).has_value();
        });
        // Only the first 40 characters are printed, since the sources are very long.
        EXPECT_TRUE(ok) << source.substr(0, 40);
    }
}

}  // namespace
}  // namespace anvil::compiler
