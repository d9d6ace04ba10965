/*
 * Holds the GLSL for the batched vertex stage and the built-in fragment shaders, and compiles them
 * into a ShaderTable. Each source pulls in shared code through #import lines, resolved against a
 * snippet set built by shader_header_snippets plus two of velmora's own. Every shader gets a full
 * program, a single-texture variant when its source mentions find_color_batched, and a
 * single-texture plain program when it has a plain fragment. The default fragment switches on the
 * per-vertex pass id among eleven effects and otherwise just tints the texel. A shader is then
 * found by the index of its name in the table.
 */
#include "velmora/world/shaders.hpp"

#include <fmt/format.h>

#include <array>

#include "anvil/util/fatal.hpp"

namespace velmora::world {

namespace {

// Attribute locations are fixed: the batcher's vertex layout points at them.
constexpr std::string_view kBatchedVertex = R"glsl(
layout(location = 0) in vec3 a_Pos;
layout(location = 1) in vec4 a_Color;
layout(location = 2) in vec2 a_TexCoord;
layout(location = 3) in int a_TexIndex;
layout(location = 4) in int a_PassId;
layout(location = 5) in vec3 a_Extra;

out vec2 v_TexCoords;
out vec4 v_Color;
flat out int v_TexIndex;
flat out int v_PassId;
out vec3 v_Extra;

void main() {
    v_TexCoords = a_TexCoord;
    v_Color = a_Color;
    v_TexIndex = a_TexIndex;
    v_PassId = a_PassId;
    v_Extra = a_Extra;
    gl_Position = vec4(a_Pos, 1.0);
}
)glsl";

// Colours are linear unless a name says sRGB. `base` is the texel, `tinted` the texel times the
// vertex colour. The look-up texture holds palettes: lut(uv, column, row) reads the texel at
// (column, row) from uv; a row is picked by a channel's sRGB value, 255 at the top.
constexpr std::string_view kDefaultFragment = R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
#import alpha_cutoff
#import linear_to_srgb
#import srgb_to_linear

uniform sampler2D u_LutTexture;

vec4 lut(vec2 uv, float column, float row) {
    vec2 texel = 1.0 / vec2(textureSize(u_LutTexture, 0));
    return texture(u_LutTexture, uv + vec2(column, row) * texel + texel / 2.0);
}

float lut_row(float channel) {
    return 255.0 - linear_to_srgb(channel) * 255.0;
}

float overlay(float a, float b) {
    return a <= 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}

vec3 overlay(vec3 a, vec3 b) {
    return vec3(overlay(a.r, b.r), overlay(a.g, b.g), overlay(a.b, b.b));
}

// The size of the batch texture this vertex samples (sampler arrays take constant indices only).
vec2 texture_size() {
#ifdef VELMORA_ONE_TEXTURE
    return vec2(textureSize(u_Textures[0], 0));
#else
    switch (v_TexIndex) {
        case 0: return vec2(textureSize(u_Textures[0], 0));
        case 1: return vec2(textureSize(u_Textures[1], 0));
        case 2: return vec2(textureSize(u_Textures[2], 0));
        case 3: return vec2(textureSize(u_Textures[3], 0));
        case 4: return vec2(textureSize(u_Textures[4], 0));
        case 5: return vec2(textureSize(u_Textures[5], 0));
        case 6: return vec2(textureSize(u_Textures[6], 0));
        case 7: return vec2(textureSize(u_Textures[7], 0));
        case 8: return vec2(textureSize(u_Textures[8], 0));
        case 9: return vec2(textureSize(u_Textures[9], 0));
        case 10: return vec2(textureSize(u_Textures[10], 0));
        default: return vec2(textureSize(u_Textures[11], 0));
    }
#endif
}

const int FLAT = 1;
const int OVERLAY = 2;
const int OVERLAY_CORRECT = 3;
const int WINDOW_FILL = 4;
const int ANIMAL = 5;
const int PALETTE_SWAP = 6;
const int PLAYER_FINAL = 7;
const int PREMULTIPLY = 8;
const int LIGHT = 9;
const int ANCHOR_SPRITE = 10;
const int ANCHOR_TEXT = 11;

void main() {
    vec4 base = find_color(v_TexCoords);
    vec4 tinted = base * v_Color;

    if (v_PassId == FLAT) {
        if (tinted.a < ALPHA_CUTOFF) discard;
        FragColor = vec4(v_Color.rgb, tinted.a);
    } else if (v_PassId == OVERLAY) {
        if (base.a < ALPHA_CUTOFF) discard;
        vec3 rgb = ((overlay(base.rgb, v_Color.rgb) * v_Color.a + base.rgb * base.a) + base.rgb) / 2.0;
        FragColor = vec4(rgb, base.a);
    } else if (v_PassId == OVERLAY_CORRECT) {
        if (base.a < ALPHA_CUTOFF) discard;
        vec3 rgb = overlay(base.rgb, v_Color.rgb) * v_Color.a + base.rgb * (1.0 - v_Color.a);
        FragColor = vec4(rgb, base.a);
    } else if (v_PassId == WINDOW_FILL) {
        if (tinted.a < ALPHA_CUTOFF) discard;
        float row = lut_row(base.r);
        vec4 a = lut(v_Extra.xy, floor(v_Extra.z), row);
        vec4 b = lut(v_Extra.xy, ceil(v_Extra.z), row);
        vec3 m = mix(linear_to_srgb(a), linear_to_srgb(b), fract(v_Extra.z)).rgb;
        FragColor = srgb_to_linear(vec4(m * base.a, base.a)) * v_Color;
    } else if (v_PassId == ANIMAL) {
        if (base.a < ALPHA_CUTOFF) discard;
        vec4 c = vec4(lut(v_Extra.xy, v_Extra.z, lut_row(base.r)).rgb, base.a);
        vec3 rgb = ((overlay(c.rgb, v_Color.rgb) * v_Color.a + c.rgb * c.a) + c.rgb) * 0.5;
        FragColor = vec4(rgb, c.a);
    } else if (v_PassId == PALETTE_SWAP) {
        if (tinted.a < ALPHA_CUTOFF) discard;
        FragColor = vec4(lut(v_Extra.xy, v_Extra.z, lut_row(base.r)).rgb * base.a, base.a) * v_Color;
    } else if (v_PassId == PLAYER_FINAL) {
        // An outline in the tint colour around the player drawn on its 128 × 128 canvas.
        if (v_Extra.x > 0.5) {
            float step = 1.0 / 128.0;
            float m = max(base.a, max(max(find_color(v_TexCoords + vec2(step, 0.0)).a,
                                          find_color(v_TexCoords - vec2(step, 0.0)).a),
                                      max(find_color(v_TexCoords + vec2(0.0, step)).a,
                                          find_color(v_TexCoords - vec2(0.0, step)).a)));
            if (m != base.a) base = vec4(v_Color.rgb, 1.0);
        }
        if (base.a < ALPHA_CUTOFF) discard;
        base.a *= v_Color.a;
        FragColor = base;
    } else if (v_PassId == PREMULTIPLY) {
        if (tinted.a < ALPHA_CUTOFF) discard;
        FragColor = vec4(tinted.rgb * tinted.a, tinted.a);
    } else if (v_PassId == LIGHT) {
        if (base.a < ALPHA_CUTOFF) discard;
        FragColor = linear_to_srgb(v_Color);
    } else if (v_PassId == ANCHOR_SPRITE) {
        if (base.a < ALPHA_CUTOFF) discard;
        vec4 c = tinted;
        if (v_Extra.z > 0.0) c.rgb = lut(v_Extra.xy, floor(v_Extra.z), lut_row(c.r)).rgb;
        FragColor = vec4(c.rgb * c.a, c.a);
    } else if (v_PassId == ANCHOR_TEXT) {
        // Glyph coverage in red; an uncovered texel below or right of a covered one becomes a
        // black drop shadow.
        float coverage = base.r;
        vec4 c = v_Color;
        if (coverage < 0.5) {
            vec2 step = 1.0 / texture_size();
            if (find_color(v_TexCoords + vec2(0.0, step.y)).r > 0.5 ||
                find_color(v_TexCoords - vec2(step.x, 0.0)).r > 0.5 ||
                find_color(v_TexCoords + vec2(-step.x, step.y)).r > 0.5) {
                coverage = 1.0;
                c.rgb = vec3(0.0);
            }
        }
        if (coverage < ALPHA_CUTOFF) discard;
        if (v_Extra.z > 0.0) c.rgb = lut(v_Extra.xy, floor(v_Extra.z), lut_row(c.r)).rgb;
        FragColor = vec4(c.rgb * c.a, c.a) * coverage;
    } else {
        if (tinted.a < ALPHA_CUTOFF) discard;
        FragColor = tinted;
    }
}
)glsl";

