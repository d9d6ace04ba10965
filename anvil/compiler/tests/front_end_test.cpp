/*
 * Tests the front end as a whole. Fixture files split into chunks are compiled under a chosen
 * configuration, and the described output or error is compared with golden text files. Table cases
 * pin down the display text of every compile error kind. Further tests cover the macro expansion
 * limit, specials that block enum and export names, predefined enums, and macros carried over from
 * an earlier compile. The last test checks that the output stays readable after the input is
 * dropped and the interpreter collects garbage.
 */
#include "anvil/compiler/front_end.hpp"

#include "anvil/compiler/tests/front_end_support.hpp"

namespace anvil::compiler {
namespace {

class FrontEnd : public testing::FrontEndTest {
protected:
    // Runs a fixture of tests/fixtures/front_end/ and compares what the front end hands on (or
    // its error) with tests/golden/front_end/<golden>.txt.
    void check_fixture(const std::string& fixture, const std::string& config, const std::string& golden) {
        std::string text = testing::read_file("tests/fixtures/front_end/" + fixture + ".gml");
        // An empty read is treated as a missing fixture file.
        ASSERT_FALSE(text.empty()) << fixture;
        input = std::make_unique<CompileInput>(cx());
        // The configuration is set on the fresh input before any chunk is added or the front end
        // runs.
        input->config = config;
        add_chunks(text);
        auto out = run();
        // Errors get an "error: " prefix and a newline so the golden file has the same line shape
        // either way.
        std::string result = out ? describe(*out) : "error: " + out.error().display() + "\n";
        testing::expect_golden("tests/golden/front_end/" + golden + ".txt", result);
    }
};

TEST_F(FrontEnd, MacrosFollowTheActiveConfiguration) {
    // One fixture with two configurations must give two different goldens.
    check_fixture("config_macros", "Default", "config_macros_default");
    check_fixture("config_macros", "Debug", "config_macros_debug");
}

TEST_F(FrontEnd, EnumsAcrossChunks) { check_fixture("cross_chunk_enums", "Default", "cross_chunk_enums"); }

TEST_F(FrontEnd, ErrorsAreReportedWhereTheyWereDefined) {
    check_fixture("recursive_macro", "Default", "recursive_macro");
    check_fixture("recursive_enum", "Default", "recursive_enum");
    check_fixture("builtin_collision", "Default", "builtin_collision");
    check_fixture("synthetic_error", "Default", "synthetic_error");
}

TEST_F(FrontEnd, EveryCompileErrorKindHasItsText) {
    using Chunks = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        Chunks chunks;
        std::string error;
    };
    // A config-prefixed macro such as "Debug:B" takes its own index, so the fourth line duplicates
    // macro #2. A parse error inside a macro body is reported at the line that uses the macro. An
    // enum value error reports the enum's line (7), not the variant's line (11). Functions and
    // globalvars share one export namespace, and an enum's name blocks an export with that name.
    const Case cases[] = {
        {{{"a.gml", "x = 1\nx #macro A 1"}}, "macro error: `#macro` must be at the beginning of a line at a.gml:2"},
        {{{"a.gml", "#macro 5 x"}}, "macro error: bad or missing macro name, must be an identifier at a.gml:1"},
        {{{"a.gml", "\n#macro\nx = 1"}}, "macro error: bad or missing macro name, must be an identifier at a.gml:2"},
        {{{"a.gml", "#macro Default:\n"}}, "macro error: bad or missing macro name, must be an identifier at a.gml:1"},
        {{{"a.gml", "#macro A : 5"}}, "macro error: bad or missing macro name, must be an identifier at a.gml:1"},
        {{{"a.gml", "#macro A 1"}, {"b.gml", "\n#macro A 2"}},
         "macro error: macro name is a duplicate of macro #0 at b.gml:2"},
        {{{"a.gml", "#macro A 1\n#macro B 2\n#macro Debug:B 3\n#macro Debug:B 4"}},
         "macro error: macro name is a duplicate of macro #2 at a.gml:4"},
        {{{"a.gml", "#macro A0 1\n#macro A A"}}, "recursive macro: macro #1 depends on itself recursively at a.gml:2"},
        {{{"a.gml", "#macro A B\n#macro B A"}}, "recursive macro: macro #1 depends on itself recursively at a.gml:2"},
        {{{"a.gml", "x = 1\ny = (2"}}, "parse error: end of token stream, expected ) at a.gml:2"},
        {{{"a.gml", "x = 1\n\ny = 2 +;"}}, "parse error: found ;, expected <grouped expression or name> at a.gml:3"},
        {{{"a.gml", "#macro BAD + ;\nx = 1\ny = BAD"}},
         "parse error: found +, expected <grouped expression or name> at a.gml:3"},
        {{{"a.gml", "enum E { A }"}, {"b.gml", "x = 1\nenum E { B }"}},
         "enum error: enum name is a duplicate of enum #0 at b.gml:2"},
        {{{"a.gml", "enum E { A }\nenum E { B }"}}, "enum error: enum name is a duplicate of enum #0 at a.gml:2"},
        {{{"a.gml", "enum E {\n A,\n A\n}"}}, "enum error: enum variant name is a duplicate of a previous one at a.gml:3"},
        {{{"a.gml", "enum F { X }\n\n\n\n\n\nenum E {\n A,\n\n\n B = 1.5\n}"}},
         "enum error: enum #1 variant #1 variant value is not a constant integer at a.gml:7"},
        {{{"a.gml", "enum E { A = E.B, B = E.A }"}},
         "enum error: enum #0 variant #1 variant depends on itself recursively at a.gml:1"},
        {{{"a.gml", "enum E { A }\nx = E"}}, "enum error: reference to enum with no variant at a.gml:2"},
        {{{"a.gml", "x = 1\ny = E.Z"}, {"b.gml", "enum E { A }"}},
         "enum error: reference to enum with an invalid variant at a.gml:2"},
        {{{"a.gml", "function f() {}"}, {"b.gml", "\nfunction f() {}"}},
         "duplicate export error: export name is a duplicate of item #0 at b.gml:2"},
        {{{"a.gml", "globalvar g;\nfunction g() {}"}},
         "duplicate export error: export name is a duplicate of item #0 at a.gml:2"},
        {{{"a.gml", "enum pcall { A }"}},
         "shadows special error: enum or export `pcall` conflicts with an existing special at a.gml:1"},
        {{{"a.gml", "x = 1\nfunction method() {}"}},
         "shadows special error: enum or export `method` conflicts with an existing special at a.gml:2"},
        {{{"a.gml", "enum E { A }"}, {"b.gml", "\n\nglobalvar E;"}},
         "shadows special error: enum or export `E` conflicts with an existing special at b.gml:3"},
    };
    // On failure the last chunk's text is printed to identify the case.
    for (const Case& c : cases) EXPECT_EQ(error_of_chunks(c.chunks), c.error) << c.chunks.back().second;

