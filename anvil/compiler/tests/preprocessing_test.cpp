/*
 * Tests adding source chunks to a compile input. Each successful add lexes the text, records a
 * source map and sets the default parse settings. A lexing failure returns an error naming the
 * chunk and a one-based line, and it leaves the input unchanged. Token payloads and chunk names
 * stay interned and readable after repeated full collections.
 */
#include "anvil/compiler/front_end/preprocessing.hpp"

#include "anvil/compiler/tests/support.hpp"

namespace anvil::compiler {
namespace {

class ChunkTest : public testing::CompilerTest {
protected:
    // The compile input is bound to the fixture's context, which is also where the test strings
    // are interned.
    CompileInput input{cx()};
};

TEST_F(ChunkTest, AddingLexesAndRecordsTheSourceMap) {
    ASSERT_TRUE(preprocessing::add_chunk(input, "##synthetic_gml", "#macro A 1\n"));
    // The text holds a two-byte UTF-8 character and one CRLF break, so the source map records
    // exactly one line start.
    ASSERT_TRUE(preprocessing::add_chunk(input, "scripts/a.gml", "x = \"\xC3\xA9\"\r\ny = 2"));
    ASSERT_EQ(input.chunks.size(), 2u);
    const Chunk& c = input.chunks[1];
    EXPECT_EQ(c.source_map->name_view(), "scripts/a.gml");
    EXPECT_EQ(c.source_map->line_starts(), (std::vector<uint64_t>{8}));
    EXPECT_EQ(c.tokens.back().kind, TokenKind::Eof);
    // The Eof token sits at the end of the second line and line_number gives 1 for it, so this
    // lookup counts from zero.
    EXPECT_EQ(c.source_map.line_number(c.tokens.back().span.start), 1u);
    EXPECT_FALSE(c.parse_settings.mandatory_semicolons);
    EXPECT_TRUE(c.parse_settings.allow_new);
    EXPECT_TRUE(c.parse_settings.allow_accessors);
    EXPECT_TRUE(c.export_functions);
}

TEST_F(ChunkTest, LexErrorsNameChunkAndLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"##synthetic_gml", "x = `", "unexpected character: '`' at ##synthetic_gml:1"},
        {"one_line.gml", "a = 1; b = 2; c = \"open", "expected matching '\"' for string at one_line.gml:1"},
        {"twelve.gml", "\n\n\n\n\n\n\n\n\n\n\nx = \"a\\qb\"", "invalid string escape char 'q' at twelve.gml:12"},
        {"crlf.gml", "a\r\n\xC3\xA9\xC3\xA9 = 1", "unexpected character: '\xC3\xA9' at crlf.gml:2"},
        {"wide.gml", "s = \"\xE2\x82\xAC\xE2\x82\xAC\"\n#region", "no such # directive \"#region\" at wide.gml:2"},
    };
    for (const Case& c : cases) {
        auto r = preprocessing::add_chunk(input, c.name, c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().display(), c.message);
    }
    EXPECT_TRUE(input.chunks.empty());  // failing chunks add nothing
}

// The compile input keeps its names and source maps alive across safe points.
TEST_F(ChunkTest, NamesAndSourceMapsSurviveCollection) {
    ASSERT_TRUE(preprocessing::add_chunk(input, "keep.gml", "some_long_identifier_name = \"some string text\""));
    // Three full collections run with no other reference to the chunk's strings than the compile
    // input.
    for (int i = 0; i < 3; ++i) interp.collect_all();
    const Chunk& c = input.chunks[0];
    EXPECT_EQ(c.source_map->name_view(), "keep.gml");
    EXPECT_EQ(c.tokens[0].payload->view(), "some_long_identifier_name");
    // After collection the payload is still the same interned string that a fresh interning
    // returns.
    EXPECT_EQ(c.tokens[0].payload, vm::intern_string(cx(), "some_long_identifier_name"));
    // Token 2 is the string literal, after the identifier and the `=`.
    EXPECT_EQ(c.tokens[2].payload->view(), "some string text");
}

}  // namespace
}  // namespace anvil::compiler