// The default shader's plain pass alone: what it draws for every pass id but 1 to 11.
constexpr std::string_view kDefaultPlainFragment = R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
#import alpha_cutoff

void main() {
    vec4 tinted = find_color(v_TexCoords) * v_Color;
    if (tinted.a < ALPHA_CUTOFF) discard;
    FragColor = tinted;
}
)glsl";

// A colour grade in sRGB terms: the tinted picture vivid-light blended with `u_VividColor`
// (weighted by its alpha), then through input levels (black point, gamma, white point).
constexpr std::string_view kDayNightFragment = R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
#import srgb_to_linear
#import linear_to_srgb

uniform vec4 u_VividColor;
uniform vec3 u_Levels;

float color_burn(float a, float x) {
    return x == 0.0 ? x : max(1.0 - (1.0 - a) / x, 0.0);
}

float color_dodge(float a, float x) {
    return x == 1.0 ? x : min(a / (1.0 - x), 1.0);
}

float vivid_light(float a, float b) {
    return b < 0.5 ? color_burn(a, 2.0 * b) : color_dodge(a, 2.0 * (b - 0.5));
}

vec3 vivid_light(vec3 a, vec3 b) {
    return vec3(vivid_light(a.r, b.r), vivid_light(a.g, b.g), vivid_light(a.b, b.b));
}

