#pragma once
// Linked GL programs built from a vertex and a fragment source, with the GLSL version line the
// context needs, a readable line-numbered listing of compile failures, and uniforms set by name
// through a per-program cache of locations.
//
// Shader sources may import named GLSL snippets: a line "#import <name>" is replaced by the
// snippet's text. The engine contributes five snippets (the batched-sprite fragment interface
// with its 12 samplers, and the sRGB conversions); the game adds its own.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "anvil/util/hash.hpp"
#include "anvil/util/result.hpp"
#include "kiln/klr/gl_context.hpp"
#include "kiln/klr/texture_unit.hpp"

namespace kiln::klr {

struct ShaderCompileError {
    GLenum stage = GL_VERTEX_SHADER;
    std::string log;     // the shader's info log
    std::string source;  // as handed to GL, version line included
};

struct ShaderLinkError {
    std::string message;  // "could not link program " and the program's info log
};

using ShaderError = std::variant<ShaderCompileError, ShaderLinkError>;

// "error in Vertex" (or Fragment), the log's non-blank lines indented by two blanks, then the
// source with right-aligned line numbers; a link error's message as it is.
std::string display(const ShaderError& error);

class ShaderProgram {
public:
    // Compiles and links; failing to create a program or shader object stops the program with
    // "Cannot create program" or "Cannot create shader".
    static anvil::Result<ShaderProgram, ShaderError> compile(const GlContext& context, std::string_view vertex,
                                                             std::string_view fragment);
    ShaderProgram(ShaderProgram&& other) noexcept;
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    ~ShaderProgram() { destroy(); }

    // The location of an active uniform: cached once found; a name without a location is asked
    // of GL again every time.
    anvil::Result<GLint, UniformError> uniform_location(std::string_view name) const;

    // Uniform setters; none binds the program, so the caller binds it first.
    anvil::Result<void, UniformError> set_uniform_1i(std::string_view name, const std::int32_t& value) const;
    anvil::Result<void, UniformError> set_uniform_i32(std::string_view name, std::int32_t value) const;
    anvil::Result<void, UniformError> set_uniform_1iv(std::string_view name, std::span<const std::int32_t> values) const;
    anvil::Result<void, UniformError> set_uniform_1f(std::string_view name, float value) const;
    anvil::Result<void, UniformError> set_uniform_2f(std::string_view name, float x, float y) const;
    anvil::Result<void, UniformError> set_uniform_3f(std::string_view name, float x, float y, float z) const;
    anvil::Result<void, UniformError> set_uniform_4f(std::string_view name, float x, float y, float z,
                                                     float w) const;

    // glUseProgram(program).
    void bind() const;
    // Binds this program and returns the one bound before (0 for none), for `use_program`.
    GLuint bind_saving_current() const;
    // Names the program in GL debug output when the context applies labels.
    ShaderProgram& with_label(std::string_view label);
    // glDeleteProgram now; the uniform cache is emptied.
    void destroy();

    GLuint name() const { return program_; }
    const GlContext& context() const { return context_; }

private:
    ShaderProgram(GlContext context, GLuint program) : context_(std::move(context)), program_(program) {}

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return anvil::util::hash_bytes(s); }
    };

    GlContext context_;
    GLuint program_ = 0;
    mutable std::unordered_map<std::string, GLint, NameHash, std::equal_to<>> uniforms_;
};

// glUseProgram(program) for a raw name, such as `bind_saving_current` returned.
void use_program(const GlContext& context, GLuint program);

// Snippet name → GLSL text.
using ShaderSnippets = std::map<std::string, std::string, std::less<>>;

// `snippets` with the engine's five inserted, replacing entries of the same names:
// "frag_header", "frag_color_batched", "find_color_batched", "linear_to_srgb", "srgb_to_linear".
ShaderSnippets shader_header_snippets(ShaderSnippets snippets);

// The source with each "#import <name>" line (blanks around the name and one trailing ";"
// allowed) replaced by the snippet's text, every line ending in a line break; or the name of the
// first snippet the table lacks.
anvil::Result<std::string, std::string> shader_source_with_headers(const ShaderSnippets& snippets,
                                                                   std::string_view source);

}  // namespace kiln::klr
