// The built-in shaders on a real context: the table, and every pass of every shader drawn and
// read back against a CPU reference of the same formulas.

#include "velmora/world/shaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiln/klr/gl_renderer.hpp"
#include "velmora/world/testing/gl_world.hpp"
#include "velmora/world/tests/gl_suite.hpp"

namespace velmora::world {
namespace {

using testing::GlWorld;
using testing::Rgba;

using ShadersTest = testing::GlSuite;

// The table holds four programs in a fixed order, and find_shader matches names exactly: case
// matters and an empty name finds nothing.
TEST_F(ShadersTest, FourProgramsInOrderFoundByName) {
    ASSERT_EQ(world->shaders.size(), 4u);
    const char* names[] = {"shd_velmora_default", "shd_day_night", "shd_star_punch_out", "shd_post_post_sepia"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(world->shaders[i].name, names[i]);
        EXPECT_NE(world->shaders[i].program.name(), 0u);
        EXPECT_EQ(find_shader(world->shaders, names[i]), i);
    }
    EXPECT_EQ(find_shader(world->shaders, "SHD_DAY_NIGHT"), std::nullopt);
    EXPECT_EQ(find_shader(world->shaders, ""), std::nullopt);
    // Each program declares the uniforms scripts set.
    const std::vector<std::pair<std::uint32_t, const char*>> uniforms = {
        {0, "u_Textures"}, {0, "u_LutTexture"}, {1, "u_VividColor"}, {1, "u_Levels"},
        {2, "u_tex"},      {2, "u_offset"},     {2, "u_outline_offset"}, {3, "u_Textures"},
    };
    for (const auto& [shader, name] : uniforms)
        EXPECT_TRUE(world->shaders[shader].program.uniform_location(name).has_value()) << shader << " " << name;
    // Uniforms are per program: the default shader does not declare the day-night levels.
    EXPECT_FALSE(world->shaders[0].program.uniform_location("u_Levels").has_value());
}

TEST_F(ShadersTest, SnippetsAsGiven) {
    // The snippet table holds both these shaders' own snippets and the engine's conversion and
    // header snippets.
    const auto snippets = velmora_shader_snippets();
    EXPECT_EQ(snippets.at("alpha_cutoff"), "const float ALPHA_CUTOFF = 1.0 / 255.0;");
    EXPECT_EQ(snippets.at("velmora_frag_header"),
              "out vec4 FragColor;\nin vec4 v_Color;\nin vec2 v_TexCoords;\nflat in int v_PassId;\nin vec3 v_Extra;");
    for (const char* engine : {"frag_header", "frag_color_batched", "find_color_batched", "linear_to_srgb",
                               "srgb_to_linear"})
        EXPECT_TRUE(snippets.contains(engine)) << engine;
}

TEST_F(ShadersTest, AnUnknownImportIsAnErrorNamingTheShadersFragment) {
    // One bad source fails the whole table even though the other compiles. The error chain names
    // the shader and its fragment stage first, then the missing snippet.
    const ShaderSource sources[] = {{"shd_fine", builtin_fragment_source(3)}, {"shd_broken", "#import no_such;\n"}};
    auto table = compile_shader_table(*world->renderer, sources);
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().chain(),
              (std::vector<std::string>{"shd_broken::frag", "no shader snippet named \"no_such\""}));
}

// --- Every pass against the formulas

struct Texture {
    // CPU copy of an uploaded texture, used by the reference samplers below.
    kla::TextureId id;
    std::uint32_t w = 0, h = 0;
    std::vector<Rgba> texels;  // row 0 at the bottom
};

// GL's sRGB decoding of a stored byte and encoding of a written value.
double decode(std::uint8_t b) {
    // Piecewise sRGB-to-linear curve with its linear segment below 0.04045.
    const double c = b / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Clamps first because the stored byte saturates, then rounds to the nearest byte.
std::uint8_t encode(double linear) {
    const double x = std::clamp(linear, 0.0, 1.0);
    const double s = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255.0));
}
// Alpha is stored linearly, so it is only clamped and scaled.
std::uint8_t unorm(double x) { return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); }