vec3 levels(vec3 c) {
    return pow(min(max(c - u_Levels.x, 0.0) / (u_Levels.z - u_Levels.x), 1.0), vec3(1.0 / u_Levels.y));
}

void main() {
    vec4 base = find_color(v_TexCoords);
    vec3 s = linear_to_srgb(base.rgb) * linear_to_srgb(v_Color.rgb);
    vec3 v = vivid_light(s, u_VividColor.rgb) * u_VividColor.a + s * min(1.0 - u_VividColor.a, 1.0);
    FragColor = vec4(levels(v), 1.0);
}
)glsl";

// A shape cut out of `u_tex`: inside the sprite's mask the picture shows (shifted by
// `u_offset`); a pink outline runs around the mask.
constexpr std::string_view kStarPunchOutFragment = R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
#import srgb_to_linear

uniform sampler2D u_tex;
uniform vec2 u_offset;
uniform vec2 u_outline_offset;

void main() {
    vec4 mask = find_color(v_TexCoords) * v_Color;
    float around = max(max(find_color(v_TexCoords + vec2(u_outline_offset.x, 0.0)).a,
                           find_color(v_TexCoords - vec2(u_outline_offset.x, 0.0)).a),
                       max(find_color(v_TexCoords + vec2(0.0, u_outline_offset.y)).a,
                           find_color(v_TexCoords - vec2(0.0, u_outline_offset.y)).a));
    if (mask.a < 0.5 && around > 0.5) {
        FragColor = srgb_to_linear(vec4(1.0, 0.77, 1.0, 0.9));
    } else {
        if (mask.a <= 0.0) discard;
        FragColor = vec4(texture(u_tex, v_TexCoords + u_offset).rgb, 1.0) * mask.a;
    }
}
)glsl";

// The colour blend mode: hue and saturation of the tint (in sRGB), lightness of the texel.
constexpr std::string_view kPostPostSepiaFragment = R"glsl(
#import velmora_frag_header
#import frag_color_batched
#import find_color_batched
#import srgb_to_linear
#import linear_to_srgb

vec3 rgb_to_hsl(vec3 c) {
    float hi = max(max(c.r, c.g), c.b);
    float lo = min(min(c.r, c.g), c.b);
    float l = (hi + lo) / 2.0;
    if (hi == lo) return vec3(0.0, 0.0, l);
    float d = hi - lo;
    float s = l < 0.5 ? d / (hi + lo) : d / (2.0 - hi - lo);
    float h;
    if (hi == c.r) {
        h = (c.g - c.b) / d + (c.g < c.b ? 6.0 : 0.0);
    } else if (hi == c.g) {
        h = (c.b - c.r) / d + 2.0;
    } else {
        h = (c.r - c.g) / d + 4.0;
    }
    return vec3(h / 6.0, s, l);
}

