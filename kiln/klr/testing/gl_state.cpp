/*
 * Compares the renderer's cached pipeline state with what GL reports, one field at a time, and
 * collects a line for each difference. A field the cache marks with an "off" sentinel is checked
 * only as a disabled capability, and its details are compared only while the capability is on. The
 * same file formats a whole cache as one line for traces. Every query goes through the given
 * function table, so a CallLog placed on that table also sees these reads.
 */
#include "kiln/klr/testing/gl_state.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace kiln::klr::testing {

namespace {

// Reads a single GLint and widens it to 64 bits, so that check can compare it with unsigned cache
// fields without narrowing either side.
std::int64_t integer(const GlFunctions& gl, GLenum name) {
    GLint value = 0;
    gl.get_integerv(name, &value);
    return value;
}

// Reinterprets the signed query result as the 32-bit unsigned form in which the cache keeps enums,
// masks and references.
std::uint32_t unsigned_integer(const GlFunctions& gl, GLenum name) {
    return static_cast<std::uint32_t>(integer(gl, name));
}

}  // namespace

std::string pipeline_mismatch(const GlFunctions& gl, const PipelineState& c) {
    std::string out;
    // Everything is widened to int64 before comparing, so bools, enums, masks and signed scissor
    // coordinates share one comparison. Equal values add nothing, so matching state yields an
    // empty string.
    const auto check = [&](const char* field, std::int64_t cache, std::int64_t held) {
        if (cache != held) fmt::format_to(std::back_inserter(out), "{}: cache {}, GL {}\n", field, cache, held);
    };
    // Yields 1 or 0, the same values that a bool cache field widens to.
    const auto on = [&](GLenum capability) { return std::int64_t{gl.is_enabled(capability) == GL_TRUE}; };

    check("scissor test", c.scissor_enabled, on(GL_SCISSOR_TEST));
    std::array<GLint, 4> box{};
    gl.get_integerv(GL_SCISSOR_BOX, box.data());
    check("scissor x", c.scissor.x, box[0]);
    check("scissor y", c.scissor.y, box[1]);
    check("scissor width", c.scissor.width, box[2]);
    check("scissor height", c.scissor.height, box[3]);

    // The depth test counts as on exactly when the cache holds a function rather than the
    // sentinel. The function is compared only in that case, because the sentinel has no GL
    // counterpart.
    check("depth test", c.depth_func != kDepthOff, on(GL_DEPTH_TEST));
    if (c.depth_func != kDepthOff) check("depth func", c.depth_func, unsigned_integer(gl, GL_DEPTH_FUNC));
    GLboolean depth_mask = GL_FALSE;
    gl.get_booleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    check("depth mask", c.depth_mask, depth_mask == GL_TRUE);

    check("stencil test", c.stencil_func != kStencilOff, on(GL_STENCIL_TEST));
    // Function, mask and reference are compared only while the cached test is on. The three
    // stencil operations below are compared in either case.
    if (c.stencil_func != kStencilOff) {
        check("stencil func", c.stencil_func, unsigned_integer(gl, GL_STENCIL_FUNC));
        // Integer queries clamp values above INT32_MAX.
        check("stencil mask", std::min<std::uint32_t>(c.stencil_mask, 0x7FFFFFFF),
              unsigned_integer(gl, GL_STENCIL_VALUE_MASK));
        check("stencil ref", c.stencil_ref, unsigned_integer(gl, GL_STENCIL_REF));
    }
    check("stencil sfail", c.stencil_sfail, unsigned_integer(gl, GL_STENCIL_FAIL));
    check("stencil dpfail", c.stencil_dpfail, unsigned_integer(gl, GL_STENCIL_PASS_DEPTH_FAIL));
    check("stencil dppass", c.stencil_dppass, unsigned_integer(gl, GL_STENCIL_PASS_DEPTH_PASS));

    check("blend", c.blend_src != kBlendOff, on(GL_BLEND));
    if (c.blend_src != kBlendOff) {
        // When the alpha source holds kBlendSinglePair, one factor pair serves colour and alpha,
        // so GL's alpha factors are expected to equal the RGB ones.
        const bool single = c.blend_src_alpha == kBlendSinglePair;
        check("blend src", c.blend_src, unsigned_integer(gl, GL_BLEND_SRC_RGB));
        check("blend dst", c.blend_dst, unsigned_integer(gl, GL_BLEND_DST_RGB));
        check("blend src alpha", single ? c.blend_src : c.blend_src_alpha, unsigned_integer(gl, GL_BLEND_SRC_ALPHA));
        check("blend dst alpha", single ? c.blend_dst : c.blend_dst_alpha, unsigned_integer(gl, GL_BLEND_DST_ALPHA));
    }

    check("framebuffer srgb", c.framebuffer_srgb, on(GL_FRAMEBUFFER_SRGB));
    std::array<GLboolean, 4> mask{};
    gl.get_booleanv(GL_COLOR_WRITEMASK, mask.data());
    // Packs the four write flags into bits R=1, G=2, B=4, A=8. For example, only red and alpha
    // writable gives 9, the form the cache keeps.
    const std::int64_t held_mask = (mask[0] ? 1 : 0) | (mask[1] ? 2 : 0) | (mask[2] ? 4 : 0) | (mask[3] ? 8 : 0);
    check("color mask", c.color_mask, held_mask);
    return out;
}

// Enums and masks are printed in hex with a 0x prefix, and scissor values and flags in decimal.
std::string describe(const PipelineState& c) {
    return fmt::format(
        "scissor {} ({}, {}, {}, {}) depth {:#x}/{} stencil {:#x}/{:#x}/{} ops {:#x} {:#x} {:#x} blend {:#x} {:#x} "
        "{:#x} {:#x} srgb {} mask {:#x}",
        c.scissor_enabled, c.scissor.x, c.scissor.y, c.scissor.width, c.scissor.height, c.depth_func, c.depth_mask,
        c.stencil_func, c.stencil_mask, c.stencil_ref, c.stencil_sfail, c.stencil_dpfail, c.stencil_dppass,
        c.blend_src, c.blend_dst, c.blend_src_alpha, c.blend_dst_alpha, c.framebuffer_srgb, c.color_mask);
}

}  // namespace kiln::klr::testing
