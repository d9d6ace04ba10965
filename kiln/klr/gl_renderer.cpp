/*
 * Implements the pipeline handle that keeps a shared PipelineState cache equal to GL, plus the
 * renderer's creation and teardown. GlRenderer::create makes and binds one vertex array and tries
 * to install debug output. It then sends every part of the initial state with apply_state and
 * seeds the cache with that same state, so the cache and GL start out equal. Each PipelineHandle
 * setter borrows the cache, sends the GL calls the change implies and records the new values;
 * switching a test on from off also sends its companion parameters, so the cache never holds
 * values GL lacks. Clear colours arrive as packed sRGB bytes and are converted to linear through a
 * table built once.
 */
#include "kiln/klr/gl_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kiln/klr/debug.hpp"
#include "kiln/klr/log.hpp"

namespace kiln::klr {

namespace {

// Standard sRGB decoding per byte value, with a linear segment up to 0.04045 and a power curve
// above it; for example 128 gives 0.502, then ((0.502+0.055)/1.055)^2.4 ≈ 0.216.
std::array<float, 256> make_srgb_to_linear_table() {
    std::array<float, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[static_cast<std::size_t>(c)] = static_cast<float>(linear);
    }
    return table;
}

struct LinearColor {
    float r, g, b, a;
};

// Red is the low byte and alpha the high byte; only the colour channels pass through the table,
// while alpha is scaled linearly. For example 0x80FF0000 gives r=0, g=0, b=1, a≈0.502.
LinearColor linear_color(std::uint32_t color) {
    const auto& table = srgb_to_linear_table();
    return LinearColor{table[color & 0xFF], table[(color >> 8) & 0xFF], table[(color >> 16) & 0xFF],
                       static_cast<float>((color >> 24) & 0xFF) / 255.0f};
}

GLboolean gl_bool(bool b) { return b ? GL_TRUE : GL_FALSE; }

void send_color_mask(const GlFunctions& gl, std::uint8_t bits) {
    // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha; for example 0x7 writes colour but not
    // alpha.
    gl.color_mask(gl_bool(bits & 1), gl_bool(bits & 2), gl_bool(bits & 4), gl_bool(bits & 8));
}

// Sends every part of `s`, switching off what it says is off, so the cache starts equal to GL
// whatever state the context was left in.
void apply_state(const GlFunctions& gl, const PipelineState& s) {
    // The blend source equal to kBlendOff is the cache's sign that blending is off; the separate
    // form is sent only when the alpha factor holds its own pair.
    if (s.blend_src != kBlendOff) {
        gl.enable(GL_BLEND);
        if (s.blend_src_alpha == kBlendSinglePair) gl.blend_func(s.blend_src, s.blend_dst);
        else gl.blend_func_separate(s.blend_src, s.blend_dst, s.blend_src_alpha, s.blend_dst_alpha);
    } else {
        gl.disable(GL_BLEND);
    }
    if (s.scissor_enabled) gl.enable(GL_SCISSOR_TEST);
    else gl.disable(GL_SCISSOR_TEST);
    // The box is sent even when the test is off, so enabling the test later clips to the cached
    // box.
    gl.scissor(s.scissor.x, s.scissor.y, s.scissor.width, s.scissor.height);
    if (s.depth_func != kDepthOff) {
        gl.enable(GL_DEPTH_TEST);
        gl.depth_func(s.depth_func);
    } else {
        gl.disable(GL_DEPTH_TEST);
    }
    // The depth mask and stencil ops are sent unconditionally, because GL keeps them whether or
    // not their test is enabled.
    gl.depth_mask(gl_bool(s.depth_mask));
    if (s.stencil_func != kStencilOff) {
        gl.enable(GL_STENCIL_TEST);
        gl.stencil_func(s.stencil_func, s.stencil_ref, s.stencil_mask);
    } else {
        gl.disable(GL_STENCIL_TEST);
    }
    gl.stencil_op(s.stencil_sfail, s.stencil_dpfail, s.stencil_dppass);
    send_color_mask(gl, s.color_mask);
    if (s.framebuffer_srgb) gl.enable(GL_FRAMEBUFFER_SRGB);
    else gl.disable(GL_FRAMEBUFFER_SRGB);
}

// Lets GlInfo report an empty driver string as absent rather than as "".
std::optional<std::string> non_empty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// Function-local static, so the table is built once on first use, and its initialisation is
// thread-safe under C++11.
const std::array<float, 256>& srgb_to_linear_table() {
    static const std::array<float, 256> table = make_srgb_to_linear_table();
    return table;
}

bool version_text_is_gles(std::string_view version) {
    // Accepts "OpenGL ES" anywhere, or "ES" with a space on each side, so a word that merely
    // contains "ES" does not count.
    return version.find("OpenGL ES") != std::string_view::npos || version.find(" ES ") != std::string_view::npos;
}

// Reads GL_VERSION afresh from the driver instead of using the parsed version stored in the table.
bool detect_gles(const GlFunctions& gl) { return version_text_is_gles(gl.get_text(GL_VERSION)); }

GlInfo GlInfo::query(const GlContext& context) {
    const GlFunctions& gl = context.functions();
    GlInfo info;
    info.renderer = gl.get_text(GL_RENDERER);
    // The API name comes from the parsed ES flag, while version keeps the raw driver text.
    info.api = gl.version.is_embedded ? "OpenGL ES" : "OpenGL";
    info.version = non_empty(gl.get_text(GL_VERSION));
    info.driver = gl.version.vendor_info;
    info.vendor = non_empty(gl.get_text(GL_VENDOR));
    info.shader_version = non_empty(gl.get_text(GL_SHADING_LANGUAGE_VERSION));
    GLint max_size = 0;
    gl.get_integerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Re-queried from GL rather than copied from GlFunctions::max_texture_size, with the same
    // clamp of negative values to 0.
    info.max_texture_size = static_cast<std::uint32_t>(std::max(max_size, 0));
    return info;
}

// ---- PipelineHandle ------------------------------------------------------------------------

void PipelineHandle::set_scissor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) const {
    // Width and height are clamped to INT32_MAX before the signed cast, so 0xFFFFFFFF becomes
    // 2147483647 instead of a negative size.
    constexpr std::uint32_t kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const ScissorRect rect{x, y, static_cast<std::int32_t>(std::min(width, kMax)),
                           static_cast<std::int32_t>(std::min(height, kMax))};
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    // glScissor is always sent, but the test is enabled only when the cache says it is off, which
    // avoids a redundant glEnable.
    gl.scissor(rect.x, rect.y, rect.width, rect.height);
    if (!s->scissor_enabled) gl.enable(GL_SCISSOR_TEST);
    s->scissor_enabled = true;
    s->scissor = rect;
}

