// Shader programs on a real context: compiling, the errors of each stage and of linking, the
// uniform cache, binding, and the engine's snippets sampling the twelve batch textures.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/shader_program.hpp"
#include "kiln/klr/texture.hpp"
#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

using testing::CallLog;
using testing::make_renderer;
using testing::pixel_at;

// A triangle over the whole target, made from the vertex index alone.
constexpr const char* kVertex = R"(
out vec4 v_Color;
out vec2 v_TexCoords;
flat out int v_TexIndex;
uniform int u_Index;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_Color = vec4(1.0);
    v_TexCoords = vec2(0.5);
    v_TexIndex = u_Index;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each test compiles a program from a vertex and a fragment stage, without version lines, on a
// fresh renderer's context, then checks the program, the error it returns, or the GL calls CallLog
// counts. Every uniform type the fragment declares feeds its output, so none is dropped at link
// time and every setter can find its location. Error tests inspect the ShaderCompileError or
// ShaderLinkError variant and the text display makes from it. The snippet test expands #import
// lines with the engine's header snippets, binds twelve 1 × 1 textures to units 0 to 11, and
// compares the drawn pixel with the expected sample, sRGB encoded or decoded as u_Mode selects.
constexpr const char* kPlainFragment = R"(
out vec4 FragColor;
uniform vec4 u_Tint;
uniform float u_Scale;
uniform vec2 u_Pair;
uniform vec3 u_Triple;
uniform int u_Slot;
uniform int u_Slots[3];
void main() { FragColor = u_Tint * u_Scale + vec4(u_Pair, u_Triple.x, float(u_Slot + u_Slots[2])); }
)";

TEST(ShaderCompile, LinksAndSetsUniformsThroughTheCache) {
    const auto renderer = make_renderer();
    auto program = ShaderProgram::compile(renderer->context(), kVertex, kPlainFragment);
    ASSERT_TRUE(program.has_value()) << display(program.error());
    program->bind();
    CallLog<&GlFunctions::get_uniform_location> lookups(renderer->context());
    CallLog<&GlFunctions::uniform_4f> set4(renderer->context());
    // The second set of u_Tint reuses the location found by the first, so there is one lookup and
    // two uniform_4f calls.
    EXPECT_TRUE(program->set_uniform_4f("u_Tint", 1, 0.5f, 0.25f, 1).has_value());
    EXPECT_TRUE(program->set_uniform_4f("u_Tint", 0, 0, 0, 1).has_value());
    EXPECT_EQ(lookups.count(), 1u);
    EXPECT_EQ(set4.count(), 2u);
    EXPECT_TRUE(program->set_uniform_1f("u_Scale", 2.0f).has_value());
    EXPECT_TRUE(program->set_uniform_2f("u_Pair", 0.1f, 0.2f).has_value());
    EXPECT_TRUE(program->set_uniform_3f("u_Triple", 0.3f, 0, 0).has_value());
    const std::int32_t slot = 4;
    EXPECT_TRUE(program->set_uniform_1i("u_Slot", slot).has_value());
    const std::array<std::int32_t, 3> slots{1, 2, 3};
    EXPECT_TRUE(program->set_uniform_1iv("u_Slots", slots).has_value());
    // Six names were set (u_Tint, u_Scale, u_Pair, u_Triple, u_Slot and u_Slots), one lookup each.
    EXPECT_EQ(lookups.count(), 6u);
    EXPECT_EQ(renderer->context().functions().get_error(), GLenum{GL_NO_ERROR});
}

// A name that GL reports missing is not cached, so each request asks GL again.
TEST(ShaderCompile, AMissingUniformIsAskedOfGlEveryTime) {
    const auto renderer = make_renderer();
    auto program = ShaderProgram::compile(renderer->context(), kVertex, kPlainFragment);
    ASSERT_TRUE(program.has_value());
    CallLog<&GlFunctions::get_uniform_location> lookups(renderer->context());
    for (int i = 0; i < 2; ++i) {
        const auto location = program->uniform_location("u_Missing");
        ASSERT_FALSE(location.has_value());
        EXPECT_EQ(location.error(), UniformError::UniformDoesNotExist);
    }
    EXPECT_EQ(lookups.count(), 2u);
    EXPECT_EQ(program->set_uniform_1f("u_Missing", 1).error(), UniformError::UniformDoesNotExist);
    // A setter with a missing name makes its own lookup and returns the same error.
    EXPECT_EQ(lookups.count(), 3u);
}