// The shaders' own conversions (the engine's snippets), as GLSL computes them.
double l2s(double x) {
    // Branchless form as in GLSL: ceil(x - 0.0031308) is 1 for x just above the threshold up to 1
    // and 0 at or below it. The exponent 0.41667 only approximates 1/2.4, so these results differ
    // slightly from encode.
    const double sel = std::ceil(x - 0.0031308), under = 12.92 * x, over = 1.055 * std::pow(x, 0.41667) - 0.055;
    return under + (over - under) * sel;
}
double s2l(double x) {
    // Same branchless selection for sRGB-to-linear, at the threshold 0.04045.
    const double sel = std::ceil(x - 0.04045), under = x / 12.92, over = std::pow((x + 0.055) / 1.055, 2.4);
    return under + (over - under) * sel;
}

struct C4 {
    double r = 0, g = 0, b = 0, a = 0;
};
// Component-wise product, the usual tint modulation.
C4 operator*(C4 x, C4 y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }

// Nearest-texel sampling with repeat wrapping. Colour channels are decoded from sRGB and alpha is
// not.
C4 sample(const Texture& t, double u, double v) {
    const auto wrap = [](double f, std::uint32_t n) {
        // Floor and then a positive modulo handle negative coordinates. For example, u = -0.0625
        // on width 8 gives floor(-0.5) = -1, which wraps to column 7.
        const auto i = static_cast<std::int64_t>(std::floor(f * n));
        return static_cast<std::uint32_t>(((i % n) + n) % n);
    };
    const Rgba& p = t.texels[std::size_t{wrap(v, t.h)} * t.w + wrap(u, t.w)];
    return {decode(p[0]), decode(p[1]), decode(p[2]), p[3] / 255.0};
}

// Overlay blend of a base value a with a top value b.
double overlay(double a, double b) { return a <= 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }

// Inputs of one fragment invocation; the uniform fields must hold the same values the test binds
// on the GPU.
struct Frag {
    explicit Frag(const Texture& base) : base(base) {}
    const Texture& base;
    const Texture* lut = nullptr;
    const Texture* tex = nullptr;  // u_tex
    C4 color;                      // v_Color, linear
    int pass = 0;
    std::array<double, 3> extra{};
    std::array<double, 4> vivid{};
    std::array<double, 3> levels{};
    std::array<double, 2> offset{}, outline{};

    // Samples the centre of LUT texel (column, row), with extra[0] and extra[1] shifting the
    // coordinates.
    C4 lut_at(double column, double row) const {
        return sample(*lut, extra[0] + (column + 0.5) / lut->w, extra[1] + (row + 0.5) / lut->h);
    }
    // Maps a channel to a LUT row from the top: sRGB 1.0 gives row 0 and 0.0 gives row 255.
    static double row_of(double channel) { return 255.0 - l2s(channel) * 255.0; }
};

// The same cutoff as the ALPHA_CUTOFF snippet.
constexpr double kCutoff = 1.0 / 255.0;