void PipelineHandle::disable(Capability capability) const {
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    // Each case returns early when the cache already shows the test off, so repeated disables send
    // no GL calls.
    switch (capability) {
        case Capability::DepthTest:
            if (s->depth_func == kDepthOff) return;
            s->depth_func = kDepthOff;
            gl.disable(GL_DEPTH_TEST);
            return;
        case Capability::StencilTest:
            if (s->stencil_func == kStencilOff) return;
            s->stencil_func = kStencilOff;
            gl.disable(GL_STENCIL_TEST);
            return;
        case Capability::ScissorTest:
            if (!s->scissor_enabled) return;
            s->scissor_enabled = false;
            gl.disable(GL_SCISSOR_TEST);
            return;
        case Capability::Blend:
            if (s->blend_src == kBlendOff) return;
            s->blend_src = kBlendOff;
            gl.disable(GL_BLEND);
            return;
    }
}

void PipelineHandle::set_blend_func(std::uint32_t src, std::uint32_t dst) const {
    // Passing the off sentinel as the source factor disables blending instead of sending it to
    // glBlendFunc.
    if (src == kBlendOff) return disable(Capability::Blend);
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    gl.blend_func(src, dst);
    if (s->blend_src == kBlendOff) gl.enable(GL_BLEND);
    s->blend_src = src;
    s->blend_dst = dst;
    // Marks one pair for colour and alpha, so apply_state and later comparisons ignore the stale
    // alpha factors.
    s->blend_src_alpha = kBlendSinglePair;
}