TEST(ShaderCompile, AVertexErrorListsTheAssembledSource) {
    const auto renderer = make_renderer();
    // Blank and whitespace-only lines surround the body, and the missing semicolon breaks the
    // vertex stage.
    const auto program = ShaderProgram::compile(renderer->context(), "\n\n   \nvoid main() { gl_Position = vec4(1.0) }\n\n",
                                                kPlainFragment);
    ASSERT_FALSE(program.has_value());
    const auto* error = std::get_if<ShaderCompileError>(&program.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->stage, GLenum{GL_VERTEX_SHADER});
    // The stored source has the version and precision lines prepended and the surrounding blank
    // lines removed.
    EXPECT_EQ(error->source, "#version 330 core\nprecision highp float;\nvoid main() { gl_Position = vec4(1.0) }");
    EXPECT_FALSE(error->log.empty());
    const std::string text = display(program.error());
    EXPECT_TRUE(text.starts_with("error in Vertex\n  ")) << text;
    // The listing numbers each line of the assembled source from 1.
    EXPECT_NE(text.find("\n--- source ---\n\n1 | #version 330 core\n2 | precision highp float;\n3 | void main()"),
              std::string::npos)
        << text;
}

TEST(ShaderCompile, AFragmentErrorNamesTheFragmentStage) {
    const auto renderer = make_renderer();
    // The call to an undeclared function fails the fragment stage, which the error names.
    const auto program = ShaderProgram::compile(renderer->context(), kVertex, "void main() { undefined_call(); }");
    ASSERT_FALSE(program.has_value());
    const auto* error = std::get_if<ShaderCompileError>(&program.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->stage, GLenum{GL_FRAGMENT_SHADER});
    EXPECT_TRUE(display(program.error()).starts_with("error in Fragment\n"));
}

TEST(ShaderCompile, ALinkErrorCarriesTheProgramLog) {
    const auto renderer = make_renderer();
    // Both stages compile; the vertex stage has no main.
    const auto program = ShaderProgram::compile(renderer->context(), "float helper() { return 1.0; }",
                                                "out vec4 FragColor; void main() { FragColor = vec4(1.0); }");
    ASSERT_FALSE(program.has_value());
    const auto* error = std::get_if<ShaderLinkError>(&program.error());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.starts_with("could not link program ")) << error->message;
    // The prefix must be followed by text from GL's program log.
    EXPECT_GT(error->message.size(), std::string("could not link program ").size());
    // For a link error, display gives the message unchanged.
    EXPECT_EQ(display(program.error()), error->message);
}

TEST(ShaderCompile, FailedCompilesLeaveNoObjectsBehind) {
    const auto renderer = make_renderer();
    CallLog<&GlFunctions::delete_program> programs(renderer->context());
    CallLog<&GlFunctions::delete_shader> shaders(renderer->context());
    // The failed fragment compile still deletes the program object and both shader objects.
    EXPECT_FALSE(ShaderProgram::compile(renderer->context(), kVertex, "void main() { oops }").has_value());
    EXPECT_EQ(programs.count(), 1u);
    EXPECT_EQ(shaders.count(), 2u);
    programs.clear();
    shaders.clear();
    {
        auto ok = ShaderProgram::compile(renderer->context(), kVertex, kPlainFragment);
        ASSERT_TRUE(ok.has_value());
        // On success both shaders are deleted after linking, and the program lives until ok leaves
        // the block.
        EXPECT_EQ(shaders.count(), 2u);  // detached and deleted once linked
        EXPECT_EQ(programs.count(), 0u);
    }
    EXPECT_EQ(programs.count(), 1u);
}

TEST(ShaderCompile, BindSavingCurrentReturnsThePreviousProgram) {
    const auto renderer = make_renderer();
    auto a = ShaderProgram::compile(renderer->context(), kVertex, kPlainFragment);
    auto b = ShaderProgram::compile(renderer->context(), kVertex, kPlainFragment);
    ASSERT_TRUE(a && b);
    // Starts from no program bound, so the first bind_saving_current returns 0.
    use_program(renderer->context(), 0);
    EXPECT_EQ(a->bind_saving_current(), 0u);
    EXPECT_EQ(b->bind_saving_current(), a->name());
    GLint current = 0;
    renderer->context().functions().get_integerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), b->name());
    // use_program sets the current program directly, as is done to restore a saved one.
    use_program(renderer->context(), a->name());
    renderer->context().functions().get_integerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), a->name());
}

TEST(ShaderCompile, LabelsOnlyWhenTheContextAppliesThem) {
    const auto renderer = make_renderer();
    // A copy of the context with the label flag set, sharing the same GL.
    GlContext labelled = renderer->context();
    labelled.flags |= ContextFlags::kLabels;
    for (const bool labels : {false, true}) {
        auto program =
            ShaderProgram::compile(labels ? labelled : renderer->context(), kVertex, kPlainFragment);
        ASSERT_TRUE(program.has_value());
        program->with_label("batched sprites");
        char text[64] = {};
        GLsizei length = 0;
        renderer->context().functions().get_object_label(GL_PROGRAM, program->name(), sizeof text, &length, text);
        // Without the flag no label is applied, so GL returns an empty label of length 0.
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), labels ? "batched sprites" : "");
    }
}