    // The two kinds the front end never raises itself: lexing (the bootstrap reports a chunk that
    // fails to lex) and lowering.
    auto lexed = preprocessing::add_chunk(*input, "##synthetic_gml", "x = 1\ny = `");
    ASSERT_FALSE(lexed);
    EXPECT_EQ(lexing_error(lexed.error()).display(), "lex error: unexpected character: '`' at ##synthetic_gml:2");
    // The stored line_number 2 displays as a.gml:3, while debug() prints the stored value
    // unchanged.
    CompileError lowering{IrGenError{IrGenErrorKind::BreakWithNoTarget, Span(4, 9)}, vm::BytesRef("a.gml"), 2};
    EXPECT_EQ(lowering.display(), "IR gen error: break statement with no target at a.gml:3");
    EXPECT_EQ(lowering.debug(),
              "CompileError { kind: IrGen(IrGenError { kind: BreakWithNoTarget, span: Span { start: 4, end: 9 } }), "
              "chunk_name: \"a.gml\", line_number: 2 }");
}

TEST_F(FrontEnd, MacroExpansionHasALimit) {
    // Each level doubles the body: 2^30 tokens if nothing stopped it.
    std::string text = "#macro M0 x\n";
    // M0 is one token and each M_i holds two copies of M_(i-1), so M_i expands to 2^i tokens. Only
    // the message prefix is checked because the reported line is not fixed here.
    for (int i = 1; i <= 30; ++i)
        text += "#macro M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    std::string error = error_of_chunks({{"big.gml", text}});
    EXPECT_EQ(error.rfind("macro error: macro expansion exceeds 4194304 tokens at big.gml:", 0), 0u) << error;

    // Many uses of a large macro in one chunk.
    std::string uses = "#macro M0 x\n";
    for (int i = 1; i <= 20; ++i)
        uses += "#macro M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    for (int i = 0; i < 8; ++i) uses += "M20\n";
    EXPECT_EQ(error_of_chunks({{"uses.gml", uses}}), "macro error: macro expansion exceeds 4194304 tokens at uses.gml:25");
}

TEST_F(FrontEnd, SpecialsIncludeDeclaredGlobalsAndPredefinedEnums) {
    // A declared global is a special, so exporting it as a globalvar is rejected.
    globals.insert(vm::intern_string(cx(), "score"));
    EXPECT_EQ(error_of_chunks({{"a.gml", "globalvar score;"}}),
              "shadows special error: enum or export `score` conflicts with an existing special at a.gml:1");

    // Predefined enums are replaced in every chunk, and their names are specials.
    auto with_predefined = [&](std::string_view text) {
        input = std::make_unique<CompileInput>(cx());
        EvaluatedEnum key{{input->names.intern("Key"), {}}, {}};
        key.variants.push_back({{input->names.intern("Up"), {}}, 38});
        input->predefined_enums.insert(key);
        EXPECT_TRUE(preprocessing::add_chunk(*input, "a.gml", text));
        return run();
    };
    auto out = with_predefined("x = Key.Up");
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(ast::dump(out->chunks[0].block),
              "Chunk 0..10\n  Assignment 0..10 Assign\n    place: Identifier 0..1 x\n    Constant 4..10 Integer(38)\n");
    EXPECT_EQ(out->enums.size(), 1u);
    // The predefined enum is the table's entry 0, so this chunk's enums start at index 1.
    EXPECT_EQ(out->enum_starts, (std::vector<uint64_t>{1}));
    auto shadow = with_predefined("enum Key { Down }");
    ASSERT_FALSE(shadow);
    EXPECT_EQ(shadow.error().display(), "shadows special error: enum or export `Key` conflicts with an existing special at a.gml:1");
    auto bad = with_predefined("x = Key.Left");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "enum error: reference to enum with an invalid variant at a.gml:1");

