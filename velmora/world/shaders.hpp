#pragma once
// The built-in shaders: four programs assembled from shared GLSL snippets, all drawing the
// batched vertex (one vertex stage) and differing in their fragment stage. The world keeps the
// table; scripts pick a shader by name, and a segment names its shader by its index here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/kla_result.hpp"
#include "kiln/klr/gl_renderer.hpp"
#include "kiln/klr/shader_program.hpp"

namespace velmora::world {

namespace kla = kiln::kla;
namespace klr = kiln::klr;

// A shader and its specialisations. A fragment stage that may sample any of a batch's 12
// textures chooses among them per sample; where the GL driver runs shaders on the CPU (llvmpipe)
// every choice costs a texture fetch, since all branches of a sample block run under masks. A
// batch whose quads sample one texture per run is drawn run by run with `one_texture`, which
// samples texture unit 0 only, and, when no quad of a run takes one of the default shader's
// special passes, with `one_texture_plain`, the default shader's tinted texel alone. Both give the
// same pixels as `program` for those quads.
struct BuiltinShader {
    std::string name;
    klr::ShaderProgram program;
    std::optional<klr::ShaderProgram> one_texture;        // none when the stage calls no find_color
    std::optional<klr::ShaderProgram> one_texture_plain;  // the default shader's only
};

using ShaderTable = std::vector<BuiltinShader>;

// The table's names in order: the index is the shader id scripts and segments use.
inline constexpr std::string_view kBuiltinShaderNames[] = {
    "shd_velmora_default",
    "shd_day_night",
    "shd_star_punch_out",
    "shd_post_post_sepia",
};

// The passes of "shd_velmora_default", chosen per draw by its pass id; any other id draws the
// tinted texture.
enum class DefaultPass : std::int32_t {
    Flat = 1,
    Overlay = 2,
    OverlayCorrect = 3,
    WindowFill = 4,
    Animal = 5,
    PaletteSwap = 6,
    PlayerFinal = 7,
    Premultiply = 8,
    Light = 9,
    AnchorSprite = 10,
    AnchorText = 11,
};

// The snippets the built-in shaders add to the engine's.
inline constexpr std::string_view kAlphaCutoffSnippet = "const float ALPHA_CUTOFF = 1.0 / 255.0;";
inline constexpr std::string_view kVelmoraFragHeaderSnippet =
    "out vec4 FragColor;\nin vec4 v_Color;\nin vec2 v_TexCoords;\nflat in int v_PassId;\nin vec3 v_Extra;";

// The engine's snippets plus `alpha_cutoff` and `velmora_frag_header`.
klr::ShaderSnippets velmora_shader_snippets();
// The same, with `find_color` sampling texture unit 0 only: the snippets of the one-texture
// specialisations, whose sources also see VELMORA_ONE_TEXTURE defined.
klr::ShaderSnippets velmora_one_texture_snippets();

// The sources as written, before their imports are expanded.
std::string_view batched_vertex_source();
std::string_view builtin_fragment_source(std::size_t index);

// A shader to compile: its name and fragment source (the vertex stage is the batched one), and
// optionally the fragment source of its plain pass alone.
struct ShaderSource {
    std::string_view name;
    std::string_view fragment;
    std::string_view plain_fragment = {};
};

// Compiles and links `sources` in order, each labelled with its name, over the snippet set. A
// fragment source importing a snippet the set lacks is an error report with the context
// "<name>::frag"; a compile or link failure stops the program with the compiler's listing.
kla::KlaResult<ShaderTable> compile_shader_table(const klr::GlRenderer& renderer,
                                                 std::span<const ShaderSource> sources);

// Compiles and links the four programs in table order, each labelled with its name. A fragment
// source importing a snippet the set lacks is an error report with the context "<name>::frag";
// a compile or link failure stops the program with the compiler's listing.
kla::KlaResult<ShaderTable> create_builtin_shaders(const klr::GlRenderer& renderer);

// The first shader of that name (byte for byte), or none.
std::optional<std::uint32_t> find_shader(const ShaderTable& shaders, std::string_view name);

}  // namespace velmora::world
