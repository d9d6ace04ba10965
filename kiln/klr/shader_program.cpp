/*
 * Builds GL programs from vertex and fragment text and expands snippet imports in shader sources.
 * `compile` puts a version line and a precision line before each stage through `assemble`, then
 * compiles both stages and links them. On failure it returns the info log together with the exact
 * text GL saw, which `display` turns into a numbered listing. Uniform locations are cached per
 * program by name, and every setter looks its location up through that cache.
 * `shader_header_snippets` supplies the engine's GLSL snippets, which `shader_source_with_headers`
 * splices in place of import lines.
 */
#include "kiln/klr/shader_program.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"

namespace kiln::klr {

namespace {

// These are the six characters counted as blanks when trimming.
constexpr std::string_view kBlanks = " \t\n\r\f\v";

// An all-blank or empty view trims to an empty view; "  ab \n" trims to "ab".
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Calls f(line) for each line of `text`, split at line breaks with one carriage return before
// each break dropped; a text without characters has no lines.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // A text that ends in a line break gives no empty last line: "a\nb\n" yields "a" and "b" only.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// Serves shaders and programs alike; `program` picks which pair of GL queries is used.
std::string info_log(const GlFunctions& gl, GLuint object, bool program) {
    GLint length = 0;
    if (program) gl.get_programiv(object, GL_INFO_LOG_LENGTH, &length);
    else gl.get_shaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // No log, or a negative length, gives an empty string without a second query.
    if (length <= 0) return {};
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    if (program) gl.get_program_info_log(object, length, &written, log.data());
    else gl.get_shader_info_log(object, length, &written, log.data());
    // The reported length counts the terminating null, so the string is cut to the count actually
    // written, kept within 0..length.
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

std::string assemble(const GlContext& context, std::string_view source) {
    // An embedded (ES) context gets "#version 300 es" and a desktop one gets "#version 330 core".
    std::string out = context.is_embedded() ? "#version 300 es\n" : "#version 330 core\n";
    out += "precision highp float;\n";
    out += trim(source);
    return out;
}

// Declares the fragment output and the two interpolated inputs that batched fragment shaders read.
constexpr std::string_view kFragHeader =
    "out vec4 FragColor;\n"
    "in vec4 v_Color;\n"
    "in vec2 v_TexCoords;\n";

// The texture index is `flat` because an integer varying cannot be interpolated.
constexpr std::string_view kFragColorBatched =
    "flat in int v_TexIndex;\n"
    "uniform sampler2D u_Textures[12];\n";

// Sampler arrays may only be indexed by constants, hence one case per sampler.
std::string find_color_batched() {
    std::string out =
        "vec4 find_color(vec2 coord) {\n"
        "    switch (v_TexIndex) {\n";
    // The loop writes cases 0 to 10, eleven in all. The default case serves sampler 11 and also
    // any index outside 0..11.
    for (int k = 0; k <= 10; ++k)
        out += fmt::format("        case {0}: return texture(u_Textures[{0}], coord);\n", k);
    out +=
        "        default: return texture(u_Textures[11], coord);\n"
        "    }\n"
        "}\n";
    return out;
}

// For inputs from 0 to 1, `ceil` gives 0 at or below the 0.0031308 knee and 1 above it, so `mix`
// picks the linear or the power segment without a branch. The exponent 0.41667 approximates 1/2.4.
// Alpha passes through unchanged.
constexpr std::string_view kLinearToSrgb =
    "float linear_to_srgb(float color_linear) {\n"
    "    float selector = ceil(color_linear - 0.0031308);\n"
    "    float under = 12.92 * color_linear;\n"
    "    float over = 1.055 * pow(color_linear, 0.41667) - 0.055;\n"
    "    return mix(under, over, selector);\n"
    "}\n"
    "vec3 linear_to_srgb(vec3 color_linear) {\n"
    "    return vec3(linear_to_srgb(color_linear.r), linear_to_srgb(color_linear.g), linear_to_srgb(color_linear.b));\n"
    "}\n"
    "vec4 linear_to_srgb(vec4 color_linear) {\n"
    "    return vec4(linear_to_srgb(color_linear.rgb), color_linear.a);\n"
    "}\n";

// Uses the same branch-free selection at the 0.04045 knee: the input is divided by 12.92 below it
// and raised to the 2.4 power above it. Alpha passes through unchanged.
constexpr std::string_view kSrgbToLinear =
    "float srgb_to_linear(float srgb) {\n"
    "    float selector = ceil(srgb - 0.04045);\n"
    "    float under = srgb / 12.92;\n"
    "    float over = pow((srgb + 0.055) / 1.055, 2.4);\n"
    "    return mix(under, over, selector);\n"
    "}\n"
    "vec3 srgb_to_linear(vec3 srgb) {\n"
    "    return vec3(srgb_to_linear(srgb.r), srgb_to_linear(srgb.g), srgb_to_linear(srgb.b));\n"
    "}\n"
    "vec4 srgb_to_linear(vec4 srgb) {\n"
    "    return vec4(srgb_to_linear(srgb.rgb), srgb.a);\n"
    "}\n";

}  // namespace

// Text for each uniform error, used when reporting a failed uniform set.
std::string_view uniform_error_text(UniformError error) {
    switch (error) {
        case UniformError::UniformDoesNotExist: return "uniform does not exist";
        case UniformError::TextureUnitUsizeErr: return "texture unit above 15";
    }
    // Reached only for a value outside the enum's named members.
    return "uniform error";
}

// A link error is shown as its message alone. A compile error gets its stage, its log and the
// numbered source.
std::string display(const ShaderError& error) {
    if (const auto* link = std::get_if<ShaderLinkError>(&error)) return link->message;
    // Any stage other than GL_VERTEX_SHADER is reported as Fragment.
    const auto& compile = std::get<ShaderCompileError>(error);
    std::string out = compile.stage == GL_VERTEX_SHADER ? "error in Vertex\n" : "error in Fragment\n";
    for_each_line(compile.log, [&](std::string_view line) {
        line = trim(line);
        if (line.empty()) return;
        out += "  ";
        out += line;
        out += '\n';
    });
    out += "\n--- source ---\n\n";

    std::size_t lines = 0;
    for_each_line(compile.source, [&](std::string_view) { ++lines; });
    const std::size_t width = fmt::formatted_size("{}", lines);
    std::size_t number = 0;
    for_each_line(compile.source, [&](std::string_view line) {
        fmt::format_to(std::back_inserter(out), "{:>{}} | {}\n", ++number, width, line);
    });
    return out;
}

// Each failure path returns early, and `result`'s destructor then deletes the program.
anvil::Result<ShaderProgram, ShaderError> ShaderProgram::compile(const GlContext& context, std::string_view vertex,
                                                                 std::string_view fragment) {
    const GlFunctions& gl = context.functions();
    const GLuint program = gl.create_program();
    if (program == 0) anvil::fatal("Cannot create program");
    // Builds the owning wrapper before any shader exists, so that every early return releases the
    // program.
    ShaderProgram result(context, program);  // deletes the program on every failure below

    GLuint shaders[2] = {0, 0};
    // Deletes only the shader objects that were created, whose entries are no longer 0.
    const auto delete_shaders = [&] {
        for (GLuint shader : shaders)
            if (shader != 0) gl.delete_shader(shader);
    };
    const std::pair<GLenum, std::string_view> stages[2] = {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}};
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = gl.create_shader(stages[i].first);
        if (shader == 0) anvil::fatal("Cannot create shader");
        shaders[i] = shader;
        // The assembled text is kept in `source` so that a failed compile can report exactly what
        // GL received.
        std::string source = assemble(context, stages[i].second);
        const GLchar* text = source.data();
        const auto length = static_cast<GLint>(source.size());
        gl.shader_source(shader, 1, &text, &length);
        gl.compile_shader(shader);
        GLint status = GL_FALSE;
        gl.get_shaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE) {
            // The info log is read before the shaders are deleted, because the log belongs to the
            // shader object.
            ShaderCompileError error{stages[i].first, info_log(gl, shader, false), std::move(source)};
            delete_shaders();
            return anvil::unexpected(ShaderError(std::move(error)));
        }
        // Attaching happens only after a successful compile, so a failed stage is never attached.
        gl.attach_shader(program, shader);
    }

    gl.link_program(program);
    GLint status = GL_FALSE;
    gl.get_programiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        // The program's log is appended to a fixed prefix and becomes the whole link message.
        ShaderLinkError error{fmt::format("could not link program {}", info_log(gl, program, true))};
        delete_shaders();
        return anvil::unexpected(ShaderError(std::move(error)));
    }
    // Once linked, the shaders are detached and deleted, so only the program object remains.
    for (GLuint shader : shaders) gl.detach_shader(program, shader);
    delete_shaders();
    return result;
}