void PipelineHandle::set_blend_func_separate(std::uint32_t src, std::uint32_t dst, std::uint32_t src_alpha,
                                             std::uint32_t dst_alpha) const {
    if (src == kBlendOff) return disable(Capability::Blend);
    // An alpha source equal to the single-pair sentinel takes the single-pair path, so the cache
    // never holds a separate pair marked as single.
    if (src_alpha == kBlendSinglePair) return set_blend_func(src, dst);
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    gl.blend_func_separate(src, dst, src_alpha, dst_alpha);
    if (s->blend_src == kBlendOff) gl.enable(GL_BLEND);
    s->blend_src = src;
    s->blend_dst = dst;
    s->blend_src_alpha = src_alpha;
    s->blend_dst_alpha = dst_alpha;
}

void PipelineHandle::set_depth_func(std::uint32_t func) const {
    if (func == kDepthOff) return disable(Capability::DepthTest);
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    gl.depth_func(func);
    if (s->depth_func == kDepthOff) {
        // Switching the test on writes depth again: GL must hold the mask the cache records.
        gl.enable(GL_DEPTH_TEST);
        gl.depth_mask(GL_TRUE);
        s->depth_mask = true;
    }
    s->depth_func = func;
}

void PipelineHandle::set_depth_mask(bool on) const {
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    gl.depth_mask(gl_bool(on));
    // Setting the mask while depth testing is off also switches the test on with GL_LESS and
    // records it, so the cache keeps matching GL.
    if (s->depth_func == kDepthOff) {
        gl.enable(GL_DEPTH_TEST);
        gl.depth_func(GL_LESS);
        s->depth_func = GL_LESS;
    }
    s->depth_mask = on;
}

void PipelineHandle::set_color_mask(std::uint8_t bits) const {
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    send_color_mask(gl, bits);
    // Only the low four bits are stored, the same bits send_color_mask reads, so 0xF7 is recorded
    // as 0x7.
    s->color_mask = bits & 0xF;
}

void PipelineHandle::set_stencil_func(std::uint32_t func, std::uint32_t mask, std::uint8_t ref) const {
    if (func == kStencilOff) return disable(Capability::StencilTest);
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    // Switching stencil on from off resets the ops to GL_KEEP in GL and the cache, so no ops left
    // from earlier use apply.
    if (s->stencil_func == kStencilOff) {
        gl.enable(GL_STENCIL_TEST);
        gl.stencil_op(GL_KEEP, GL_KEEP, GL_KEEP);
        s->stencil_sfail = s->stencil_dpfail = s->stencil_dppass = GL_KEEP;
    }
    s->stencil_func = func;
    s->stencil_mask = mask;
    s->stencil_ref = ref;
    // glStencilFunc takes (func, ref, mask), a different order from this method's parameters.
    gl.stencil_func(func, ref, mask);
}

void PipelineHandle::set_stencil_op(std::uint32_t sfail, std::uint32_t dpfail, std::uint32_t dppass) const {
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    // Setting ops while the test is off switches it on with GL_ALWAYS, ref 0 and a full mask, so
    // every fragment passes and only the ops take effect.
    if (s->stencil_func == kStencilOff) {
        gl.enable(GL_STENCIL_TEST);
        gl.stencil_func(GL_ALWAYS, 0, 0xFFFFFFFF);
        s->stencil_func = GL_ALWAYS;
        s->stencil_mask = 0xFFFFFFFF;
        s->stencil_ref = 0;
    }
    s->stencil_sfail = sfail;
    s->stencil_dpfail = dpfail;
    s->stencil_dppass = dppass;
    gl.stencil_op(sfail, dpfail, dppass);
}

