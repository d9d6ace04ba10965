/*
 * Builds the world's render surfaces; their positions in the returned vector are the surface ids.
 */
#include "velmora/world/render_targets.hpp"

namespace velmora::world {

std::vector<kiln::klr::Framebuffer> create_render_targets(const kiln::klr::GlRenderer& renderer,
                                                          std::uint32_t window_width, std::uint32_t window_height) {
    using kiln::kla::TextureFilterKind;
    using kiln::kla::TextureWrap;
    using kiln::klr::Framebuffer;
    constexpr auto kFilter = TextureFilterKind::Nearest;
    constexpr auto kWrap = TextureWrap::Repeat;
    std::vector<Framebuffer> surfaces;
    // Push order fixes each surface's id, so inserting a surface here shifts the ids of all later
    // ones.
    surfaces.reserve(4);
    // Only this first surface, sized to the window, gets depth and stencil attachments.
    surfaces.push_back(Framebuffer::create_with_depth_stencil(renderer, window_width, window_height, kFilter, kWrap));
    surfaces.push_back(Framebuffer::create(renderer, 1000, 1000, kFilter, kWrap));
    surfaces.push_back(Framebuffer::create(renderer, 226, 166, kFilter, kWrap));
    surfaces.push_back(Framebuffer::create(renderer, 128, 128, kFilter, kWrap));
    return surfaces;
}

}  // namespace velmora::world
