/*
 * Tests enum evaluation and the replacement of enum references in the front end. The Enums fixture
 * feeds chunks to a fresh CompileInput and runs the whole front end. It renders either the
 * evaluated enum table or the replaced syntax tree as text for comparison with expected strings.
 * Table cases cover implicit numbering, constant expressions, references across enums and each
 * evaluation error's message. Other tests check where replacement happens, the span and indexes an
 * error carries, and how EnumSet::extend merges two sets.
 */
#include "anvil/compiler/front_end/enums.hpp"

#include "anvil/compiler/front_end/enum_references.hpp"
#include "anvil/compiler/tests/front_end_support.hpp"

namespace anvil::compiler {
namespace {

class Enums : public testing::FrontEndTest {
protected:
    // The compile's enums as "E { A = 0; B = 1; }", or the error.
    std::string enums_of(const std::vector<std::string>& chunks) {
        // A fresh input on each call keeps one table case's chunks and enums from leaking into the
        // next.
        input = std::make_unique<CompileInput>(cx());
        for (size_t i = 0; i < chunks.size(); ++i)
            if (!preprocessing::add_chunk(*input, "c" + std::to_string(i) + ".gml", chunks[i])) return "lex error";
        auto out = run();
        if (!out) return out.error().display();
        std::string s;
        // Enums print in table order, each followed by a space, so every expected string ends in
        // "} ".
        for (const EvaluatedEnum& e : out->enums.enums()) {
            s += std::string(e.name.inner->view()) + " {";
            for (const EvaluatedVariant& v : e.variants) s += " " + std::string(v.name.inner->view()) + " = " + std::to_string(v.value) + ";";
            s += " } ";
        }
        return s;
    }