// The five snippets in one fragment stage; `u_Mode` picks the plain sample or a conversion.
constexpr const char* kSnippetFragment = R"(
#import frag_header
#import frag_color_batched;
#import find_color_batched
#import linear_to_srgb
  #import   srgb_to_linear;  
uniform int u_Mode;
void main() {
    vec4 color = find_color(v_TexCoords) * v_Color;
    if (u_Mode == 1) color = linear_to_srgb(color);
    if (u_Mode == 2) color = srgb_to_linear(color);
    FragColor = color;
}
)";

// A texel value for sampler k, in B, G, R, A order as textures take it.
std::array<std::uint8_t, 4> texel_bgra(int k) {
    // Sampler k gets blue 200 - 10k, green 20k and red 7 + k, so every k from 0 to 11 differs; for
    // k = 11 that is 90, 220, 18.
    return {static_cast<std::uint8_t>(200 - 10 * k), static_cast<std::uint8_t>(20 * k), static_cast<std::uint8_t>(7 + k),
            255};
}

// The sRGB encoding curve, linear below 0.0031308, used to predict mode 1.
double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

TEST(ShaderSnippets, TheBatchFragmentSamplesEachOfTheTwelveTextures) {
    const auto renderer = make_renderer();
    const PipelineHandle h = renderer->handle();
    // The imports include trailing semicolons and extra spaces, which the expansion must accept.
    const auto expanded = shader_source_with_headers(shader_header_snippets({}), kSnippetFragment);
    ASSERT_TRUE(expanded.has_value()) << expanded.error();
    auto program = ShaderProgram::compile(renderer->context(), kVertex, *expanded);
    ASSERT_TRUE(program.has_value()) << display(program.error());

    std::vector<Texture> textures;
    for (int k = 0; k < 12; ++k) {
        const auto bgra = texel_bgra(k);
        TextureUpload upload;
        // The upload reads the texel bytes in B, G, R, A order from the stack array, which lives
        // until Texture::create returns.
        upload.data = std::span<const std::uint8_t>(bgra);
        upload.width = upload.height = 1;
        upload.kind = ChannelKind::Rgba8;
        auto texture = Texture::create(renderer->context(), upload);
        ASSERT_TRUE(texture.has_value());
        textures.push_back(std::move(*texture));
    }
    const auto target = Framebuffer::create(*renderer, 2, 2, kla::TextureFilterKind::Nearest, kla::TextureWrap::Clamp);
    target.bind();
    // Creating a texture leaves the active unit without one, so the units are bound last.
    for (std::size_t k = 0; k < textures.size(); ++k) textures[k].bind_to_unit(*TextureUnit::from_index(k));
    // Pixels as the shader writes them, without sRGB encoding; no blending.
    h.set_framebuffer_srgb(false);
    h.disable(Capability::Blend);
    program->bind();
    // Sampler array entry k reads texture unit k.
    const std::array<std::int32_t, 12> units{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_TRUE(program->set_uniform_1iv("u_Textures", units).has_value());

    const GlFunctions& gl = renderer->context().functions();
    for (int mode = 0; mode < 3; ++mode) {
        ASSERT_TRUE(program->set_uniform_i32("u_Mode", mode).has_value());
        // Index 12 is one past the last sampler, to test the top of the range.
        for (int index = 0; index <= 12; ++index) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", v_TexIndex " << index);
            ASSERT_TRUE(program->set_uniform_i32("u_Index", index).has_value());
            // Vertex ids 0, 1 and 2 give corners (-1, -1), (3, -1) and (-1, 3), a triangle
            // covering the whole 2 × 2 target.
            gl.draw_arrays(GL_TRIANGLES, 0, 3);
            const auto image = target.read_pixels();
            ASSERT_TRUE(image.has_value());
            // Centre pixel x 1, y 1 of a target 2 pixels wide.
            const auto got = pixel_at(image->pixels, 2, 1, 1);
            const auto bgra = texel_bgra(std::min(index, 11));  // every index past 10 reads sampler 11
            // Reorders the texel to R, G, B to match the read-back pixel.
            const std::array<std::uint8_t, 3> rgb{bgra[2], bgra[1], bgra[0]};
            for (int c = 0; c < 3; ++c) {
                const double v = rgb[c] / 255.0;
                double want = v;
                if (mode == 1) want = srgb_encode(v);
                // Mode 2 expects the engine's own table entry for the byte, not a value computed
                // here.
                if (mode == 2) want = srgb_to_linear_table()[rgb[c]];
                // A tolerance just over 1 allows a one-step rounding difference per channel.
                EXPECT_NEAR(got[c], want * 255.0, 1.01) << "channel " << c;
            }
            // Every texel is opaque and all three modes leave alpha at 255.
            EXPECT_EQ(got[3], 255);
        }
    }
}

}  // namespace
}  // namespace kiln::klr