    // A builtin name is never a macro use inside a body.
    input = std::make_unique<CompileInput>(cx());
    // The chunk block starts at 33, after the 15- and 18-byte macro lines. pcall keeps the span
    // 37..41 of its CALL use.
    add("a.gml", "#macro pcall 1\n#macro CALL pcall\nx = CALL");
    auto macro_out = run();
    ASSERT_TRUE(macro_out);
    EXPECT_EQ(ast::dump(macro_out->chunks[0].block),
              "Chunk 33..41\n  Assignment 33..41 Assign\n    place: Identifier 33..34 x\n    Identifier 37..41 pcall\n");
}

TEST_F(FrontEnd, ThisCompilesMacrosComeBeforeThePredefinedOnes) {
    // The predefined macros come from a separate earlier compile that defines A as 1 and B as 2.
    input->predefined_macros = [&] {
        CompileInput earlier(cx());
        EXPECT_TRUE(preprocessing::add_chunk(earlier, "old.gml", "#macro A 1\n#macro B 2"));
        auto out = compile_front_end(earlier, globals, *magic);
        EXPECT_TRUE(out);
        return out->macros;
    }();
    add("new.gml", "#macro A 10\nx = A + B");
    auto out = run();
    ASSERT_TRUE(out) << out.error().display();
    // The new A (10) wins over the old one, and B still comes from the earlier compile, so the
    // result is 10 + 2.
    EXPECT_EQ(ast::dump(out->chunks[0].block),
              "Chunk 12..21\n  Assignment 12..21 Assign\n    place: Identifier 12..13 x\n    Binary 16..21 Add\n"
              "      Constant 16..17 Integer(10)\n      Constant 20..21 Integer(2)\n");
    EXPECT_EQ(out->macros.size(), 3u);
    // The table holds the two earlier macros followed by this compile's A, so lookup of A yields
    // index 2.
    EXPECT_EQ(out->macro_starts, (std::vector<uint64_t>{2}));
    EXPECT_EQ(out->macros.find(vm::intern_string(cx(), "A")), 2u);
}

TEST_F(FrontEnd, OutputSurvivesCollection) {
    add("a.gml", "enum E { A = 5 }\nfunction f(x) { return x + E.A; }\nglobalvar g;\ny = \"some text\"");
    auto out = run();
    ASSERT_TRUE(out);
    // Dropping the input and collecting repeatedly means the output must keep its own names,
    // source map and string constants reachable.
    input.reset();
    for (int i = 0; i < 3; ++i) interp.collect_all();
    EXPECT_EQ(out->enums.enums()[0].name.inner->view(), "E");
    EXPECT_EQ(export_name(out->exports.items()[0])->view(), "f");
    EXPECT_EQ(out->chunks[0].source_map->name_view(), "a.gml");
    EXPECT_NE(ast::dump(out->chunks[0].block).find("String(\"some text\")"), std::string::npos);
}

}  // namespace
}  // namespace anvil::compiler
