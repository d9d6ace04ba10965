#pragma once
// The root of the 2D renderer. Created once on the window's context, it owns what every other
// renderer object shares: the GL function table, the cached pipeline state and the texture
// store. GL capability state changes only through the `PipelineHandle` setters, which consult
// the cache so that a capability is switched only when it changes, and which send every value
// the cache records, so the cache is always what GL holds.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kiln/kla/kla_result.hpp"
#include "kiln/klr/gl_context.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::klr {

// 8-bit sRGB channel value → linear intensity: c / 255 through the sRGB transfer function,
// computed in double precision and rounded to float (entry 0 is 0, entry 255 is 1).
const std::array<float, 256>& srgb_to_linear_table();

// True when GL_VERSION names an OpenGL ES context ("OpenGL ES" or " ES " in it).
bool detect_gles(const GlFunctions& gl);
bool version_text_is_gles(std::string_view version);

// Which capability `PipelineHandle::disable` switches off.
enum class Capability : std::uint8_t { DepthTest = 0, StencilTest = 1, ScissorTest = 2, Blend = 3 };

// The driver's identity, for the start-up log and crash reports.
struct GlInfo {
    std::string renderer;
    std::string api;  // "OpenGL" or "OpenGL ES"
    std::optional<std::string> version;
    std::optional<std::string> driver;
    std::optional<std::string> vendor;
    std::optional<std::string> shader_version;
    std::uint32_t max_texture_size = 0;

    static GlInfo query(const GlContext& context);
};

// One frame's access to the renderer's state: the setters and clears.
class PipelineHandle {
public:
    explicit PipelineHandle(GlContext context) : context_(std::move(context)) {}

    const GlContext& context() const { return context_; }
    PipelineState pipeline_state() const { return *context_.state->borrow(); }

    // Turns the scissor test on with this rectangle; sizes above INT32_MAX are clamped.
    void set_scissor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) const;
    void disable(Capability capability) const;
    // One factor pair for colour and alpha. A source factor of 776 switches blending off.
    void set_blend_func(std::uint32_t src, std::uint32_t dst) const;
    // An alpha source factor of 776 makes this `set_blend_func(src, dst)`.
    void set_blend_func_separate(std::uint32_t src, std::uint32_t dst, std::uint32_t src_alpha,
                                 std::uint32_t dst_alpha) const;
    // Turns the depth test on (with depth writes, when it was off). 511 switches it off.
    void set_depth_func(std::uint32_t func) const;
    // Turns the depth test on (comparing with GL_LESS, when it was off).
    void set_depth_mask(bool on) const;
    void set_color_mask(std::uint8_t bits) const;
    // Turns the stencil test on (keeping on every outcome, when it was off). 511 switches it off.
    void set_stencil_func(std::uint32_t func, std::uint32_t mask, std::uint8_t ref) const;
    // Turns the stencil test on (always passing, mask 0xFFFFFFFF, reference 0, when it was off).
    void set_stencil_op(std::uint32_t sfail, std::uint32_t dpfail, std::uint32_t dppass) const;
    // Sends the switch every time: presenting turns it off and on around a blit.
    void set_framebuffer_srgb(bool on) const;

    // Clears the bound target's colour to a packed sRGB colour (red in the lowest byte; red,
    // green and blue through the sRGB-to-linear table, alpha / 255).
    void clear_srgb(std::uint32_t color) const;
    void set_clear_color_srgb(std::uint32_t color) const;
    void clear(std::uint32_t mask) const;
    void set_clear_depth(float depth) const;
    void set_clear_stencil(std::uint8_t value) const;

private:
    GlContext context_;
};

class GlRenderer {
public:
    // Creates the vertex array that stays bound for the renderer's life, sets up debug output,
    // switches face culling off and applies `initial` in full, then logs the driver's identity.
    // Fails with "Cannot create vertex array".
    static kla::KlaResult<std::shared_ptr<GlRenderer>> create(std::shared_ptr<GlFunctions> gl,
                                                              const PipelineState& initial, bool is_gles);
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;
    // Deletes the vertex array and removes the debug callback (the textures live on with the
    // last handle of the store).
    ~GlRenderer();

    PipelineHandle handle() const { return PipelineHandle(context_); }
    const GlContext& context() const { return context_; }
    SharedCell<TextureManager>& textures() const { return *textures_; }
    const std::shared_ptr<SharedCell<TextureManager>>& shared_textures() const { return textures_; }

private:
    GlRenderer(GlContext context, GLuint vertex_array);

    GlContext context_;
    std::shared_ptr<SharedCell<TextureManager>> textures_;
    GLuint vertex_array_ = 0;
    bool debug_installed_ = false;
};

}  // namespace kiln::klr
