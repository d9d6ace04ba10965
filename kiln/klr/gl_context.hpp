#pragma once
// The OpenGL context handle that every renderer object keeps a clone of: the function table, the
// cached pipeline state and the context's flags.
//
// The cached `PipelineState` always equals what GL holds: GL capability state and the parameters
// recorded here change only through the `PipelineHandle` setters (gl_renderer.hpp) and the few
// helpers below, which send every call the cache implies.

#include <cstdint>
#include <memory>

#include "kiln/klr/gl_functions.hpp"
#include "kiln/klr/shared_cell.hpp"

namespace kiln::klr {

// Sentinels of the cache: a depth or stencil function of 511 means that test is off; a blend
// source factor of 776 (GL_SRC_ALPHA_SATURATE, never a source factor here) means blending is
// off, and an alpha source factor of 776 means one factor pair serves colour and alpha.
inline constexpr std::uint32_t kDepthOff = 511;
inline constexpr std::uint32_t kStencilOff = 511;
inline constexpr std::uint32_t kBlendOff = 776;
inline constexpr std::uint32_t kBlendSinglePair = 776;

struct ScissorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ScissorRect&) const = default;
};

struct PipelineState {
    bool scissor_enabled = false;
    ScissorRect scissor;
    std::uint32_t depth_func = kDepthOff;
    bool depth_mask = true;
    std::uint32_t stencil_func = kStencilOff;
    std::uint32_t stencil_mask = 0xFFFFFFFF;
    std::uint8_t stencil_ref = 0;
    std::uint32_t stencil_sfail = GL_KEEP;
    std::uint32_t stencil_dpfail = GL_KEEP;
    std::uint32_t stencil_dppass = GL_KEEP;
    std::uint32_t blend_src = kBlendOff;
    std::uint32_t blend_dst = GL_ZERO;
    std::uint32_t blend_src_alpha = kBlendSinglePair;
    std::uint32_t blend_dst_alpha = GL_ZERO;
    bool framebuffer_srgb = false;
    std::uint8_t color_mask = 0xF;  // bits 0..3: red, green, blue, alpha writes

    // What start-up hands the renderer: scissor off; depth test on with GL_ALWAYS and depth
    // writes; stencil off; blending on with GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA as one pair;
    // every colour channel written; sRGB framebuffer conversion on.
    static PipelineState initial();

    bool operator==(const PipelineState&) const = default;
};

struct ContextFlags {
    static constexpr std::uint8_t kEmbedded = 1;  // OpenGL ES
    static constexpr std::uint8_t kLabels = 2;    // name GL objects with debug labels
};

struct GlContext {
    std::shared_ptr<GlFunctions> gl;
    std::shared_ptr<SharedCell<PipelineState>> state;
    std::uint8_t flags = 0;

    const GlFunctions& functions() const { return *gl; }
    bool is_embedded() const { return (flags & ContextFlags::kEmbedded) != 0; }
    bool applies_labels() const { return (flags & ContextFlags::kLabels) != 0; }

    // glScissor for binding a target: the scissor box follows the new viewport while the test
    // stays as it is, and the cache records the box so that a later `set_scissor` of the old
    // rectangle is not skipped as unchanged.
    void set_scissor_box(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;
};

}  // namespace kiln::klr
