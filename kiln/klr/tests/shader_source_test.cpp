// Shader sources without a context: the import expander, the engine's snippets and the listing
// of a compile error.

#include <gtest/gtest.h>

#include <string>

#include "anvil/util/testing/golden.hpp"
#include "kiln/klr/shader_program.hpp"

namespace kiln::klr {
namespace {

// The golden files live under the source tree, so the path is built from the source directory and
// not the working directory.
std::string golden_path(const char* name) {
    return anvil::test_support::source_dir() + "/kiln/klr/tests/golden/" + name;
}

// The empty-named entry lets a bare "#import" resolve. This frag_header text is the test's own,
// not the engine's.
ShaderSnippets two_snippets() {
    return ShaderSnippets{{"frag_header", "out vec4 FragColor;\n"}, {"", "// the empty name\n"}};
}

TEST(ShaderImports, ExpandNamedSnippets) {
    struct Case {
        const char* name;
        const char* source;
        const char* want;
    };
    // The expected texts pin these rules. The whole source is trimmed, and each line ends in one
    // newline. A matched import line becomes the snippet text plus a newline. Only one carriage
    // return is stripped per line, so "a\r\r\nb" keeps one.
    const Case cases[] = {
        {"plain lines stay", "void main() {}\nint x;", "void main() {}\nint x;\n"},
        {"import", "#import frag_header\nvoid main() {}", "out vec4 FragColor;\n\nvoid main() {}\n"},
        {"trailing semicolon", "#import frag_header;", "out vec4 FragColor;\n\n"},
        {"blanks around the words", "   #import     frag_header   \t", "out vec4 FragColor;\n\n"},
        {"blanks and semicolon", "\t#import   frag_header;  ", "out vec4 FragColor;\n\n"},
        {"the whole source is trimmed", "\n\n  int a;  \n\n", "int a;\n"},
        {"carriage returns", "int a;\r\nint b;\r\n\r\nint c;", "int a;\nint b;\n\nint c;\n"},
        {"inner lines keep their blanks", "int a;\n    int b;   \nint c;", "int a;\n    int b;   \nint c;\n"},
        {"#import alone names the empty snippet", "#import", "// the empty name\n\n"},
        {"an empty source", "   \n ", ""},
        {"one carriage return is dropped", "a\r\r\nb", "a\r\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = shader_source_with_headers(two_snippets(), c.source);
        // On failure the error holds the missing snippet name, so a failing case prints it.
        ASSERT_TRUE(out.has_value()) << out.error();
        EXPECT_EQ(*out, c.want);
    }
}

TEST(ShaderImports, AMissingSnippetIsNamed) {
    struct Case {
        const char* source;
        const char* missing;
    };
    // The missing name is the text after "#import", with outer blanks trimmed and one trailing
    // semicolon removed. So "#import  nope ;" asks for "nope ", because the blank before the
    // semicolon stays. "frag_header;;" loses only one semicolon, and "#imports" asks for "s". The
    // first missing import is the one reported.
    const Case cases[] = {
        {"#import frag_color_batched", "frag_color_batched"},
        {"int a;\n#import  nope ;\n#import also_missing", "nope "},
        {"#import frag_header;;", "frag_header;"},
        {"#imports", "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ShaderSnippets snippets{{"frag_header", "x\n"}};
        const auto out = shader_source_with_headers(snippets, c.source);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), c.missing);
    }
    // "#importfrag_header" is an import of frag_header, so it expands when present.
    EXPECT_EQ(*shader_source_with_headers({{"frag_header", "x\n"}}, "#importfrag_header"), "x\n\n");
}

TEST(ShaderSnippetTable, AddsTheEngineSnippetsOverTheCallers) {
    ShaderSnippets own{{"alpha_cutoff", "float cutoff;\n"}, {"frag_header", "replaced\n"}};
    // The engine's five snippets are merged over the caller's table. Of the caller's two names,
    // only alpha_cutoff keeps its text and frag_header is overwritten, leaving six entries.
    const ShaderSnippets all = shader_header_snippets(own);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.at("alpha_cutoff"), "float cutoff;\n");
    EXPECT_EQ(all.at("frag_header"), "out vec4 FragColor;\nin vec4 v_Color;\nin vec2 v_TexCoords;\n");
    EXPECT_EQ(all.at("frag_color_batched"), "flat in int v_TexIndex;\nuniform sampler2D u_Textures[12];\n");
    const std::string& find = all.at("find_color_batched");
    EXPECT_NE(find.find("vec4 find_color(vec2 coord)"), std::string::npos);
    EXPECT_NE(find.find("switch (v_TexIndex)"), std::string::npos);
    // Cases 0 to 10 each return their own sampler, and texture 11 is reached only through default.
    // So all twelve slots of u_Textures[12] are used without a case 11.
    for (int k = 0; k <= 10; ++k)
        EXPECT_NE(find.find("case " + std::to_string(k) + ": return texture(u_Textures[" + std::to_string(k) + "], coord);"),
                  std::string::npos)
            << k;
    EXPECT_NE(find.find("default: return texture(u_Textures[11], coord);"), std::string::npos);
    EXPECT_EQ(find.find("case 11"), std::string::npos);
    // Each snippet ends in a newline, so a snippet imported right after another starts on a fresh
    // line.
    for (const auto& [name, text] : all) EXPECT_TRUE(text.ends_with('\n')) << name;
    EXPECT_NE(all.at("linear_to_srgb").find("vec4 linear_to_srgb(vec4"), std::string::npos);
    EXPECT_NE(all.at("srgb_to_linear").find("vec3 srgb_to_linear(vec3"), std::string::npos);
}

// Assembled sources as the compiler hands them to GL: the version line, the precision line, then
// the shader's own lines.
std::string assembled(int own_lines) {
    // The two header lines come first, so a shader of n own lines has n + 2 lines in all.
    std::string source = "#version 330 core\nprecision highp float;";
    for (int i = 1; i <= own_lines; ++i) source += "\nfloat line_" + std::to_string(i) + " = 1.0;";
    return source;
}

TEST(ShaderErrorDisplay, ListingsNumberTheLinesToTheWidthOfTheCount) {
    // The log mixes a blank line, a whitespace-only line and an indented line with trailing
    // blanks, so the golden file records how each of them is shown.
    const std::string log = "0:3(7): error: syntax error, unexpected '='\n\n   \n  0:4(1): warning: unused  \n";
    std::string out;
    // 7 own lines make 9 lines, numbered in one digit. 8 own lines make 10, so the second listing
    // needs two-digit numbers, and the golden file pins both widths.
    out += display(ShaderCompileError{GL_VERTEX_SHADER, log, assembled(7)});   // 9 lines
    out += "====\n";
    out += display(ShaderCompileError{GL_FRAGMENT_SHADER, log, assembled(8)});  // 10 lines
    out += "====\n";
    // An empty log with a one-line source, and a link error with no source at all, cover the
    // remaining listing forms.
    out += display(ShaderCompileError{GL_GEOMETRY_SHADER, "", "int x;"});
    out += "====\n";
    out += display(ShaderLinkError{"could not link program error: no main"});
    anvil::test_support::expect_golden(golden_path("compile_error_listing.txt"), out);
}

}  // namespace
}  // namespace kiln::klr