// Reference for the default shader's passes, chosen by pass id. An empty result means the fragment
// is discarded and the cleared zero stays.
std::optional<C4> default_pass(const Frag& f, double u, double v) {
    C4 base = sample(f.base, u, v);
    const C4 out = base * f.color;
    const C4& c = f.color;
    switch (f.pass) {
        case 1:
            // Flat pass: the tint's colour with the texture's alpha scaled by the tint alpha.
            if (out.a < kCutoff) return std::nullopt;
            return C4{c.r, c.g, c.b, out.a};
        case 2:
        // Passes 2 and 3 both overlay the tint on the texture, but pass 2 averages the overlay mix
        // with the base colour, while pass 3 blends it by the tint alpha.
        case 3: {
            if (base.a < kCutoff) return std::nullopt;
            auto ch = [&](double b, double t) {
                return f.pass == 2 ? ((overlay(b, t) * c.a + b * base.a) + b) / 2 : overlay(b, t) * c.a + b * (1 - c.a);
            };
            return C4{ch(base.r, c.r), ch(base.g, c.g), ch(base.b, c.b), base.a};
        }
        // Mixes the two LUT columns around z in sRGB space. For example, z = 1.25 reads columns 1
        // and 2 with t = 0.25.
        case 4: {
            if (out.a < kCutoff) return std::nullopt;
            const double row = Frag::row_of(base.r), z = f.extra[2];
            const C4 a = f.lut_at(std::floor(z), row), b = f.lut_at(std::ceil(z), row);
            const double t = z - std::floor(z);
            auto m = [&](double x, double y) { return l2s(x) + (l2s(y) - l2s(x)) * t; };
            // The mix is premultiplied by base alpha in sRGB, then converted back to linear and
            // tinted.
            return C4{s2l(m(a.r, b.r) * base.a), s2l(m(a.g, b.g) * base.a), s2l(m(a.b, b.b) * base.a), base.a} * c;
        }
        case 5: {
            if (base.a < kCutoff) return std::nullopt;
            // Pass 5 uses extra[2] directly as the LUT column, without interpolation.
            const C4 l = f.lut_at(f.extra[2], Frag::row_of(base.r));
            auto ch = [&](double x, double t) { return ((overlay(x, t) * c.a + x * base.a) + x) * 0.5; };
            return C4{ch(l.r, c.r), ch(l.g, c.g), ch(l.b, c.b), base.a};
        }
        case 6: {
            if (out.a < kCutoff) return std::nullopt;
            const C4 l = f.lut_at(f.extra[2], Frag::row_of(base.r));
            return C4{l.r * base.a, l.g * base.a, l.b * base.a, base.a} * c;
        }
        // With extra[0] set, a texel next to a more opaque one becomes the tint colour at full
        // alpha, which draws an outline. The step 1/128 is one texel of the 128-wide canvas.
        case 7: {
            if (f.extra[0] > 0.5) {
                const double s = 1.0 / 128.0;
                const double m = std::max({base.a, sample(f.base, u + s, v).a, sample(f.base, u - s, v).a,
                                           sample(f.base, u, v + s).a, sample(f.base, u, v - s).a});
                // The maximum is at least base.a, so inequality means some neighbour is more
                // opaque.
                if (m != base.a) base = C4{c.r, c.g, c.b, 1.0};
            }
            if (base.a < kCutoff) return std::nullopt;
            base.a *= c.a;
            return base;
        }
        // Premultiplies the tinted colour by its alpha.
        case 8:
            if (out.a < kCutoff) return std::nullopt;
            return C4{out.r * out.a, out.g * out.a, out.b * out.a, out.a};
        // Light pass: the tint converted to sRGB, with the texture only gating which fragments are
        // drawn.
        case 9:
            if (base.a < kCutoff) return std::nullopt;
            return C4{l2s(c.r), l2s(c.g), l2s(c.b), c.a};
        // Optional palette remap when extra[2] is positive, followed by premultiplication.
        case 10: {
            if (base.a < kCutoff) return std::nullopt;
            C4 o = out;
            if (f.extra[2] > 0) {
                const C4 l = f.lut_at(std::floor(f.extra[2]), Frag::row_of(o.r));
                o = C4{l.r, l.g, l.b, o.a};
            }
            return C4{o.r * o.a, o.g * o.a, o.b * o.a, o.a};
        }
        // Text pass: red is coverage. An uncovered texel whose neighbour above (v increases
        // upward), to the left or above-left is covered becomes black at the tint's alpha with
        // full coverage, which draws a drop shadow.
        case 11: {
            double coverage = base.r;
            C4 t = c;
            if (coverage < 0.5) {
                const double su = 1.0 / f.base.w, sv = 1.0 / f.base.h;
                if (sample(f.base, u, v + sv).r > 0.5 || sample(f.base, u - su, v).r > 0.5 ||
                    sample(f.base, u - su, v + sv).r > 0.5) {
                    coverage = 1;
                    t = C4{0, 0, 0, t.a};
                }
            }
            if (coverage < kCutoff) return std::nullopt;
            if (f.extra[2] > 0) {
                const C4 l = f.lut_at(std::floor(f.extra[2]), Frag::row_of(t.r));
                t = C4{l.r, l.g, l.b, t.a};
            }
            return C4{t.r * t.a * coverage, t.g * t.a * coverage, t.b * t.a * coverage, t.a * coverage};
        }
        default:
            if (out.a < kCutoff) return std::nullopt;
            return out;
    }
}