float hue_to_rgb(float p, float q, float t) {
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

vec3 hsl_to_rgb(vec3 hsl) {
    if (hsl.y == 0.0) return vec3(hsl.z);
    float q = hsl.z < 0.5 ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
    float p = 2.0 * hsl.z - q;
    return vec3(hue_to_rgb(p, q, hsl.x + 1.0 / 3.0), hue_to_rgb(p, q, hsl.x), hue_to_rgb(p, q, hsl.x - 1.0 / 3.0));
}

void main() {
    vec4 base = find_color(v_TexCoords);
    vec3 tint = rgb_to_hsl(linear_to_srgb(v_Color.rgb));
    vec3 rgb = hsl_to_rgb(vec3(tint.x, tint.y, rgb_to_hsl(base.rgb).z));
    FragColor = vec4(srgb_to_linear(rgb), base.a * v_Color.a);
}
)glsl";

// Fragment sources in built-in shader order: index i is compiled under kBuiltinShaderNames[i], so
// the two arrays must list the same shaders in the same order, with the default first.
constexpr std::string_view kFragmentSources[] = {kDefaultFragment, kDayNightFragment, kStarPunchOutFragment,
                                                 kPostPostSepiaFragment};
// Only the counts are checked here; a swapped order still compiles but gives shaders the wrong
// names.
static_assert(std::size(kFragmentSources) == std::size(kBuiltinShaderNames));

}  // namespace

// Adds the alpha_cutoff and velmora_frag_header snippets and passes the map through
// shader_header_snippets; its result is what compile_shader_table resolves every #import against.
klr::ShaderSnippets velmora_shader_snippets() {
    klr::ShaderSnippets snippets;
    snippets.emplace("alpha_cutoff", std::string(kAlphaCutoffSnippet));
    snippets.emplace("velmora_frag_header", std::string(kVelmoraFragHeaderSnippet));
    return klr::shader_header_snippets(std::move(snippets));
}

// The same set with find_color_batched swapped for a version that samples u_Textures[0] only and
// ignores v_TexIndex; it is used together with kOneTextureDefine for the one-texture programs.
klr::ShaderSnippets velmora_one_texture_snippets() {
    klr::ShaderSnippets snippets = velmora_shader_snippets();
    // operator[] replaces the entry if the base set has one and inserts it otherwise, so the
    // override holds either way.
    snippets["find_color_batched"] = "vec4 find_color(vec2 coord) {\n    return texture(u_Textures[0], coord);\n}\n";
    return snippets;
}

// The text as stored; compile_shader_table passes it through shader_source_with_headers before
// compiling.
std::string_view batched_vertex_source() { return kBatchedVertex; }

// The index must be below the number of built-in shaders; 0 gives the default fragment. In that
// fragment lut_row maps an sRGB channel of 1.0 to row 0 and 0.0 to row 255, and lut adds half a
// texel so that (column, row) samples a texel's centre.
std::string_view builtin_fragment_source(std::size_t index) { return kFragmentSources[index]; }

namespace {

// One program of a shader; a failed compile or link stops the program with the listing.
kla::KlaResult<klr::ShaderProgram> compile_fragment(const klr::GlRenderer& renderer, const std::string& vertex,
                                                    const klr::ShaderSnippets& snippets, std::string_view name,
                                                    std::string_view fragment_source, std::string_view defines) {
    // Resolves the #import lines against the given snippets; the error it carries names a snippet
    // the set lacks.
    auto fragment = klr::shader_source_with_headers(snippets, fragment_source);
    if (!fragment) {
        // A missing snippet is returned rather than being fatal, with the context name::frag added
        // to the report.
        return anvil::unexpected(anvil::util::ErrorReport(fmt::format("no shader snippet named {:?}", fragment.error()))
                                     .context(fmt::format("{}::frag", name)));
    }
    // The defines are prepended to the already expanded source, so an empty string leaves it
    // unchanged, while kOneTextureDefine turns on the #ifdef VELMORA_ONE_TEXTURE branches.
    auto program = klr::ShaderProgram::compile(renderer.context(), vertex, std::string(defines) + *fragment);
    if (!program) anvil::fatal(klr::display(program.error()));
    // Every variant of a shader carries the same label, the shader's name.
    program->with_label(name);
    return std::move(*program);
}

// Makes texture_size in the default fragment read u_Textures[0] alone instead of switching on
// v_TexIndex; of the passes, only ANCHOR_TEXT uses it, for its one-texel shadow step.
constexpr std::string_view kOneTextureDefine = "#define VELMORA_ONE_TEXTURE\n";

}  // namespace