// Zeroing the source's name means its destructor deletes nothing.
ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : context_(std::move(other.context_)),
      program_(std::exchange(other.program_, 0)),
      uniforms_(std::move(other.uniforms_)) {}

// The self-check keeps `destroy` from deleting the program that is about to be kept.
ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    if (this != &other) {
        // Releases this program before it takes over the other's.
        destroy();
        context_ = std::move(other.context_);
        program_ = std::exchange(other.program_, 0);
        uniforms_ = std::move(other.uniforms_);
    }
    return *this;
}

void ShaderProgram::destroy() {
    // Skips the GL call when the context holds no function table.
    if (program_ != 0 && context_.gl) context_.functions().delete_program(program_);
    program_ = 0;
    uniforms_.clear();
}

// Looks the name up in the cache as a `string_view`, which the transparent hash and comparison
// allow without building a string.
anvil::Result<GLint, UniformError> ShaderProgram::uniform_location(std::string_view name) const {
    if (const auto it = uniforms_.find(name); it != uniforms_.end()) return it->second;
    // A null-terminated copy is needed only on a miss, for the GL query.
    std::string key(name);
    const GLint location = context_.functions().get_uniform_location(program_, key.c_str());
    // Negative locations are not cached, so a missing name is asked of GL again on every call.
    if (location < 0) return anvil::unexpected(UniformError::UniformDoesNotExist);
    uniforms_.emplace(std::move(key), location);
    return location;
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_1i(std::string_view name, const std::int32_t& value) const {
    return set_uniform_i32(name, value);
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_i32(std::string_view name, std::int32_t value) const {
    // A failed look-up returns its error before any GL call is made.
    const GLint location = ANVIL_TRY(uniform_location(name));
    context_.functions().uniform_1i(location, value);
    return {};
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_1iv(std::string_view name,
                                                                 std::span<const std::int32_t> values) const {
    const GLint location = ANVIL_TRY(uniform_location(name));
    // The element count sent to GL is the span's length.
    context_.functions().uniform_1iv(location, static_cast<GLsizei>(values.size()), values.data());
    return {};
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_1f(std::string_view name, float value) const {
    const GLint location = ANVIL_TRY(uniform_location(name));
    context_.functions().uniform_1f(location, value);
    return {};
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_2f(std::string_view name, float x, float y) const {
    const GLint location = ANVIL_TRY(uniform_location(name));
    context_.functions().uniform_2f(location, x, y);
    return {};
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_3f(std::string_view name, float x, float y,
                                                                float z) const {
    const GLint location = ANVIL_TRY(uniform_location(name));
    context_.functions().uniform_3f(location, x, y, z);
    return {};
}

anvil::Result<void, UniformError> ShaderProgram::set_uniform_4f(std::string_view name, float x, float y, float z,
                                                                float w) const {
    const GLint location = ANVIL_TRY(uniform_location(name));
    context_.functions().uniform_4f(location, x, y, z, w);
    return {};
}

void ShaderProgram::bind() const { context_.functions().use_program(program_); }

GLuint ShaderProgram::bind_saving_current() const {
    GLint current = 0;
    // The current binding is read before `bind` changes it.
    context_.functions().get_integerv(GL_CURRENT_PROGRAM, &current);
    bind();
    return static_cast<GLuint>(current);
}

ShaderProgram& ShaderProgram::with_label(std::string_view label) {
    if (!context_.applies_labels()) return *this;
    const GlFunctions& gl = context_.functions();
    // Prefers the core label entry point and falls back to the KHR one. With neither loaded, the
    // label is skipped.
    const auto set_label = gl.object_label ? gl.object_label : gl.object_label_khr;
    if (set_label) set_label(GL_PROGRAM, program_, static_cast<GLsizei>(label.size()), label.data());
    return *this;
}

void use_program(const GlContext& context, GLuint program) { context.functions().use_program(program); }

ShaderSnippets shader_header_snippets(ShaderSnippets snippets) {
    // `insert_or_assign` lets the engine's text replace a caller's snippet of the same name.
    snippets.insert_or_assign("frag_header", std::string(kFragHeader));
    snippets.insert_or_assign("frag_color_batched", std::string(kFragColorBatched));
    snippets.insert_or_assign("find_color_batched", find_color_batched());
    snippets.insert_or_assign("linear_to_srgb", std::string(kLinearToSrgb));
    snippets.insert_or_assign("srgb_to_linear", std::string(kSrgbToLinear));
    return snippets;
}

anvil::Result<std::string, std::string> shader_source_with_headers(const ShaderSnippets& snippets,
                                                                   std::string_view source) {
    constexpr std::string_view kImport = "#import";
    std::string out;
    out.reserve(source.size());
    std::string_view missing;
    bool failed = false;
    // Trimming the whole source first drops its leading and trailing blank lines.
    for_each_line(trim(source), [&](std::string_view line) {
        // After the first missing name, the remaining lines are skipped.
        if (failed) return;
        const std::string_view trimmed = trim(line);
        if (!trimmed.starts_with(kImport)) {
            // Lines that are not imports keep their own indentation.
            out += line;
            out += '\n';
            return;
        }
        // "  #import linear_to_srgb;" yields the name "linear_to_srgb"; only one trailing ';' is
        // removed.
        std::string_view name = trim(trimmed.substr(kImport.size()));
        if (name.ends_with(';')) name.remove_suffix(1);
        const auto it = snippets.find(name);
        if (it == snippets.end()) {
            missing = name;
            failed = true;
            return;
        }
        out += it->second;
        out += '\n';
    });
    // `missing` points into `source`, so it is copied into the returned string.
    if (failed) return anvil::unexpected(std::string(missing));
    return out;
}

}  // namespace kiln::klr