// Day-night reference: the texture and tint are multiplied in sRGB, vivid light is mixed in by
// vivid[3], and then levels are applied (black point levels[0], gamma levels[1], white point
// levels[2]). Output alpha is always 1.
std::optional<C4> day_night(const Frag& f, double u, double v) {
    const C4 base = sample(f.base, u, v);
    const double vr = f.vivid[0], vg = f.vivid[1], vb = f.vivid[2], va = f.vivid[3];
    // Burn and dodge return their input at 0 and 1, which keeps the division by zero out.
    auto burn = [](double a, double x) { return x == 0 ? x : std::max(1 - (1 - a) / x, 0.0); };
    auto dodge = [](double a, double x) { return x == 1 ? x : std::min(a / (1 - x), 1.0); };
    auto vivid = [&](double a, double b) { return b < 0.5 ? burn(a, 2 * b) : dodge(a, 2 * (b - 0.5)); };
    auto level = [&](double x) {
        return std::pow(std::min(std::max(x - f.levels[0], 0.0) / (f.levels[2] - f.levels[0]), 1.0), 1.0 / f.levels[1]);
    };
    auto ch = [&](double b, double t, double vivid_c) {
        const double s = l2s(b) * l2s(t);
        return level(vivid(s, vivid_c) * va + s * std::min(1 - va, 1.0));
    };
    return C4{ch(base.r, f.color.r, vr), ch(base.g, f.color.g, vg), ch(base.b, f.color.b, vb), 1.0};
}

// Star punch-out: a mostly transparent texel within the outline offset of an opaque one gets a
// fixed colour at 0.9 alpha. Inside the mask, u_tex is sampled at the shifted coordinates and
// premultiplied by the mask alpha.
std::optional<C4> star_punch_out(const Frag& f, double u, double v) {
    const C4 mask = sample(f.base, u, v) * f.color;
    const double ox = f.outline[0], oy = f.outline[1];
    const double around = std::max({sample(f.base, u + ox, v).a, sample(f.base, u - ox, v).a,
                                    sample(f.base, u, v + oy).a, sample(f.base, u, v - oy).a});
    if (mask.a < 0.5 && around > 0.5) return C4{s2l(1.0), s2l(0.77), s2l(1.0), 0.9};
    if (mask.a <= 0) return std::nullopt;
    const C4 t = sample(*f.tex, u + f.offset[0], v + f.offset[1]);
    return C4{t.r * mask.a, t.g * mask.a, t.b * mask.a, mask.a};
}

// Standard RGB-to-HSL conversion, where a grey input gives hue 0 and saturation 0.
std::array<double, 3> rgb_to_hsl(double r, double g, double b) {
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), l = (hi + lo) / 2;
    if (hi == lo) return {0, 0, l};
    const double d = hi - lo, s = l < 0.5 ? d / (hi + lo) : d / (2 - hi - lo);
    double h = hi == r ? (g - b) / d + (g < b ? 6 : 0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    return {h / 6, s, l};
}
// Wraps t into [0, 1] once before the piecewise hue ramp.
double hue_to_rgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Sepia: keeps the base's lightness and takes hue and saturation from the tint converted to sRGB.
// A grey tint (s = 0) leaves the pixel grey, and alpha is the base alpha times the tint alpha.
std::optional<C4> sepia(const Frag& f, double u, double v) {
    const C4 base = sample(f.base, u, v);
    const auto tint = rgb_to_hsl(l2s(f.color.r), l2s(f.color.g), l2s(f.color.b));
    const double h = tint[0], s = tint[1], l = rgb_to_hsl(base.r, base.g, base.b)[2];
    double r = l, g = l, b = l;
    if (s != 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        r = hue_to_rgb(p, q, h + 1.0 / 3);
        g = hue_to_rgb(p, q, h);
        b = hue_to_rgb(p, q, h - 1.0 / 3);
    }
    return C4{s2l(r), s2l(g), s2l(b), base.a * f.color.a};
}

// 8 × 8 sprite whose alpha cycles through 0, 127, 191 and 255 by (x + 2y) % 4, so each pass meets
// transparent, partial and opaque texels. Red and blue vary with x and green with y, all within a
// byte (the largest red is 240).
Texture sprite_texture() {
    Texture t{{static_cast<kla::AssetId>(0xa1), 0}, 8, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t alphas[] = {0, 127, 191, 255};
            t.texels.push_back(Rgba{std::uint8_t(32 * x + 16), std::uint8_t(32 * y + 8), std::uint8_t(200 - 20 * x),
                                    alphas[(x + 2 * y) % 4]});
        }
    return t;
}

// Four-column, 256-row LUT: red equals the row, blue is 255 minus the row, and green differs by
// column so that the column choice shows in the output.
Texture lut_texture() {
    Texture t{{static_cast<kla::AssetId>(0xa2), 0}, 4, 256, {}};
    for (std::uint32_t r = 0; r < 256; ++r)
        for (std::uint32_t c = 0; c < 4; ++c)
            t.texels.push_back(Rgba{std::uint8_t(r), std::uint8_t((c * 60 + r * 3) % 256), std::uint8_t(255 - r), 255});
    return t;
}

