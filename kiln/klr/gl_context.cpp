/*
 * Builds the start-up pipeline state and sends a scissor box to GL while recording that box in the
 * shared pipeline cache.
 */
#include "kiln/klr/gl_context.hpp"

namespace kiln::klr {

PipelineState PipelineState::initial() {
    PipelineState s;
    s.scissor_enabled = false;
    s.depth_func = GL_ALWAYS;
    s.depth_mask = true;
    s.stencil_func = kStencilOff;
    s.blend_src = GL_SRC_ALPHA;
    s.blend_dst = GL_ONE_MINUS_SRC_ALPHA;
    s.blend_src_alpha = kBlendSinglePair;
    s.color_mask = 0xF;
    s.framebuffer_srgb = true;
    return s;
}

void GlContext::set_scissor_box(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const {
    // Only the box is recorded; scissor_enabled keeps its cached value, because glScissor leaves
    // the scissor test on or off as it was.
    auto s = state->borrow_mut();
    gl->scissor(x, y, width, height);
    s->scissor = ScissorRect{x, y, width, height};
}

}  // namespace kiln::klr