// Compiles each source in order into one BuiltinShader, so table index i matches sources[i]; the
// first failure returns at once and drops everything compiled so far.
kla::KlaResult<ShaderTable> compile_shader_table(const klr::GlRenderer& renderer,
                                                 std::span<const ShaderSource> sources) {
    // Both snippet sets are built once and shared by every source compiled below.
    const klr::ShaderSnippets snippets = velmora_shader_snippets();
    const klr::ShaderSnippets one_texture_snippets = velmora_one_texture_snippets();
    // The vertex stage is expanded once with the ordinary snippets and reused by every program,
    // the one-texture ones included.
    auto vertex = klr::shader_source_with_headers(snippets, kBatchedVertex);
    // The vertex text is built in, so an unknown import there is a broken invariant rather than a
    // recoverable error.
    if (!vertex) anvil::fatal(fmt::format("batched vertex source imports the unknown snippet {}", vertex.error()));

    ShaderTable table;
    table.reserve(sources.size());
    for (const ShaderSource& source : sources) {
        // The full program uses the ordinary snippets and no defines, so the default fragment
        // keeps its per-vertex texture switch.
        auto program = compile_fragment(renderer, *vertex, snippets, source.name, source.fragment, {});
        if (!program) return anvil::unexpected(std::move(program).error());
        // Both one-texture programs start absent and are filled only by the checks below.
        BuiltinShader shader{std::string(source.name), std::move(*program), std::nullopt, std::nullopt};
        // A plain substring test on the source text: any mention of find_color_batched, normally
        // its #import line, asks for the one-texture variant. All four built-in fragments import
        // it, so each of them gets one.
        if (source.fragment.find("find_color_batched") != std::string_view::npos) {
            // Compiled from the same fragment but with the overriding snippet set and the define,
            // so find_color reads a single sampler.
            auto one = compile_fragment(renderer, *vertex, one_texture_snippets, source.name, source.fragment,
                                        kOneTextureDefine);
            if (!one) return anvil::unexpected(std::move(one).error());
            shader.one_texture = std::move(*one);
        }
        // An empty plain fragment means no plain program; among the built-ins, only the default
        // shader supplies one.
        if (!source.plain_fragment.empty()) {
            // The plain program exists only in one-texture form; there is no multi-texture plain
            // variant.
            auto plain = compile_fragment(renderer, *vertex, one_texture_snippets, source.name,
                                          source.plain_fragment, kOneTextureDefine);
            if (!plain) return anvil::unexpected(std::move(plain).error());
            shader.one_texture_plain = std::move(*plain);
        }
        // A shader is pushed only after all of its programs have compiled, so no table entry holds
        // a half-built shader.
        table.push_back(std::move(shader));
    }
    return table;
}

// Pairs each built-in name with its fragment source and compiles them all; the default shader at
// index 0 also gets kDefaultPlainFragment.
kla::KlaResult<ShaderTable> create_builtin_shaders(const klr::GlRenderer& renderer) {
    // The sources hold views into static constants, so the array only needs to live for this call.
    std::array<ShaderSource, std::size(kBuiltinShaderNames)> sources;
    // Index 0 is the default shader; the empty view given to the others tells compile_shader_table
    // to skip their plain program.
    for (std::size_t i = 0; i < sources.size(); ++i)
        sources[i] = ShaderSource{kBuiltinShaderNames[i], kFragmentSources[i], i == 0 ? kDefaultPlainFragment : ""};
    return compile_shader_table(renderer, sources);
}

// A linear scan by exact name that returns the first matching index, so if two shaders shared a
// name, the later one would never be found.
std::optional<std::uint32_t> find_shader(const ShaderTable& shaders, std::string_view name) {
    for (std::size_t i = 0; i < shaders.size(); ++i)
        if (shaders[i].name == name) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

}  // namespace velmora::world