// Opaque black glyph with three covered (white) texels, placed so that the shadow neighbours of
// the text pass can be checked.
Texture glyph_texture() {
    Texture t{{static_cast<kla::AssetId>(0xa3), 0}, 8, 8, std::vector<Rgba>(64, Rgba{0, 0, 0, 255})};
    for (auto [x, y] : {std::pair{2, 5}, {3, 5}, {5, 2}}) t.texels[y * 8 + x] = Rgba{255, 255, 255, 255};
    return t;
}

// Transparent 128 × 128 canvas with one opaque 30 × 10 rectangle, whose edges exercise the
// outline.
Texture canvas_texture() {
    Texture t{{static_cast<kla::AssetId>(0xa4), 0}, 128, 128, std::vector<Rgba>(128 * 128, Rgba{0, 0, 0, 0})};
    for (std::uint32_t y = 50; y < 60; ++y)
        for (std::uint32_t x = 40; x < 70; ++x) t.texels[y * 128 + x] = Rgba{90, 160, 30, 255};
    return t;
}

// Opaque gradient texture sampled through u_tex by the star punch-out shader.
Texture picture_texture() {
    Texture t{{static_cast<kla::AssetId>(0xa5), 0}, 8, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            t.texels.push_back(Rgba{std::uint8_t(255 - 30 * y), std::uint8_t(25 * x), std::uint8_t(30 * (x ^ y)), 255});
    return t;
}

struct PassCase {
    std::string name;
    std::uint32_t shader;
    int pass;
    const Texture* base;
    Rgba color;
    std::array<float, 3> extra{};
};

TEST_F(ShadersTest, EveryPassMatchesItsFormula) {
    const Texture sprite = sprite_texture(), lut = lut_texture(), glyph = glyph_texture(), canvas = canvas_texture(),
                  picture = picture_texture();
    // Uploads every texture the cases and uniforms refer to.
    for (const Texture* t : {&sprite, &lut, &glyph, &canvas, &picture})
        world->insert_texture(t->id, t->w, t->h, t->texels);

    const Rgba tint{200, 120, 40, 200};
    std::vector<PassCase> cases = {
        {"normal 0", 0, 0, &sprite, tint},
        {"normal 12", 0, 12, &sprite, tint},
        {"flat", 0, 1, &sprite, tint},
        {"overlay", 0, 2, &sprite, tint},
        {"overlay correct", 0, 3, &sprite, tint},
        {"window fill", 0, 4, &sprite, {255, 255, 255, 230}, {0, 0, 1.25f}},
        {"animal", 0, 5, &sprite, tint, {0, 0, 2}},
        {"palette swap", 0, 6, &sprite, {255, 230, 200, 255}, {0, 0, 3}},
        {"player final", 0, 7, &canvas, {250, 20, 60, 180}, {1, 0, 0}},
        {"player final without outline", 0, 7, &canvas, {250, 20, 60, 180}, {0, 0, 0}},
        {"premultiply", 0, 8, &sprite, tint},
        {"light", 0, 9, &sprite, tint},
        // A full red tint keeps the palette row on a whole texel.
        {"anchor sprite", 0, 10, &sprite, {255, 120, 40, 200}, {0, 0, 2}},
        {"anchor sprite without palette", 0, 10, &sprite, tint},
        {"anchor text", 0, 11, &glyph, tint},
        {"anchor text with palette", 0, 11, &glyph, {255, 255, 255, 255}, {0, 0, 1}},
        {"day night", 1, 0, &sprite, {230, 190, 160, 255}},
        {"star punch out", 2, 0, &sprite, {255, 255, 255, 255}},
        {"post post sepia", 3, 0, &sprite, tint},
    };

    GlWorld& w = *world;
    // The tint bytes are converted with the renderer's own table so that the reference colour
    // matches what the GPU receives.
    const auto& table = klr::srgb_to_linear_table();
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh frame on one target with blending off, so pixels hold the
        // fragment output directly. The clear to zero is what a discarded fragment leaves.
        w.begin({128, 128});
        DrawState& ds = *w.draw_state;
        ds.set_target(RenderTarget::PlayerAnimationRuntime);
        ds.set_blend(std::nullopt);
        ds.clear_color({0, 0, 0, 0});
        ds.set_shader(c.shader);
        Frag f(*c.base);
        f.color = C4{table[c.color[0]], table[c.color[1]], table[c.color[2]], c.color[3] / 255.0};
        f.pass = c.pass;
        f.extra = {c.extra[0], c.extra[1], c.extra[2]};
        f.lut = &lut;
        f.tex = &picture;
        // These values must equal the uniforms bound below, or the reference and the GPU diverge.
        f.vivid = {0.3f, 0.7f, 0.5f, 0.6f};
        f.levels = {0.1f, 1.2f, 0.9f};
        f.offset = {0.25f, 0.125f};
        f.outline = {0.125f, 0.125f};
        if (c.shader == 0) ds.bind_sprite_texture("u_LutTexture", lut.id);
        if (c.shader == 1) {
            ds.bind_sprite_texture("u_VividColor", UniformVec4{0.3f, 0.7f, 0.5f, 0.6f});
            ds.bind_sprite_texture("u_Levels", UniformVec3{0.1f, 1.2f, 0.9f});
        }
        if (c.shader == 2) {
            ds.bind_sprite_texture("u_tex", picture.id);
            ds.bind_sprite_texture("u_offset", UniformVec2{0.25f, 0.125f});
            ds.bind_sprite_texture("u_outline_offset", UniformVec2{0.125f, 0.125f});
        }
        ds.set_extra(c.pass, c.extra);
        // Packs the colour with red in the low byte and alpha in the high byte.
        const std::uint32_t color = std::uint32_t{c.color[0]} | std::uint32_t{c.color[1]} << 8 |
                                    std::uint32_t{c.color[2]} << 16 | std::uint32_t{c.color[3]} << 24;
        // One quad at the origin the size of the base texture, so each texel covers exactly one
        // pixel.
        DrawRecord r = testing::quad(c.base->id, c.base->w, c.base->h, 0, 0, color);
        r.pass_id = c.pass;
        r.extra = c.extra;
        ds.push_record(r);
        w.flush({128, 128});
        const auto image = w.read(RenderTarget::PlayerAnimationRuntime);

        int mismatches = 0, drawn = 0;
        for (std::uint32_t ty = 0; ty < c.base->h; ++ty) {
            for (std::uint32_t tx = 0; tx < c.base->w; ++tx) {
                // Samples at texel centres so that nearest sampling hits exactly one texel.
                const double u = (tx + 0.5) / c.base->w, v = (ty + 0.5) / c.base->h;
                std::optional<C4> out = c.shader == 0   ? default_pass(f, u, v)
                                        : c.shader == 1 ? day_night(f, u, v)
                                        : c.shader == 2 ? star_punch_out(f, u, v)
                                                        : sepia(f, u, v);
                const Rgba want = out ? Rgba{encode(out->r), encode(out->g), encode(out->b), unorm(out->a)}
                                      : Rgba{0, 0, 0, 0};
                // The reference counts rows from the bottom, and the read image counts them from
                // the top.
                const Rgba got = testing::pixel(image, 128, tx, c.base->h - 1 - ty);
                if (out) ++drawn;
                bool close = true;
                // A tolerance of 2 per channel absorbs rounding differences between the GPU and
                // the double-precision reference.
                for (int k = 0; k < 4; ++k) close = close && std::abs(int(got[k]) - int(want[k])) <= 2;
                // Only the first three mismatching texels are reported, to keep the output short.
                if (!close && ++mismatches <= 3) {
                    ADD_FAILURE() << "texel " << tx << "," << ty << ": got " << int(got[0]) << " " << int(got[1])
                                  << " " << int(got[2]) << " " << int(got[3]) << ", want " << int(want[0]) << " "
                                  << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Guards against a case whose fragments are all discarded passing trivially.
        EXPECT_GT(drawn, 0) << "the case draws something";
        if (c.name == "anchor text") {
            // Texel (2, 4) lies below the covered (2, 5): an opaque black shadow.
            EXPECT_EQ(testing::pixel(image, 128, 2, 7 - 4), (Rgba{0, 0, 0, 200}));
            // Texel (2, 3) has no covered neighbour above or to its left: nothing.
            EXPECT_EQ(testing::pixel(image, 128, 2, 7 - 3), (Rgba{0, 0, 0, 0}));
        }
    }
}

}  // namespace
}  // namespace velmora::world