    // The chunk after `enum Color { Red, Green = 5 }`, dumped, or the error.
    std::string resolved(const std::string& text) {
        // Chunk 0 always defines Color, so the tested text is chunk 1, and dump offsets count from
        // the start of a.gml.
        input = std::make_unique<CompileInput>(cx());
        add("colors.gml", "enum Color { Red, Green = 5 }");
        add("a.gml", text);
        auto out = run();
        if (!out) return out.error().display();
        return ast::dump(out->chunks[1].block);
    }
};

TEST_F(Enums, VariantValues) {
    struct Case {
        std::vector<std::string> chunks;
        std::string result;
    };
    // A variant without a value is the previous value plus one: "A = 5, B, C = 1, D" gives 5, 6,
    // 1, 2. B after the largest int64 wraps to the smallest. References to a later enum or a later
    // variant resolve. Error indexes count enums and variants from zero.
    const Case cases[] = {
        {{"enum E { A, B, C }"}, "E { A = 0; B = 1; C = 2; } "},
        {{"enum E { A = 5, B, C = 1, D }"}, "E { A = 5; B = 6; C = 1; D = 2; } "},
        {{"enum E { A = F.X + 1 }", "enum F { X = 10 }"}, "E { A = 11; } F { X = 10; } "},
        {{"enum E { A = E.B, B = 1 }"}, "E { A = 1; B = 1; } "},
        {{"enum E { A = 9223372036854775807, B }"}, "E { A = 9223372036854775807; B = -9223372036854775808; } "},
        {{"enum E { A = (1 + 2) * 3 div 2, B = -A_MACRO, C = 7 % 3 }\n#macro A_MACRO 4"},
         "E { A = 4; B = -4; C = 1; } "},
        {{"enum E { A = true ? 3 : x }"}, "E { A = 3; } "},
        {{"enum E { A = E.B, B = E.A }"}, "enum error: enum #0 variant #1 variant depends on itself recursively at c0.gml:1"},
        {{"enum E { A = E.A }"}, "enum error: enum #0 variant #0 variant depends on itself recursively at c0.gml:1"},
        {{"enum E { A = 1.5 }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A = \"x\" }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A = true }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A = E.Z }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A = E }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A = 1 div 0 }"}, "enum error: enum #0 variant #0 variant value is not a constant integer at c0.gml:1"},
        {{"enum E { A, A }"}, "enum error: enum variant name is a duplicate of a previous one at c0.gml:1"},
        {{"enum E { A }\nenum E { B }"}, "enum error: enum name is a duplicate of enum #0 at c0.gml:2"},
        {{"x = 1", "enum E { A }", "\nenum E { B }"}, "enum error: enum name is a duplicate of enum #0 at c2.gml:2"},
    };
    // On failure the first chunk's text is printed to identify the case.
    for (const Case& c : cases) EXPECT_EQ(enums_of(c.chunks), c.result) << c.chunks[0];
}

TEST_F(Enums, ReferencesAreReplacedInPlace) {
    // The replaced reference becomes a Constant with the reference's own span, 4..15 for
    // "Color.Green".
    EXPECT_EQ(resolved("x = Color.Green + 1"),
              "Chunk 0..19\n  Assignment 0..19 Assign\n    place: Identifier 0..1 x\n    Binary 4..19 Add\n"
              "      Constant 4..15 Integer(5)\n      Constant 18..19 Integer(1)\n");
    // A field read on a reference keeps the Field node, with the replaced constant as its base.
    EXPECT_EQ(resolved("x = Color.Green.x"),
              "Chunk 0..17\n  Assignment 0..17 Assign\n    place: Identifier 0..1 x\n    Field 4..17 x 16..17\n"
              "      Constant 4..15 Integer(5)\n");
    // Every expression position is visited: arguments, arrays, object values, conditions, default
    // values, case values and function bodies.
    std::string everywhere = resolved(
        "f(Color.Red, [Color.Red], {a: Color.Red}, Color.Red ? 1 : 2)\n"
        "g = function (p = Color.Green) { switch p { case Color.Green: return Color.Red } }\n"
        "function h() constructor { static s = Color.Green }");
    EXPECT_EQ(everywhere.find("Color"), std::string::npos) << everywhere;
    // Field accesses of other bases and object keys are not references.
    std::string untouched = resolved("x = global.Color + obj.Color\ny = {Color: 1}\nColor = 3\nColor++");
    // Only reads of the enum's own name followed by a variant are replaced. Fields of other bases,
    // object keys, and plain assignment or increment of a Color variable stay as written.
    EXPECT_EQ(untouched,
              "Chunk 0..61\n"
              "  Assignment 0..28 Assign\n    place: Identifier 0..1 x\n    Binary 4..28 Add\n"
              "      Field 4..16 Color 11..16\n        Global 4..10\n      Field 19..28 Color 23..28\n"
              "        Identifier 19..22 obj\n"
              "  Assignment 29..43 Assign\n    place: Identifier 29..30 y\n    Object 33..43\n"
              "      Value 34..39 Color\n        Constant 41..42 Integer(1)\n"
              "  Assignment 44..53 Assign\n    place: Identifier 44..49 Color\n    Constant 52..53 Integer(3)\n"
              "  Postfix 54..61 Increment\n    place: Identifier 54..59 Color\n");
}

TEST_F(Enums, BadReferences) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"x = Color", "enum error: reference to enum with no variant at a.gml:1"},
        {"\nx = Color.Blue", "enum error: reference to enum with an invalid variant at a.gml:2"},
        {"Color.Red = 3", "enum error: reference to enum with no variant at a.gml:1"},
        {"function f(Color) { return Color + 1 }", "enum error: reference to enum with no variant at a.gml:1"},
        {"f(Color,\nColor.Blue)", "enum error: reference to enum with no variant at a.gml:1"},
        {"f(\nColor.Blue, Color)", "enum error: reference to enum with an invalid variant at a.gml:2"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved(c.text), c.error) << c.text;
}

TEST_F(Enums, ErrorSpansAndIndexes) {
    input = std::make_unique<CompileInput>(cx());
    add("a.gml", "enum Color { Red }\nx = Color.Blue");
    auto out = run();
    ASSERT_FALSE(out);
    const auto* e = std::get_if<EnumEvaluationError>(&out.error().kind);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EnumEvaluationErrorKind::BadVariant);
    EXPECT_EQ(e->enum_index, 0u);
    // The span covers all of "Color.Blue". "enum Color { Red }\n" is 19 bytes, and "x = " adds 4,
    // giving 23 to 33.
    EXPECT_EQ(e->span, Span(23, 33));
}

TEST_F(Enums, ExtendRemapsNames) {
    auto name = [&](const char* s) { return SpannedName{names.intern(s), {}}; };
    EnumSet a, b;
    a.insert(EvaluatedEnum{name("E"), {{name("X"), 1}}});
    b.insert(EvaluatedEnum{name("F"), {{name("Y"), 2}}});
    b.insert(EvaluatedEnum{name("E"), {{name("Z"), 3}}});
    // b's enums are appended after a's in b's order, giving E, F, E. Looking up E then yields
    // index 2, b's copy, while a's E stays at index 0. Variant lookups under index 2 see only Z.
    a.extend(b);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.find_enum(names.intern("E")), 2u);
    EXPECT_EQ(a.find_enum(names.intern("F")), 1u);
    EXPECT_EQ(a.find_variant(2, names.intern("Z")), 0u);
    EXPECT_FALSE(a.find_variant(2, names.intern("X")));
}

}  // namespace
}  // namespace anvil::compiler