void PipelineHandle::set_framebuffer_srgb(bool on) const {
    const GlFunctions& gl = context_.functions();
    auto s = context_.state->borrow_mut();
    // Always sends the call without comparing it to the cached value.
    s->framebuffer_srgb = on;
    if (on) gl.enable(GL_FRAMEBUFFER_SRGB);
    else gl.disable(GL_FRAMEBUFFER_SRGB);
}

void PipelineHandle::clear_srgb(std::uint32_t color) const {
    // The linear clear colour stays set afterwards, so later plain clears use it too.
    set_clear_color_srgb(color);
    context_.functions().clear(GL_COLOR_BUFFER_BIT);
}

void PipelineHandle::set_clear_color_srgb(std::uint32_t color) const {
    const LinearColor c = linear_color(color);
    context_.functions().clear_color(c.r, c.g, c.b, c.a);
}

void PipelineHandle::clear(std::uint32_t mask) const { context_.functions().clear(mask); }

void PipelineHandle::set_clear_depth(float depth) const { context_.functions().clear_depthf(depth); }

void PipelineHandle::set_clear_stencil(std::uint8_t value) const { context_.functions().clear_stencil(value); }

// ---- GlRenderer ----------------------------------------------------------------------------

GlRenderer::GlRenderer(GlContext context, GLuint vertex_array)
    : context_(std::move(context)),
      textures_(std::make_shared<SharedCell<TextureManager>>()),
      vertex_array_(vertex_array) {}

kla::KlaResult<std::shared_ptr<GlRenderer>> GlRenderer::create(std::shared_ptr<GlFunctions> gl,
                                                                const PipelineState& initial, bool is_gles) {
    // A null table fails before any GL call is made.
    if (!gl) return anvil::unexpected(anvil::util::ErrorReport("no OpenGL function table"));
    GLuint vertex_array = 0;
    gl->gen_vertex_arrays(1, &vertex_array);
    // glGenVertexArrays leaving the name 0 is treated as failure, since 0 is never a generated
    // name.
    if (vertex_array == 0) return anvil::unexpected(anvil::util::ErrorReport("Cannot create vertex array"));
    gl->bind_vertex_array(vertex_array);

    const bool debug_installed = install_debug_output(*gl);
    // Face culling is switched off here but is not part of the cached state, so no setter tracks
    // it.
    gl->disable(GL_CULL_FACE);
    // The state is sent before the cache is built from the same value, which makes both equal
    // whatever state the context held before.
    apply_state(*gl, initial);

    GlContext context{gl, std::make_shared<SharedCell<PipelineState>>(initial),
                      static_cast<std::uint8_t>(is_gles ? ContextFlags::kEmbedded : 0)};
    std::shared_ptr<GlRenderer> renderer(new GlRenderer(std::move(context), vertex_array));
    renderer->debug_installed_ = debug_installed;

    const GlInfo info = GlInfo::query(renderer->context_);
    gl_renderer_log().trace("GlRenderer({}) {}: {}, vendor {}, driver {}, shader_version {}, tex: {}", info.renderer,
                            info.version.value_or("unknown version"), info.api, info.vendor.value_or("unknown vendor"),
                            info.driver.value_or("unknown vendor"), info.shader_version.value_or("unknown shader level"),
                            info.max_texture_size);
    return renderer;
}

GlRenderer::~GlRenderer() {
    const GlFunctions& gl = context_.functions();
    // Debug output is removed only when create installed it; the array is unbound before its name
    // is deleted.
    if (debug_installed_) remove_debug_output(gl);
    gl.bind_vertex_array(0);
    gl.delete_vertex_arrays(1, &vertex_array_);
}

}  // namespace kiln::klr
